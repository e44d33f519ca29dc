// What the overlay and guides windows paint over the desktop, with a compositing manager and after it
// stopped. Each window is cut to the surfaces it draws: outside them the screen keeps showing what lay
// below, their corners are rounded, and nothing inside them is a box of another shade. Each of the
// overlay's states is compared with one picture (tests/e2e/baselines/overlay-*.png, cut to the overlay's
// part of the screen; QUILLO_UPDATE_BASELINES=1 rewrites them): with a compositor and without one the
// overlay must look the same but for the smoothing of its rounded edges.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, it } from "node:test";
import { comparePictures } from "../views/lib/harness.js";
import { startCompositor, stopCompositor } from "./lib/compositor.js";
import { grabScreen as grab, movePointer, onScreen, screenSize, settledPicture, shaped, until, windowInfo, windowTitled, windowsTitled } from "./lib/overlay.js";
import { binary, invoke, startProgram, switchToLabel, waitForPage } from "./lib/program.js";
import { decodePng, encodePng } from "./lib/webcore.js";

const here = dirname(fileURLToPath(import.meta.url));
const baselines = join(here, "baselines");
const artefacts = join(here, "artifacts");
const xroot = join(dirname(binary), "tests", "helpers", "xroot", "quillo_xroot");
// The desktop's colour, set for these cases.
const DESKTOP = "2f6f5a";
const DESKTOP_RGB = "47,111,90";

const inside = (box, sx, sy) => sx >= box.x && sx < box.x + box.width && sy >= box.y && sy < box.y + box.height;

/**
 * The pixels of `area` outside every box of `except` that differ between two grabs, as
 * "x,y: before → after" (the first few); `step` samples every step-th pixel both ways.
 */
function changedOutside(before, after, except, area, step = 2) {
  const changed = [];
  for (let sy = area.y; sy < area.y + area.height; sy += step) {
    for (let sx = area.x; sx < area.x + area.width; sx += step) {
      if (except.some((box) => inside(box, sx, sy))) continue;
      if (before.at(sx, sy) !== after.at(sx, sy)) changed.push(`${sx},${sy}: ${before.at(sx, sy)} → ${after.at(sx, sy)}`);
    }
  }
  return { count: changed.length, first: changed.slice(0, 5) };
}

// The overlay's states as the main window's controller sends them.
const snapshot = (fields) => ({
  phase: { type: "idle" },
  levels: Array(12).fill(0),
  expanded: false,
  session: null,
  online: true,
  status: { speech: {} },
  dismissAt: null,
  learned: null,
  known: [],
  savedIds: {},
  suggested: [],
  spellings: [],
  debug: false,
  ...fields,
});
const STATES = {
  recording: snapshot({ phase: { type: "recording", handsFree: false }, levels: [0.05, 0.2, 0.45, 0.7, 0.35, 0.9, 0.6, 0.3, 0.75, 0.5, 0.15, 0.4] }),
  transcribing: snapshot({ phase: { type: "transcribing" } }),
  offline: snapshot({ phase: { type: "offline" } }),
  late: snapshot({ phase: { type: "result", text: "Send the report to the team before Friday.", late: { count: 1, offline: true } } }),
};

describe("overlay and guides over the desktop", () => {
  let program, browser, overlay;
  const ok = async (command, args) => {
    const answer = await invoke(browser, command, args);
    assert.equal(answer.ok, true, `${command}: ${JSON.stringify(answer.value)}`);
    return answer.value;
  };

  /** The surfaces the overlay page draws now, on the screen. */
  async function surfacesOnScreen() {
    await switchToLabel(browser, "overlay");
    try {
      const o = windowInfo(overlay.id);
      const boxes = await browser.execute(() =>
        [...document.querySelectorAll("[data-surface]")].map((element) => {
          const r = element.getBoundingClientRect();
          return { x: r.left, y: r.top, width: r.width, height: r.height };
        }),
      );
      return boxes.map((b) => ({ x: Math.floor(o.x + b.x), y: Math.floor(o.y + b.y), width: Math.ceil(b.width) + 1, height: Math.ceil(b.height) + 1 }));
    } finally {
      await switchToLabel(browser, "main");
    }
  }

  /** Shows `state` in the overlay; answers what lay below before it came up and what shows now. */
  async function show(name) {
    // Docked and mapped first, with nothing drawn yet: its place on the screen is known.
    await ok("overlay_show", { visible: true });
    await until(() => windowInfo(overlay.id).mapped, "the overlay shown");
    const area = onScreen(overlay.id);
    // A compositor that just started or stopped paints the desktop a moment later.
    await until(() => grab(area).at(area.x, area.y) === DESKTOP_RGB, "the desktop below the overlay");
    const below = grab(area);
    await ok("plugin:event|emit_to", { target: "overlay", event: "overlay", payload: STATES[name] });
    // Something of the state shows where the overlay's content sits.
    await until(() => changedOutside(below, grab(area), [], area, 4).count > 0, `${name} painted`);
    return { area, below, shown: await settledPicture(area, `${name} drawn`) };
  }

  async function hide() {
    await ok("plugin:event|emit_to", { target: "overlay", event: "overlay", payload: snapshot({}) });
    await ok("overlay_show", { visible: false });
    await until(() => !windowInfo(overlay.id).mapped, "the overlay hidden", 2000);
  }

  /** One state: only its surfaces show, their corners are the desktop's, and it looks like its picture. */
  async function checkState(name, what) {
    const { area, below, shown } = await show(name);
    try {
      const surfaces = await surfacesOnScreen();
      assert.ok(surfaces.length > 0, `${what} ${name}: nothing drawn`);
      const now = grab(area);
      const changed = changedOutside(below, now, surfaces, area);
      assert.equal(changed.count, 0, `${what} ${name}: the overlay hides the desktop outside its surfaces at ${changed.first.join("; ")}`);
      // Rounded: the outermost corners of each surface's box show the desktop.
      for (const s of surfaces) {
        for (const [cx, cy] of [[s.x + 1, s.y + 1], [s.x + s.width - 2, s.y + 1], [s.x + 1, s.y + s.height - 2], [s.x + s.width - 2, s.y + s.height - 2]]) {
          if (inside(area, cx, cy)) assert.equal(now.at(cx, cy), DESKTOP_RGB, `${what} ${name}: a square corner at ${cx},${cy}`);
        }
      }
      matchesBaseline(`overlay-${name}`, shown, what);
    } finally {
      await hide();
    }
  }

  function matchesBaseline(name, picture, what) {
    const file = join(baselines, `${name}.png`);
    const png = encodePng(picture.width, picture.height, picture.pixels);
    if (process.env.QUILLO_UPDATE_BASELINES === "1" && !updated.has(name)) {
      updated.add(name);
      writeFileSync(file, png);
      return;
    }
    assert.ok(existsSync(file), `no baseline ${file}: run with QUILLO_UPDATE_BASELINES=1 and review it`);
    const comparison = comparePictures(decodePng(readFileSync(file)), picture, 40);
    const tag = `${name}-${what.replace(/\W+/g, "-")}`;
    if (comparison.sizeDiffers || comparison.share > 0.003) {
      mkdirSync(artefacts, { recursive: true });
      writeFileSync(join(artefacts, `${tag}.png`), png);
      if (comparison.diff) writeFileSync(join(artefacts, `${tag}.diff.png`), comparison.diff);
    }
    assert.ok(!comparison.sizeDiffers, `${name}: picture is ${comparison.size}, baseline ${comparison.baselineSize}`);
    assert.ok(comparison.share <= 0.003, `${what} ${name}: ${(comparison.share * 100).toFixed(2)} % of the pixels differ from the baseline`);
  }
  const updated = new Set();

  // During a drag the guides cover the screen, but only their four targets paint over it.
  async function checkGuides(what) {
    const screen = screenSize();
    const whole = { x: 0, y: 0, ...screen };
    const before = grab(whole);
    await show("recording");
    const o = windowInfo(overlay.id);
    movePointer(o.x + 260, o.y + 300);
    await ok("overlay_drag");
    const guides = await until(() => windowTitled("Quillo guides"), "the guides window");
    await until(() => windowInfo(guides.id).mapped, "the guides shown");
    try {
      // The targets, 36 px inside each edge (logical = physical here), with room for the highlight.
      const { width: w, height: h } = screen;
      const targets = [
        { x: w / 2 - 80, y: 8, width: 160, height: 60 },
        { x: w / 2 - 80, y: h - 68, width: 160, height: 60 },
        { x: 8, y: h / 2 - 80, width: 60, height: 160 },
        { x: w - 68, y: h / 2 - 80, width: 60, height: 160 },
      ];
      let during;
      await until(() => {
        during = grab(whole);
        return targets.every((t) => changedOutside(before, during, [], t).count > 0);
      }, `${what}: the four targets drawn`);
      const changed = changedOutside(before, during, [...targets, onScreen(overlay.id)], whole, 4);
      assert.equal(changed.count, 0, `${what}: the guides hide the desktop outside their targets at ${changed.first.join("; ")}`);
      assert.ok(shaped(guides.id));
    } finally {
      await ok("overlay_drop");
      await until(() => !windowInfo(guides.id).mapped, "the guides hidden");
      await hide();
    }
  }

  before(async () => {
    execFileSync(xroot, [DESKTOP]);
    await startCompositor();
    program = await startProgram();
    browser = program.browser;
    await switchToLabel(browser, "overlay");
    await waitForPage(browser);
    // A spinner stands still, so that its state has one picture.
    await browser.execute(() => {
      const still = document.createElement("style");
      still.textContent = ".q-spinner { animation: none !important; }";
      document.head.append(still);
    });
    await switchToLabel(browser, "main");
    await waitForPage(browser);
    // The desktop itself under the overlay: the main window out of the way.
    const main = await until(() => windowsTitled("Quillo").find((w) => w.width > 500), "the main window");
    execFileSync("xdotool", ["windowunmap", "--sync", main.id]);
    overlay = await until(() => windowTitled("Quillo overlay"), "the overlay window");
    const { width, height } = screenSize();
    movePointer(width / 2, height / 4);
  });
  after(async () => {
    await stopCompositor();
    await program?.stop();
    execFileSync(xroot, ["000000"]);
  });

  it("with a compositor shows each state's surfaces only, rounded and without boxes, and the guides only their targets", async () => {
    for (const name of Object.keys(STATES)) await checkState(name, "xcompmgr");
    assert.ok(shaped(overlay.id));
    await checkGuides("xcompmgr");
  });

  it("after the compositor stopped looks the same", async () => {
    await stopCompositor();
    for (const name of Object.keys(STATES)) await checkState(name, "no compositor");
    await checkGuides("no compositor");
  });
});
