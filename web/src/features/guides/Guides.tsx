// The guides window's page, shown over the work area while the pill is dragged: a docking target at the middle
// of each edge, the one the overlay would dock to if dropped now highlighted.
import { useEffect, useState, type CSSProperties } from "react";
import { nativeBridge } from "../../native";
import { slots, type Slot } from "../../settings";
import { unlistenWhenReady } from "../../shell/event";
import { isSideSlot, overlaySurface, transparent } from "../../theme/styles";
import "./guides.css";

/** Each target's centre in the page (percent of the page, or px from its edge) and its size. */
export const guideAnchors: Readonly<Record<Slot, { x: string; y: string; width: number; height: number }>> = {
  top: { x: "50%", y: "36px", width: 140, height: 44 },
  bottom: { x: "50%", y: "calc(100% - 36px)", width: 140, height: 44 },
  left: { x: "36px", y: "50%", width: 44, height: 140 },
  right: { x: "calc(100% - 36px)", y: "50%", width: 44, height: 140 },
};

export function GuidesTarget({ slot, highlighted }: { slot: Slot; highlighted: boolean }) {
  const anchor = guideAnchors[slot];
  const { width, height } = anchor;
  const box: CSSProperties = {
    left: anchor.x,
    top: anchor.y,
    width,
    height,
    marginLeft: -width / 2,
    marginTop: -height / 2,
  };
  return (
    <div
      className={highlighted ? "gd-target gd-highlighted" : "gd-target"}
      style={{ ...overlaySurface, ...box }}
      data-target={slot}
      data-side={isSideSlot(slot)}
    >
      <span className="gd-fill" />
      <svg className="gd-outline" width={width} height={height} aria-hidden="true">
        <rect
          x={0.75}
          y={0.75}
          width={width - 1.5}
          height={height - 1.5}
          rx={(Math.min(width, height) - 1.5) / 2}
          fill="none"
          stroke="currentColor"
          strokeWidth={1.5}
          strokeDasharray="5 4"
        />
      </svg>
    </div>
  );
}

/** The four targets; the native side names the highlighted one in "guides" events. */
export function GuidesFrame({ highlighted }: { highlighted: Slot | null }) {
  return (
    <div className="gd-root" data-view="guides" data-slot={highlighted ?? undefined} style={transparent}>
      {slots.map((slot) => (
        <GuidesTarget key={slot} slot={slot} highlighted={slot === highlighted} />
      ))}
    </div>
  );
}

export default function GuidesRoot() {
  const [highlighted, setHighlighted] = useState<Slot | null>(null);
  useEffect(() => unlistenWhenReady(nativeBridge.onGuides(setHighlighted)), []);
  return <GuidesFrame highlighted={highlighted} />;
}
