import { useEffect, useRef, useState } from "react";
import { classes, useEscapeLayer } from "../../kit";
import { Icon } from "../../upgrade";
import { levelIndexOf, levelRangeText, levels } from "./levels";
import { LevelIcon } from "./LevelIcon";

/** While mounted, Escape closes the panel (a layer of its own, so an Escape meant for a dialog is not taken). */
function OpenLayer({ onClose }: { onClose: () => void }) {
  useEscapeLayer(onClose);
  return null;
}

/** The level of a word count, and a panel that explains the nine levels. */
export function LevelPopover({ words }: { words?: number }) {
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const close = useRef(() => setOpen(false)).current;
  useEffect(() => {
    if (!open) return;
    const outside = (event: MouseEvent) => {
      if (!box.current?.contains(event.target as Node)) close();
    };
    document.addEventListener("mousedown", outside, true);
    return () => document.removeEventListener("mousedown", outside, true);
  }, [open, close]);
  const current = words === undefined ? null : levelIndexOf(words);
  const level = current === null ? null : levels[current]!;
  return (
    <div ref={box} className="q-level">
      <button
        type="button"
        className="q-level-button"
        title="What the number means"
        aria-label={level ? `${level.name}, what the number means` : "What the number means"}
        aria-expanded={open}
        onClick={() => setOpen(!open)}
      >
        {level && (
          <>
            <LevelIcon level={current!} size={18} />
            <span style={{ color: level.color }}>{level.name}</span>
          </>
        )}
        <Icon name="info" size={14} className="q-faint" />
      </button>
      {open && (
        <div className="q-level-panel" role="dialog" aria-label="What the number means">
          <OpenLayer onClose={close} />
          <div className="q-level-intro">About how many words you use, from how rich the words you reach for are.</div>
          {levels
            .map((entry, index) => ({ entry, index }))
            .reverse()
            .map(({ entry, index }) => (
              <div key={entry.name} className={classes("q-level-row", index === current && "q-level-current")} data-level={entry.name}>
                <LevelIcon level={index} />
                <span className="q-level-range tabular">{levelRangeText(index)}</span>
                <span className="q-level-text">
                  <span className="q-level-name">{entry.name}</span>
                  <span className="q-level-detail">{entry.detail}</span>
                </span>
                {index === current && <span className="q-level-you">you</span>}
              </div>
            ))}
        </div>
      )}
    </div>
  );
}
