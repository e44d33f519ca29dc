import type { ReactNode } from "react";
import { activateOnKey, classes, ContextMenu, IconButton, PillButton, useRowMenu, type PillTone } from "../../kit";
import { Icon } from "../../upgrade";
import { ListenButton } from "../playback";

export interface SuggestionRowProps {
  before: string;
  after: string;
  note: string;
  tone: PillTone;
  /** Strike the plain form through. */
  strike?: boolean;
  /** The accept button's label. */
  action: string;
  selected: boolean;
  /** Shown under the row while it is selected. */
  detail?: ReactNode;
  onSelect?: () => void;
  onAdd?: () => void;
  onDismiss?: () => void;
}

/** One suggestion: plain → better with its note, accept and dismiss at the right; selected, its detail below. */
export function SuggestionRow({ before, after, note, tone, strike = false, action, selected, detail, onSelect, onAdd, onDismiss }: SuggestionRowProps) {
  const menu = useRowMenu();
  return (
    <div
      className={classes("q-suggestion", selected && "q-suggestion-selected")}
      role="button"
      tabIndex={0}
      aria-expanded={selected}
      onClick={onSelect}
      onKeyDown={activateOnKey(() => onSelect?.())}
      onContextMenu={menu.onContextMenu}
    >
      <div className="q-suggestion-line">
        <div className="q-suggestion-text">
          <div className="q-suggestion-words">
            <span className={classes("q-suggestion-before", strike && "q-struck")}>{before}</span>
            <Icon name="arrowRight" size={10} className="q-suggestion-arrow" />
            <span className="q-suggestion-after">{after}</span>
          </div>
          <div className={classes("q-suggestion-note", !selected && "q-clamp-2")}>{note}</div>
        </div>
        <PillButton icon="plus" tone={tone} onClick={onAdd}>
          {action}
        </PillButton>
        <IconButton label="Dismiss" className="q-dismiss" onClick={onDismiss}>
          <Icon name="x" size={10} />
        </IconButton>
      </div>
      {selected && (
        <div className="q-suggestion-detail" onClick={(event) => event.stopPropagation()}>
          <div className="q-suggestion-detail-text">{detail}</div>
          <ListenButton text={after} prefetch />
        </div>
      )}
      {menu.menuAt && (
        <ContextMenu
          at={menu.menuAt}
          onClose={menu.close}
          items={[
            { label: action, icon: "plus", onSelect: onAdd },
            { label: "Dismiss", icon: "x", onSelect: onDismiss },
          ]}
        />
      )}
    </div>
  );
}
