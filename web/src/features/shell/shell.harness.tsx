// The main window's root over the fakes, the tray images, and the two preview pages. Parameters of "app-root":
// page (the address's first page), signedOut ("1": onboarding shows), hidden ("1": the sidebar starts hidden),
// due ("1": the vocabulary game on with two words due and the page visited), fresh ("1": a user whose first
// dictation was yesterday, so unvisited pages are new).
import type { FakeShell } from "../../shell/fake";
import { historyFixture, upgradeFixture } from "../../testing/fixtures";
import type { HarnessContext, HarnessViews } from "../../testing/harness/views";
import { FIXED_NOW } from "../../testing/time";
import { NotetakerPreview, PronunciationPreview } from "../previews";
import { AppRoot } from "./AppRoot";
import { drawTrayIcon, trayIconSize, type TrayIconState } from "./trayIcon";

/** The shell's tray, menu and image interfaces, answered with fresh resource ids. */
export function answerTray(shell: FakeShell): void {
  let rid = 100;
  shell
    .answer("plugin:app|version", "82")
    .answer("plugin:tray|get_by_id", "quillo")
    // Each menu's call keeps the id it was given, so a test can find the menu shown.
    .answerWith("plugin:menu|new", (call) => ((call as { rid?: number }).rid = ++rid))
    .answerWith("plugin:image|new", () => ++rid);
}

function prepare({ shell, dictation, account, params }: HarnessContext): void {
  answerTray(shell);
  const email = "ann@example.com";
  if (params.get("signedOut") === "1") account.set({ session: null });
  else localStorage.setItem("ui.onboardedAccounts", JSON.stringify({ [email]: true }));
  if (params.get("hidden") === "1") localStorage.setItem("ui.sidebarHidden", "true");
  const library = dictation.getSnapshot().library!;
  if (params.get("due") === "1") {
    const due = [1, 2].map((days) => upgradeFixture({ dueAt: new Date(FIXED_NOW.getTime() - days * 86_400_000) }));
    dictation.set({ library: { ...library, saved: due, settings: { ...library.settings, vocabularyGame: true, learning: "en" } } });
    localStorage.setItem("ui.visitedPages", JSON.stringify({ [email]: ["vocabulary"] }));
  }
  if (params.get("fresh") === "1") {
    const current = dictation.getSnapshot().library!;
    const yesterday = new Date(FIXED_NOW.getTime() - 86_400_000);
    dictation.set({ library: { ...current, stats: { ...current.stats, days: [{ day: yesterday, words: 40 }] } } });
  }
  dictation.set({ entries: historyFixture() });
}

/** The three tray images on a light and a dark panel. */
function TrayIcons() {
  const scale = 4;
  return (
    <div style={{ display: "flex", flexDirection: "column", gap: 16, padding: 16, background: "#fff" }}>
      {["#e0e0e0", "#1e1e1e"].map((panel) => (
        <div key={panel} data-panel={panel} style={{ display: "flex", gap: 16 }}>
          {(["on", "off", "recording"] as TrayIconState[]).map((state) => (
            <canvas
              key={state}
              data-tray-icon={state}
              width={trayIconSize}
              height={trayIconSize}
              style={{ width: trayIconSize * scale, height: trayIconSize * scale, imageRendering: "pixelated", background: panel }}
              ref={(canvas) => {
                if (!canvas) return;
                const { rgba, width, height } = drawTrayIcon(state);
                canvas.getContext("2d")!.putImageData(new ImageData(new Uint8ClampedArray(rgba), width, height), 0, 0);
              }}
            />
          ))}
        </div>
      ))}
    </div>
  );
}

export default {
  "app-root": {
    render: (context) => {
      prepare(context);
      return <AppRoot />;
    },
    width: 1100,
    height: 720,
  },
  "tray-icons": { render: () => <TrayIcons />, width: 480, height: 340 },
  pronunciation: { render: () => <PronunciationPreview />, width: 900, height: 1500 },
  notetaker: { render: () => <NotetakerPreview />, width: 900, height: 720 },
} satisfies HarnessViews;
