import { useEffect, useState } from "react";
import type { PlaybackSpan } from "./audio";

/** The elapsed share of the span (0 to 1) and the whole seconds left, rounded up. A span of zero length is done. */
export function ringProgress(span: PlaybackSpan, now: number): { share: number; secondsLeft: number } {
  const length = span.end - span.start;
  const share = length <= 0 ? 1 : Math.min(1, Math.max(0, (now - span.start) / length));
  return { share, secondsLeft: Math.max(0, Math.ceil((span.end - Math.max(now, span.start)) / 1000)) };
}

const radius = 8;
const circumference = 2 * Math.PI * radius;

/** An 18 px countdown of the sound now playing, redrawn every animation frame. */
export function PlayingRing({ span }: { span: PlaybackSpan }) {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    let frame = requestAnimationFrame(function tick() {
      setNow(Date.now());
      frame = requestAnimationFrame(tick);
    });
    return () => cancelAnimationFrame(frame);
  }, []);
  const { share, secondsLeft } = ringProgress(span, now);
  return (
    <span className="q-playing-ring" title="Playing" role="img" aria-label="Playing">
      <svg width={18} height={18} viewBox="0 0 18 18" aria-hidden="true">
        <circle cx={9} cy={9} r={radius} fill="none" stroke="currentColor" strokeWidth={1.5} opacity={0.3} />
        <circle
          cx={9}
          cy={9}
          r={radius}
          fill="none"
          stroke="currentColor"
          strokeWidth={1.5}
          strokeDasharray={`${share * circumference} ${circumference}`}
          transform="rotate(-90 9 9)"
        />
      </svg>
      <span className="q-playing-seconds tabular">{secondsLeft}</span>
    </span>
  );
}
