// The overlay's page in the real program, signed in to a private local backend: the level pill while the
// shortcut is held and speech plays into the microphone, the result card's Copy button clicked through the
// click-through window, docking by dragging the pill, and the offline pill.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { startBackend } from "./lib/backend.js";
import { makeSpeech, play, startPlaying } from "./lib/audio.js";
import { keyDown, keyUp, serviceEnv, startDictation, tap } from "./lib/dictation.js";
import { startKeyLog, xdotool } from "./lib/hotkey.js";
import { countPageClicks, pageClicks, screenSize, shapeExtents, until, windowInfo, windowTitled, windowUnderPointer } from "./lib/overlay.js";
import { readClipboardText, releaseXclipOwners } from "./lib/paste.js";
import { invoke, startProgram, switchToLabel, waitForPage } from "./lib/program.js";
import { decodePng } from "./lib/webcore.js";

const scratch = mkdtempSync(join(tmpdir(), "quillo-overlay-view-"));
let speech;
let backend;

before(async () => {
  speech = await makeSpeech(join(scratch, "speech.wav"), "please send the report to the whole team today");
  backend = await startBackend();
});
after(async () => {
  await releaseXclipOwners();
  await backend?.stop();
  rmSync(scratch, { recursive: true, force: true });
});

/** Runs `work` in the overlay's page, then goes back to the main page (where the dictation helpers look). */
async function inOverlay(browser, work) {
  await switchToLabel(browser, "overlay");
  try {
    return await work();
  } finally {
    await switchToLabel(browser, "main");
  }
}

/** The box of the first element matching `selector` in the current page, or null. */
const box = (browser, selector) =>
  browser.execute((selector) => document.querySelector(selector)?.getBoundingClientRect().toJSON() ?? null, selector);

const overlayWindow = () => until(() => windowTitled("Quillo overlay"), "the overlay window");

/** A picture of the current page: { width, height, at(x, y) → [r, g, b] }. */
async function picture(browser) {
  const { width, height, channels, pixels } = decodePng(Buffer.from(await browser.takeScreenshot(), "base64"));
  return { width, height, at: (x, y) => Array.from(pixels.subarray((y * width + x) * channels, (y * width + x) * channels + 3)) };
}

describe("overlay page while dictating", () => {
  let d;
  before(async () => {
    d = await startDictation({ backend, field: true });
    await d.ready();
  });
  after(() => d?.stop());

  async function fresh() {
    await backend.reset();
    await d.field.focus();
    if (d.field.text !== "") {
      await xdotool("key", "Return");
      await d.field.waitForText("");
    }
    await d.waitForPhase("idle");
  }

  it("shows the level pill moving with the speech, the spinner once released, and hides after the paste", { timeout: 60_000 }, async () => {
    await fresh();
    await backend.fixFinalText("Level pill");
    await backend.delayFinals(2500);
    let released = false;
    try {
      await keyDown();
      await d.waitForPhase("recording");
      const speaking = startPlaying("micsink", speech);
      const overlay = await overlayWindow();
      await until(() => windowInfo(overlay.id).mapped, "the overlay shown");
      await inOverlay(d.browser, async () => {
        await d.browser.waitUntil(() => box(d.browser, ".ov-level-pill"), { timeout: 5000, interval: 20 });
        const pill = await box(d.browser, ".ov-level-pill");
        assert.ok(pill.width > pill.height, "a horizontal pill at the bottom");
        // Two pictures a moment apart while the speech plays: the bars have moved in between.
        let first = await picture(d.browser);
        let differing = 0;
        for (let attempt = 0; attempt < 10 && differing === 0; attempt++) {
          await sleep(150);
          const second = await picture(d.browser);
          for (let y = Math.floor(pill.top); y < pill.bottom; y++) {
            for (let x = Math.floor(pill.left); x < pill.right; x++) if (first.at(x, y).join() !== second.at(x, y).join()) differing++;
          }
          first = second;
        }
        assert.ok(differing > 20, `the bars moved: ${differing} pixels of the pill differ`);
        // The window shows its painted surfaces (the pill, and what was heard so far once the backend
        // sends it) and nothing else. Both change as words arrive, so they are compared at one moment,
        // until they agree.
        let seen = null;
        await until(async () => {
          const surfaces = await d.browser.execute(() => {
            const boxes = [...document.querySelectorAll("[data-surface]")].map((el) => el.getBoundingClientRect()).filter((r) => r.width > 0 && r.height > 0);
            if (boxes.length === 0) return null;
            return {
              left: Math.floor(Math.min(...boxes.map((r) => r.left))),
              top: Math.floor(Math.min(...boxes.map((r) => r.top))),
              right: Math.ceil(Math.max(...boxes.map((r) => r.right))),
              bottom: Math.ceil(Math.max(...boxes.map((r) => r.bottom))),
            };
          });
          const e = shapeExtents(overlay.id);
          seen = { window: e && { left: e.x, top: e.y, right: e.x + e.width, bottom: e.y + e.height }, surfaces };
          return surfaces && JSON.stringify(seen.window) === JSON.stringify(surfaces);
        }, "the overlay cut to its surfaces").catch(() => assert.deepEqual(seen.window, seen.surfaces, "the window shows more than its surfaces"));
        assert.ok(seen.surfaces.bottom === Math.ceil(pill.bottom) && seen.surfaces.left <= pill.left, "the pill lies within the window's cut");

        await speaking.done;
        await sleep(300);
        await keyUp();
        released = true;
        // The final is held back: the spinner pill comes up in its place, fully shown half a second in.
        await d.browser.waitUntil(
          () =>
            d.browser.execute(() => {
              const spinner = document.querySelector(".ov-spinner-pill");
              return spinner !== null && getComputedStyle(spinner.parentElement).opacity === "1";
            }),
          { timeout: 2000, interval: 20, timeoutMsg: "no spinner pill" },
        );
      });
      await d.field.waitForText("Level pill");
      await until(() => !windowInfo(overlay.id).mapped, "the overlay hidden after the paste", 3000);
    } finally {
      if (!released) await keyUp();
      await backend.delayFinals(0);
    }
  });

  it("copies the result card's text on a click at its Copy button, while a click beside the card reaches the window below", { timeout: 60_000 }, async () => {
    await fresh();
    await backend.fixFinalText("Kept for you to copy");
    await backend.delayFinals(1500);
    const other = await startKeyLog({ x: 700, y: 40 });
    try {
      await d.field.focus();
      await keyDown();
      await d.waitForPhase("recording");
      await play("micsink", speech);
      await keyUp();
      // The focus moves away before the text comes: it is shown on a card instead of pasted.
      await other.focus();
      const overlay = await overlayWindow();
      const at = windowInfo(overlay.id);
      // The pointer over the card holds its countdown (a move inside lets the page see it there).
      const pointTo = async (x, y) => {
        await xdotool("mousemove", "--sync", Math.round(x), Math.round(y));
        await until(() => windowUnderPointer() === overlay.id, "the overlay taking the pointer");
        await xdotool("mousemove_relative", "--", 1, 0);
      };
      const [card, onCopy] = await inOverlay(d.browser, async () => {
        await countPageClicks(d.browser);
        // The card slides in (the engine may start that a little late): wait until it has arrived.
        await d.browser.waitUntil(
          () =>
            d.browser.execute(() => {
              const column = document.querySelector(".ov-result-enter");
              return column !== null && column.getAnimations().every((animation) => animation.playState === "finished");
            }),
          { timeout: 5000, interval: 20, timeoutMsg: "no result card" },
        );
        const [card, copy] = [await box(d.browser, ".ov-result"), await box(d.browser, ".ov-copy")];
        const onCopy = { x: at.x + copy.left + copy.width / 2, y: at.y + copy.top + copy.height / 2 };
        await pointTo(onCopy.x, onCopy.y);
        return [card, onCopy];
      });
      assert.equal((await d.view()).phase, "result");

      // The main window lies under the overlay: 30 px above the card the click goes through to it.
      await countPageClicks(d.browser);
      await xdotool("mousemove", "--sync", at.x + card.left + 40, at.y + card.top - 30);
      await until(() => windowUnderPointer() !== overlay.id, "the pointer passing through beside the card");
      await xdotool("click", 1);
      await pointTo(onCopy.x, onCopy.y);
      await d.browser.waitUntil(async () => (await pageClicks(d.browser)) === 1, { timeout: 3000, timeoutMsg: "no click on the main window" });
      assert.equal(await inOverlay(d.browser, () => pageClicks(d.browser)), 0, "the overlay took the click beside the card");

      await xdotool("click", 1);
      await until(async () => (await readClipboardText()) === "Kept for you to copy", "the text on the clipboard", 3000);
      await d.waitForPhase("idle");
      assert.equal(d.field.text, "");
    } finally {
      await other.stop();
      await backend.delayFinals(0);
    }
  });
});

describe("docking the overlay by dragging its pill", () => {
  it("docks at the left edge with the guides showing left, and keeps the edge after a restart", { timeout: 60_000 }, async () => {
    const d = await startDictation({ backend });
    let running = true;
    let program;
    try {
      await d.ready();
      // Hands-free: the pill stays up without the key held.
      await tap();
      await tap();
      await d.waitForPhase("recording");
      const overlay = await overlayWindow();
      await until(() => windowInfo(overlay.id).mapped, "the overlay shown");
      const start = windowInfo(overlay.id);
      const bars = await inOverlay(d.browser, async () => {
        await d.browser.waitUntil(() => box(d.browser, ".ov-bars"), { timeout: 5000, interval: 20 });
        // The hands-free buttons grow in: let the pill settle before taking hold of it.
        await sleep(400);
        return box(d.browser, ".ov-bars");
      });
      const grab = { x: Math.round(start.x + bars.left + bars.width / 2), y: Math.round(start.y + bars.top + bars.height / 2) };
      await xdotool("mousemove", "--sync", grab.x, grab.y);
      await until(() => windowUnderPointer() === overlay.id, "the overlay taking the pointer over its pill");
      await xdotool("mousedown", 1);
      const { height } = screenSize();
      const to = { x: 30, y: Math.round(height / 2) };
      for (let step = 1; step <= 12; step++) {
        await xdotool("mousemove", Math.round(grab.x + ((to.x - grab.x) * step) / 12), Math.round(grab.y + ((to.y - grab.y) * step) / 12));
        await sleep(40);
      }
      const guides = await until(() => windowTitled("Quillo guides"), "the guides window");
      await until(() => windowInfo(guides.id).mapped, "the guides shown");
      const highlighted = () =>
        d.browser.execute(() => document.querySelector("[data-view=guides]")?.getAttribute("data-slot") ?? null);
      await switchToLabel(d.browser, "guides");
      try {
        // Moves made while a drag step is under way are dropped: a hand resting there still jitters a little.
        let jitter = 1;
        await d.browser.waitUntil(
          async () => {
            await xdotool("mousemove_relative", "--", (jitter = -jitter), 0);
            return (await highlighted()) === "left";
          },
          { timeout: 3000, interval: 50, timeoutMsg: "left not highlighted" },
        );
      } finally {
        await switchToLabel(d.browser, "main");
      }
      await xdotool("mouseup", 1);
      await until(() => !windowInfo(guides.id).mapped, "the guides hidden");
      const docked = { x: -12, y: Math.round((height - 340) / 2) };
      await until(() => {
        const now = windowInfo(overlay.id);
        return now.x === docked.x && now.y === docked.y;
      }, "the overlay docked left");
      assert.equal(await inOverlay(d.browser, () => d.browser.execute(() => JSON.parse(localStorage.getItem("settings")).slot)), "left");
      await xdotool("key", "Escape");
      await d.waitForPhase("idle");

      // The next start docks there again.
      running = false;
      await d.stop();
      program = await startProgram({ home: d.home, env: serviceEnv(backend) });
      await switchToLabel(program.browser, "overlay");
      await waitForPage(program.browser);
      const again = await overlayWindow();
      assert.equal((await invoke(program.browser, "overlay_show", { visible: true })).ok, true);
      await until(() => {
        const now = windowInfo(again.id);
        return now.mapped && now.x === docked.x && now.y === docked.y;
      }, "the overlay docked left after the restart");
    } finally {
      await program?.stop();
      if (running) await d.stop();
    }
  });
});

describe("overlay page offline", () => {
  it("shows that it cannot dictate when the key is held with the backend stopped", { timeout: 60_000 }, async () => {
    const own = await startBackend();
    const d = await startDictation({ backend: own });
    try {
      await d.ready();
      await own.stop();
      await d.browser.waitUntil(async () => (await d.view()).online === false, { timeout: 10_000, interval: 20 });
      await keyDown();
      try {
        await inOverlay(d.browser, () =>
          d.browser.waitUntil(
            () => d.browser.execute(() => document.querySelector("[data-view=overlay]")?.innerText.includes("Offline, can't dictate")),
            { timeout: 2000, interval: 20, timeoutMsg: "no offline pill" },
          ),
        );
      } finally {
        await keyUp();
      }
      const overlay = await overlayWindow();
      assert.equal(windowInfo(overlay.id).mapped, true);
    } finally {
      await d.stop();
    }
  });
});
