// The overlay's pills: the level meter while recording, waking up, offline, and the transcribing spinner.
import { useEffect, useRef, useState } from "react";
import { overlayPrimaryButton, overlaySurface } from "../../theme/styles";
import { Icon, Spinner, type IconName } from "../../upgrade";
import { sendAction, type OverlayAction } from "./events";
import { useFrameLoop } from "./motion";

/** A level bar's length for a level of 0 to 1, px. */
export function barLength(level: number): number {
  return 3 + 14 * level;
}

/**
 * A level bar at `level`: a full-length bar clipped to its length, centred. A new clip only paints the bar
 * again, where a new height would lay the pill out again with every level.
 */
export function barClip(level: number, vertical: boolean): string {
  const cut = `${(barLength(1) - barLength(level)) / 2}px`;
  return vertical ? `inset(0px ${cut} round 999px)` : `inset(${cut} 0px round 999px)`;
}

export function LevelPill({
  vertical,
  levels,
  expanded,
  struggling,
}: {
  vertical: boolean;
  levels: readonly number[];
  expanded: boolean;
  struggling: boolean;
}) {
  return (
    <div
      className={`ov-level-pill${vertical ? " ov-vertical" : ""}${expanded ? " ov-expanded" : ""}`}
      style={overlaySurface}
      data-surface=""
      data-expanded={expanded}
    >
      <PillSideButton shown={expanded} leading label="Cancel" icon="x" action={{ type: "cancel" }} />
      <div className="ov-bars">
        {levels.map((level, index) => (
          <span key={index} className="ov-bar" style={{ clipPath: barClip(level, vertical) }} />
        ))}
      </div>
      <PillSideButton shown={expanded} prominent label="Done" icon="check" action={{ type: "finish" }} />
      {struggling && <span className="ov-struggle" data-surface="" aria-hidden="true" />}
    </div>
  );
}

export function PillSideButton({
  shown,
  leading = false,
  prominent = false,
  icon,
  label,
  action,
}: {
  shown: boolean;
  leading?: boolean;
  prominent?: boolean;
  icon: IconName;
  label: "Cancel" | "Done";
  action: OverlayAction;
}) {
  return (
    <span className={`ov-side-slot${shown ? " ov-shown" : ""}${leading ? " ov-leading" : " ov-trailing"}`}>
      <button
        type="button"
        className={prominent ? "ov-side-button ov-prominent" : "ov-side-button"}
        style={prominent ? overlayPrimaryButton : undefined}
        aria-label={label}
        tabIndex={shown ? 0 : -1}
        aria-hidden={!shown}
        onClick={() => sendAction(action)}
      >
        <Icon name={icon} size={10} strokeWidth={3} />
      </button>
    </span>
  );
}

/** How full the waking pill is `elapsed` ms after it appeared, in percent: it nears full but never gets there. */
export function wakingFill(elapsed: number): number {
  return (1 - Math.exp(-elapsed / 19_000)) * 100;
}

export function WakingPill() {
  const [hovered, setHovered] = useState(false);
  const fill = useRef<HTMLSpanElement>(null);
  const since = useRef<number | null>(null);
  useEffect(() => {
    since.current = performance.now();
  }, []);
  useFrameLoop((time) => {
    if (since.current === null || !fill.current) return;
    fill.current.style.width = `${wakingFill(Math.max(0, time - since.current))}%`;
  });
  return (
    <div className="ov-waking" onPointerEnter={() => setHovered(true)} onPointerLeave={() => setHovered(false)}>
      <div className="ov-waking-pill" style={overlaySurface} data-surface="">
        <span ref={fill} className="ov-waking-fill" style={{ width: "0%" }} />
        <span className="ov-waking-text">Waking up…</span>
      </div>
      {hovered && (
        // Half outside the pill: a live block of its own, so the window takes clicks there too.
        <button
          type="button"
          data-hit=""
          data-surface=""
          className="ov-round-16 ov-waking-hide"
          aria-label="Hide"
          onClick={() => sendAction({ type: "dismissWaking" })}
        >
          <Icon name="x" size={9} />
        </button>
      )}
    </div>
  );
}

export function OfflinePill({ text = "Offline · reconnecting" }: { text?: string }) {
  return (
    <div className="ov-pill ov-offline" style={overlaySurface} data-surface="">
      <WifiOff />
      <span>{text}</span>
    </div>
  );
}

/** Wi-Fi waves with a line through them. */
function WifiOff() {
  return (
    <svg
      width={14}
      height={14}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={2.2}
      strokeLinecap="round"
      strokeLinejoin="round"
      className="ov-speeding"
      aria-hidden="true"
    >
      <path d="M2 8.8a15 15 0 0 1 20 0M5 12.5a10 10 0 0 1 14 0M8.5 16a5 5 0 0 1 7 0M12 20h.01M3 3l18 18" />
    </svg>
  );
}

export function SpinnerPill() {
  return (
    <div className="ov-spinner-pill" style={overlaySurface} data-surface="">
      <Spinner size={16} />
    </div>
  );
}
