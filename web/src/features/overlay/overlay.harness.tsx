// The overlay in the harness: the live page over the fake shell, and still pictures of its docking, its
// phases in both colour schemes and its coaching elements.
//
// "overlay" takes the parameters slot (docking edge), scene (an overlay scene of the fixtures, sent once the
// page listens) and scheme ("dark").
import { useEffect, type CSSProperties, type ReactNode } from "react";
import { settingsStore, Slot, slots } from "../../settings";
import type { FakeShell } from "../../shell/fake";
import {
  calloutFixture,
  coachingSessionFixture,
  fixtureId,
  overlayScenes,
  overlaySnapshotFixture,
  sessionFixture,
  type OverlaySceneName,
} from "../../testing/fixtures";
import type { HarnessViews } from "../../testing/harness/views";
import { SLOT_LAYOUT } from "../../theme/styles";
import { CalloutList } from "./coaching/Callouts";
import { ChipRow } from "./coaching/Chips";
import { DueWordsBlock, HeardPanel, LearnedBanner, NewsCard, SpeedHint } from "./coaching/Panels";
import OverlayRoot, { OverlayStage } from "./Overlay";
import "./overlay.harness.css";
import { OverlayPhaseView } from "./PhaseView";
import { readSnapshot, type ShownSnapshot } from "./snapshot";

declare global {
  interface Window {
    /** The snapshot fixtures, for tests that send their own snapshots. */
    __overlayFixtures?: unknown;
  }
}
window.__overlayFixtures = { scenes: overlayScenes, overlaySnapshotFixture, sessionFixture, calloutFixture, coachingSessionFixture, fixtureId };

/** A desktop-like backdrop, so that the translucent surfaces show as they do over other windows. */
function Backdrop({ dark, style, children }: { dark: boolean; style?: CSSProperties; children?: ReactNode }) {
  return (
    <div className={dark ? "ov-backdrop overlay-dark" : "ov-backdrop"} style={style}>
      {children}
    </div>
  );
}

/** Sends the named scene as soon as the page listens for snapshots. */
function SendScene({ shell, scene }: { shell: FakeShell; scene: string | null }) {
  useEffect(() => {
    if (!scene || !Object.hasOwn(overlayScenes, scene)) return;
    const timer = setInterval(() => {
      if (!shell.listening.has("overlay")) return;
      clearInterval(timer);
      shell.emit("overlay", overlayScenes[scene as OverlaySceneName]());
    }, 10);
    return () => clearInterval(timer);
  }, [shell, scene]);
  return null;
}

const shown = (scene: OverlaySceneName): ShownSnapshot => readSnapshot(overlayScenes[scene](), null)!;

function Cell({ label, children }: { label: string; children?: ReactNode }) {
  return (
    <div className="ov-cell" data-cell={label}>
      {children}
    </div>
  );
}

function States({ dark }: { dark: boolean }) {
  const cells: [string, OverlaySceneName][] = [
    ["hands-free", "handsFree"],
    ["waking", "waking"],
    ["offline", "offline"],
    ["transcribing", "transcribing"],
    ["result", "result"],
    ["late", "resultOffline"],
  ];
  return (
    <Backdrop dark={dark} style={{ display: "grid", gridTemplateColumns: "repeat(3, 1fr)" }}>
      {cells.map(([label, scene]) => (
        <Cell key={label} label={label}>
          <OverlayPhaseView snapshot={shown(scene)} slot="bottom" />
        </Cell>
      ))}
    </Backdrop>
  );
}

function Coaching() {
  const snapshot = readSnapshot(overlaySnapshotFixture({ session: coachingSessionFixture() }), null)!;
  const session = snapshot.session!;
  const { known, savedIds } = snapshot;
  return (
    <Backdrop dark={false} style={{ display: "flex", gap: 24, padding: 16, boxSizing: "border-box" }}>
      <div className="ov-column" style={{ alignItems: "flex-start" }}>
        <CalloutList callouts={session.callouts} known={known} savedIds={savedIds} />
        <ChipRow session={session} known={known} slot="left" />
      </div>
      <div className="ov-column" style={{ alignItems: SLOT_LAYOUT.bottom.chips }}>
        <HeardPanel text={session.heard} names={session.names} />
        <LearnedBanner term={{ text: "Nestwick" }} />
        <NewsCard suggested={snapshot.suggested} spellings={["Nestwick", "Kubernetes", "Porthaven", "Lindqvist"]} />
        <DueWordsBlock due={session.due} alignment="center" />
        <SpeedHint speed={session.speed!} />
      </div>
    </Backdrop>
  );
}

export default {
  overlay: {
    width: 520,
    height: 340,
    label: "overlay",
    render: ({ shell, params }) => {
      settingsStore.set({ slot: Slot.catch("bottom").parse(params.get("slot")) });
      return (
        <div className={params.get("scheme") === "dark" ? "overlay-dark" : undefined} style={{ height: "100%" }}>
          <OverlayRoot />
          <SendScene shell={shell} scene={params.get("scene")} />
        </div>
      );
    },
  },
  "overlay-slots": {
    width: 1040,
    height: 680,
    label: "overlay",
    render: () => (
      <Backdrop dark={false} style={{ display: "grid", gridTemplateColumns: "520px 520px", gridAutoRows: 340 }}>
        {slots.map((slot) => (
          <div key={slot} className="ov-frame">
            <OverlayStage snapshot={shown("recording")} slot={slot} />
          </div>
        ))}
      </Backdrop>
    ),
  },
  "overlay-states": { width: 960, height: 340, label: "overlay", render: () => <States dark={false} /> },
  "overlay-states-dark": { width: 960, height: 340, label: "overlay", render: () => <States dark /> },
  "overlay-coaching": { width: 900, height: 460, label: "overlay", render: () => <Coaching /> },
} satisfies HarnessViews;
