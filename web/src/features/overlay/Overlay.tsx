// The overlay window's page: draws the main window's latest snapshot at the docking slot, keeps the native
// window docked there, reports its live rectangles and tells the main window where the pointer rests.
import { useEffect, useMemo, useRef, useState } from "react";
import { nativeBridge } from "../../native";
import { useSettings, type Slot } from "../../settings";
import { listen, takeKept, unlistenWhenReady } from "../../shell/event";
import { SLOT_LAYOUT, transparent } from "../../theme/styles";
import { ViewFrame } from "../../upgrade";
import { useHitRects } from "./hitRects";
import "./overlay.css";
import { OverlayPhaseView } from "./PhaseView";
import { nextShownState, type ShownSnapshot, type ShownState } from "./snapshot";
import { usePointerZones } from "./zones";

/** The latest snapshot from the main window and the content it draws (see `ShownState`); null until the first one. */
export function useOverlaySnapshot(): ShownState {
  const [shown, setShown] = useState<ShownState>({ snapshot: null, content: null });
  useEffect(() => {
    const follow = (payload: unknown) => setShown((previous) => nextShownState(previous, payload));
    const registration = listen<unknown>("overlay", (event) => follow(event.payload));
    // The page may have been sent a snapshot before this view loaded: once this listener hears every new one, the
    // last one kept until now is drawn (again, if this listener heard it too).
    registration.then(
      () => {
        const before = takeKept("overlay");
        if (before) follow(before.payload);
      },
      () => {},
    );
    return unlistenWhenReady(registration);
  }, []);
  return shown;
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
  const { snapshot, content } = useOverlaySnapshot();
  const { slot } = useSettings();
  const root = useRef<HTMLDivElement>(null);
  // The level bars move inside the pill: neither the live blocks nor what lies under the pointer change.
  usePointerZones(content);
  const change = useMemo(() => ({ content, slot }), [content, slot]);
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
