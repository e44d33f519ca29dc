// Pieces the coaching elements share: the surface pill, the action button around a chip and the add button.
import { useState, type CSSProperties, type ReactNode } from "react";
import { overlayPrimaryButton, overlaySurface } from "../../../theme/styles";
import { Icon } from "../../../upgrade";
import { sendAction, type OverlayAction } from "../events";

/** A round surface pill of the given height that keeps its text on one line. */
export function Pill({
  height,
  className,
  style,
  children,
}: {
  height: number;
  className?: string;
  style?: CSSProperties;
  children?: ReactNode;
}) {
  return (
    <div className={className ? `ov-pill ${className}` : "ov-pill"} style={{ ...overlaySurface, height, ...style }} data-surface="">
      {children}
    </div>
  );
}

/** A plain block button that sends `action`. */
export function ActionButton({ action, children }: { action: OverlayAction; children?: ReactNode }) {
  return (
    <button type="button" className="ov-action" onClick={() => sendAction(action)}>
      {children}
    </button>
  );
}

/** Whether the word was added here, and the add that sends `action` and marks it added at once. */
export function useAddHere(action: OverlayAction): [added: boolean, add: () => void] {
  const [added, setAdded] = useState(false);
  return [
    added,
    () => {
      setAdded(true);
      sendAction(action);
    },
  ];
}

/** The small round button that adds a word to the vocabulary; a check once added. */
export function AddButton({ added, onAdd, className }: { added: boolean; onAdd: () => void; className?: string }) {
  return (
    <button
      type="button"
      className={className ? `ov-round-16 ov-add ${className}` : "ov-round-16 ov-add"}
      style={overlayPrimaryButton}
      aria-label={added ? "Added" : "Add to vocabulary"}
      disabled={added}
      onClick={onAdd}
    >
      <Icon name={added ? "check" : "plus"} size={10} strokeWidth={3.5} />
    </button>
  );
}
