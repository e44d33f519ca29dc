// What the overlay and guides windows paint over the desktop, with and without a compositing
// manager. Without one the X server shows their transparent pixels as black, so the program cuts
// each window to what it draws; with one (xcompmgr) the windows are blended whole. Either way the
// screen outside the pill and the guides' targets must keep showing what lay below.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { dirname, join } from "node:path";
import { after, before, describe, it } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { grabScreen as grab, movePointer, shaped, screenSize, until, windowInfo, windowTitled, windowsTitled } from "./lib/overlay.js";
import { binary, invoke, startProgram, switchToLabel, waitForPage } from "./lib/program.js";

const xroot = join(dirname(binary), "tests", "helpers", "xroot", "quillo_xroot");
// The desktop's colour, set for these cases; the block's, planted in the overlay page.
const DESKTOP = "2f6f5a";
const DESKTOP_RGB = "47,111,90";


const inside = (box, sx, sy) => sx >= box.x && sx < box.x + box.width && sy >= box.y && sy < box.y + box.height;
const grow = (box, by) => ({ x: box.x - by, y: box.y - by, width: box.width + 2 * by, height: box.height + 2 * by });

/**
 * The pixels of `area` outside every box of `except` that differ between two grabs, as
 * "x,y: before → after" (the first few); `step` samples every step-th pixel both ways; `area`
 * narrows the comparison to a part of the grabs.
 */
function changedOutside(before, after, except, step = 2, area = before) {
  const changed = [];
  for (let sy = area.y; sy < area.y + area.height; sy += step) {
    for (let sx = area.x; sx < area.x + area.width; sx += step) {
      if (except.some((box) => inside(box, sx, sy))) continue;
      if (before.at(sx, sy) !== after.at(sx, sy)) changed.push(`${sx},${sy}: ${before.at(sx, sy)} → ${after.at(sx, sy)}`);
    }
  }
  return { count: changed.length, first: changed.slice(0, 5) };
}

// The block planted in the overlay page, logical pixels of the page; an opaque colour to look for.
const BLOCK = { x: 150, y: 200, width: 220, height: 60 };
const BLOCK_RGB = "200,30,40";

describe("overlay and guides over the desktop", () => {
  let program, browser, screen, overlay, compositor;
  const ok = async (command, args) => {
    const answer = await invoke(browser, command, args);
    assert.equal(answer.ok, true, `${command}: ${JSON.stringify(answer.value)}`);
    return answer.value;
  };
  const overlayBox = () => {
    const o = windowInfo(overlay.id);
    // The docked overlay hangs over the screen's edge: only its part on the screen can be read.
    const bottom = Math.min(o.y + o.height, screen.height);
    return { x: o.x, y: o.y, width: o.width, height: bottom - o.y };
  };
  // The planted block on the screen, and the rectangle the page reports for it (2 px more each side).
  const blockOnScreen = () => {
    const o = windowInfo(overlay.id);
    return { x: o.x + BLOCK.x, y: o.y + BLOCK.y, width: BLOCK.width, height: BLOCK.height };
  };

  /** Shows the overlay with the block in it; answers what lay below before it came up. */
  async function showOverBlock() {
    // A compositor that just started paints the desktop a moment later.
    const below = await until(() => {
      const picture = grab(overlayBox());
      return picture.at(picture.x, picture.y) === DESKTOP_RGB && picture;
    }, "the desktop below the overlay");
    await ok("overlay_show", { visible: true });
    await until(() => windowInfo(overlay.id).mapped, "the overlay shown");
    const block = blockOnScreen();
    let seen;
    await until(() => (seen = grab(block).at(block.x + 100, block.y + 30)) === BLOCK_RGB, "the block painted").catch((error) => {
      throw new Error(`${error.message}: the screen shows ${seen} there`);
    });
    return below;
  }

  async function hide() {
    await ok("overlay_show", { visible: false });
    await until(() => !windowInfo(overlay.id).mapped, "the overlay hidden", 2000);
  }

  // Outside the block (and the page's 2 px margin around it) the screen shows what lay below.
  async function checkOverlay(what) {
    const below = await showOverBlock();
    const shown = grab(overlayBox());
    const block = blockOnScreen();
    const changed = changedOutside(below, shown, [grow(block, 3)]);
    assert.equal(changed.count, 0, `${what}: the overlay hides the desktop outside its pill at ${changed.first.join("; ")}`);
    assert.equal(shown.at(block.x + 5, block.y + 5), BLOCK_RGB);
    assert.equal(shown.at(block.x + block.width - 5, block.y + block.height - 5), BLOCK_RGB);
  }

  // During a drag the guides cover the screen, but only their four targets paint over it.
  async function checkGuides(what) {
    const whole = { x: 0, y: 0, ...screen };
    const before = grab(whole);
    const o = windowInfo(overlay.id);
    movePointer(o.x + BLOCK.x + 100, o.y + BLOCK.y + 30);
    await ok("overlay_drag");
    const guides = await until(() => windowTitled("Quillo guides"), "the guides window");
    await until(() => windowInfo(guides.id).mapped, "the guides shown");
    try {
      // The targets, 36 px inside each edge (logical = physical here), with room for the
      // highlight and, with a compositor, their soft shadows.
      const { width: w, height: h } = screen;
      const targets = [
        { x: w / 2 - 110, y: 0, width: 220, height: 36 + 70 },
        { x: w / 2 - 110, y: h - 36 - 70, width: 220, height: 36 + 70 },
        { x: 0, y: h / 2 - 110, width: 36 + 70, height: 220 },
        { x: w - 36 - 70, y: h / 2 - 110, width: 36 + 70, height: 220 },
      ];
      // A frame or two for the guides page to draw.
      await sleep(300);
      const during = grab(whole);
      const changed = changedOutside(before, during, [...targets, grow(blockOnScreen(), 3)], 4);
      assert.equal(changed.count, 0, `${what}: the guides hide the desktop outside their targets at ${changed.first.join("; ")}`);
      const drawn = targets.filter((t) => changedOutside(before, during, [], 2, t).count > 0);
      assert.equal(drawn.length, 4, `${what}: the four targets drawn`);
    } finally {
      await ok("overlay_drop");
      await until(() => !windowInfo(guides.id).mapped, "the guides hidden");
    }
  }

  before(async () => {
    execFileSync(xroot, [DESKTOP]);
    program = await startProgram();
    browser = program.browser;
    screen = screenSize();
    await switchToLabel(browser, "main");
    await waitForPage(browser);
    // The desktop itself under the overlay: the main window out of the way.
    const main = await until(() => windowsTitled("Quillo").find((w) => w.width > 500), "the main window");
    execFileSync("xdotool", ["windowunmap", "--sync", main.id]);
    await switchToLabel(browser, "overlay");
    await waitForPage(browser);
    overlay = await until(() => windowTitled("Quillo overlay"), "the overlay window");
    movePointer(screen.width / 2, screen.height / 2);
    // A live block the page reports to the native side like its own pill.
    await browser.execute((b) => {
      const block = document.createElement("div");
      block.dataset.hit = "";
      Object.assign(block.style, {
        position: "fixed",
        left: `${b.x}px`,
        top: `${b.y}px`,
        width: `${b.width}px`,
        height: `${b.height}px`,
        background: "rgb(200, 30, 40)",
      });
      document.querySelector(".ov-root").appendChild(block);
    }, BLOCK);
  });
  after(async () => {
    if (compositor && compositor.exitCode === null) compositor.kill("SIGTERM");
    await program?.stop();
    execFileSync(xroot, ["000000"]);
  });

  it("without a compositor paints only the pill, and the guides only their targets", async () => {
    await checkOverlay("no compositor");
    assert.ok(shaped(overlay.id));
    await checkGuides("no compositor");
    await hide();
  });

  it("with a compositor blends the whole windows over the desktop, and cuts them again when it stops", async () => {
    compositor = spawn("xcompmgr", [], { stdio: "ignore" });
    await checkOverlay("xcompmgr");
    // The program heard of it and lifted the cut: the window is whole again (its shadows show).
    await until(() => !shaped(overlay.id), "the overlay whole");
    await checkGuides("xcompmgr");
    await hide();

    compositor.kill("SIGTERM");
    await new Promise((resolve) => compositor.once("exit", resolve));
    await checkOverlay("after xcompmgr ended");
    assert.ok(shaped(overlay.id));
    await hide();
  });
});
