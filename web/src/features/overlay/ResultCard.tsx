// The card with a dictation's text when it could not be pasted: why, the text, Copy, and a ring that empties
// while the card's countdown runs.
import { useRef } from "react";
import { overlayPrimaryButton, overlaySurface } from "../../theme/styles";
import { Icon } from "../../upgrade";
import { sendAction } from "./events";
import { useFrameLoop } from "./motion";

export interface Late {
  count: number;
  offline: boolean;
}

/** Why the card shows: no text field to paste into, or a text that arrived after its moment. */
export function lateLabel(late: Late | undefined): string {
  if (!late) return "No text field in focus";
  const base = late.offline ? "sent once back online" : "arrived late";
  return late.count > 1 ? `${late.count} ${base}` : base.charAt(0).toUpperCase() + base.slice(1);
}

export function ResultCard({ text, late, dismissAt }: { text: string; late: Late | undefined; dismissAt: number | null }) {
  return (
    <div className="ov-result" style={overlaySurface} data-surface="">
      <div className="ov-result-head">
        <span className="ov-result-label">{lateLabel(late)} · Esc to dismiss</span>
        <DismissRing dismissAt={dismissAt} />
      </div>
      <p className="ov-result-text selectable">{text}</p>
      <div className="ov-result-foot">
        <button type="button" className="ov-copy" style={overlayPrimaryButton} onClick={() => sendAction({ type: "copy", text })}>
          <Icon name="copy" size={14} />
          Copy
        </button>
      </div>
    </div>
  );
}

const ringRadius = 9;
export const ringCircumference = 2 * Math.PI * ringRadius;
/** The card's countdown the ring stands for, ms. */
const cardSpan = 3000;

/** The progress stroke's dash offset with `dismissAt` at wall-clock `now`: 0 full, the circumference empty. */
export function ringOffset(dismissAt: number, now: number): number {
  const remaining = Math.max(0, (dismissAt - now) / cardSpan);
  return ringCircumference * (1 - remaining);
}

export function DismissRing({ dismissAt }: { dismissAt: number | null }) {
  const progress = useRef<SVGCircleElement>(null);
  useFrameLoop(() => {
    if (dismissAt !== null) progress.current?.setAttribute("stroke-dashoffset", String(ringOffset(dismissAt, Date.now())));
  }, dismissAt !== null);
  return (
    <button type="button" className="ov-dismiss" aria-label="Dismiss" onClick={() => sendAction({ type: "dismiss" })}>
      <svg width={20} height={20} viewBox="0 0 20 20" className="ov-ring" aria-hidden="true">
        <circle cx={10} cy={10} r={ringRadius} fill="none" stroke="currentColor" strokeWidth={2} opacity={0.2} />
        <circle
          ref={progress}
          cx={10}
          cy={10}
          r={ringRadius}
          fill="none"
          stroke="currentColor"
          strokeWidth={2}
          strokeLinecap="round"
          strokeDasharray={ringCircumference}
          strokeDashoffset={0}
        />
      </svg>
      <Icon name="x" size={9} className="ov-dismiss-x" />
    </button>
  );
}
