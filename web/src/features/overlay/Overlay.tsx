// The overlay window's page: draws the main window's latest snapshot at the docking slot, keeps the native
// window docked there, reports its live rectangles and tells the main window where the pointer rests.
import { useEffect, useMemo, useRef, useState } from "react";
import { nativeBridge } from "../../native";
import { useSettings, type Slot } from "../../settings";
import { listen, unlistenWhenReady } from "../../shell/event";
import { SLOT_LAYOUT, transparent } from "../../theme/styles";
import { ViewFrame } from "../../upgrade";
import { useHitRects } from "./hitRects";
import "./overlay.css";
import { OverlayPhaseView } from "./PhaseView";
import { readSnapshot, type ShownSnapshot } from "./snapshot";
import { usePointerZones } from "./zones";

/** The latest snapshot from the main window; null until the first one. */
export function useOverlaySnapshot(): ShownSnapshot | null {
  const [snapshot, setSnapshot] = useState<ShownSnapshot | null>(null);
  useEffect(
    () =>
      unlistenWhenReady(
        listen<unknown>("overlay", (event) => setSnapshot((previous) => readSnapshot(event.payload, previous))),
      ),
    [],
  );
  return snapshot;
}

/** The snapshot drawn docked at `slot`, without the page's wiring; the page and the harness pictures share it. */
export function OverlayStage({ snapshot, slot }: { snapshot: ShownSnapshot | null; slot: Slot }) {
  const layout = SLOT_LAYOUT[slot];
  const edge = `margin${slot.charAt(0).toUpperCase()}${slot.slice(1)}`;
  return (
    <div className="ov-stage" data-slot={slot} style={layout.sits}>
      <div className="ov-docked" style={{ [edge]: layout.inset }}>
        {snapshot && <OverlayPhaseView snapshot={snapshot} slot={slot} />}
      </div>
    </div>
  );
}

export default function OverlayRoot() {
  const snapshot = useOverlaySnapshot();
  const { slot } = useSettings();
  const root = useRef<HTMLDivElement>(null);
  usePointerZones(snapshot);
  const change = useMemo(() => ({ snapshot, slot }), [snapshot, slot]);
  useHitRects(change, root);
  useEffect(() => {
    void nativeBridge.overlayPlace(slot).catch(() => {});
  }, [slot]);
  return (
    <ViewFrame title="" view="overlay" style={{ ...transparent, height: "100%" }}>
      <div ref={root} className="ov-root">
        <OverlayStage snapshot={snapshot} slot={slot} />
      </div>
    </ViewFrame>
  );
}
