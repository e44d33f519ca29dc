// The main window over the desktop, with and without a compositing manager, and with one starting or
// stopping while the program runs: another window covers part of it and goes away, and the main window
// shows again exactly what it showed before, at once (read off the display, not from the page).
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, it } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { comparePictures } from "../views/lib/harness.js";
import { startCompositor, stopCompositor } from "./lib/compositor.js";
import { startKeyLog } from "./lib/hotkey.js";
import { movePointer, onScreen, screenPicture, screenSize, settledPicture, until, windowsTitled } from "./lib/overlay.js";
import { startProgram, switchToLabel, waitForPage } from "./lib/program.js";

const artefacts = join(dirname(fileURLToPath(import.meta.url)), "artifacts");
// Channel difference that counts as a changed pixel, and the share of such pixels allowed.
const tolerance = 8;
const allowedShare = 0.001;

/** Covers part of the main window with another window, takes it away, and checks that the window repaints. */
async function coverAndUncover(main, what) {
  const area = onScreen(main.id);
  const before = await settledPicture(area, `${what}: the main window painted`);
  const cover = await startKeyLog({ x: area.x + 100, y: area.y + 100, width: 500, height: 300 });
  await sleep(300);
  await cover.stop();
  let comparison;
  try {
    await until(() => {
      comparison = comparePictures(before, screenPicture(area), tolerance);
      return comparison.share <= allowedShare;
    }, "the uncovered part repainted", 3000, 50);
  } catch {
    mkdirSync(artefacts, { recursive: true });
    writeFileSync(join(artefacts, `main-paint-${what.replace(/\W+/g, "-")}.diff.png`), comparison.diff);
    assert.fail(`${what}: ${(comparison.share * 100).toFixed(2)} % of the main window differs after it was uncovered`);
  }
}

describe("the main window repaints what another window uncovered", () => {
  async function startMain() {
    const program = await startProgram();
    await switchToLabel(program.browser, "main");
    await waitForPage(program.browser);
    const main = await until(() => windowsTitled("Quillo").find((w) => w.width > 500), "the main window");
    // Hover effects would change the picture: the pointer rests outside the window.
    const screen = screenSize();
    movePointer(screen.width - 1, screen.height - 1);
    return { program, main };
  }

  it("started without a compositor, and after one starts", async () => {
    const { program, main } = await startMain();
    try {
      await coverAndUncover(main, "no compositor");
      await startCompositor();
      await coverAndUncover(main, "xcompmgr started later");
    } finally {
      await program.stop();
      await stopCompositor();
    }
  });

  it("started with a compositor, and after it stops", async () => {
    await startCompositor();
    const { program, main } = await startMain();
    try {
      await coverAndUncover(main, "xcompmgr");
      await stopCompositor();
      await coverAndUncover(main, "xcompmgr stopped");
    } finally {
      await program.stop();
    }
  });
});
