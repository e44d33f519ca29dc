// The overlay window in the real program: docking, the delayed hide, pointer hit-testing over the
// window below, and docking by hand with the guides window. The screen is one 1280×800 monitor
// without panels, so the work area is the whole screen; a second program runs at scale 2 to tell
// physical pixels from logical ones.
import assert from "node:assert/strict";
import { setTimeout as sleep } from "node:timers/promises";
import { after, before, describe, it } from "node:test";
import { invoke, recordNativeMessages, seenMessages, startProgram, switchToLabel, waitForPage } from "./lib/program.js";
import {
  buttonState,
  click,
  countPageClicks,
  movePointer,
  pageClicks,
  plantButton,
  screenSize,
  until,
  windowInfo,
  windowTitled,
  windowUnderPointer,
  windowsTitled,
} from "./lib/overlay.js";

// The overlay's size and how far it hangs over its edge, logical pixels.
// Rectangles the page reports as live, each also a surface it paints: the window shows only its
// surfaces, and takes the pointer nowhere else.
const live = (rects) => ({ rects, surfaces: rects });
const WIDTH = 520;
const HEIGHT = 340;
const OVERHANG = 12;

/**
 * One program for a group of cases, its pages at `scale` physical pixels per logical one, the
 * overlay's page current. Screen coordinates are physical throughout.
 */
function overlayProgram(scale) {
  const p = { scale };
  p.at = () => windowInfo(p.overlay.id);
  p.position = () => ({ x: p.at().x, y: p.at().y });
  p.call = (command, args) => invoke(p.browser, command, args);
  p.ok = async (command, args) => {
    const answer = await p.call(command, args);
    assert.equal(answer.ok, true, `${command}: ${JSON.stringify(answer.value)}`);
    return answer.value;
  };
  p.docked = (slot) => {
    const { width, height } = p.screen;
    const cx = (width - WIDTH * scale) / 2;
    const cy = (height - HEIGHT * scale) / 2;
    return {
      top: { x: cx, y: -OVERHANG * scale },
      bottom: { x: cx, y: height - (HEIGHT - OVERHANG) * scale },
      left: { x: -OVERHANG * scale, y: cy },
      right: { x: width - (WIDTH - OVERHANG) * scale, y: cy },
    }[slot];
  };
  p.show = async () => {
    await p.ok("overlay_show", { visible: true });
    await until(() => p.at().mapped, "the overlay shown");
  };
  p.hide = async () => {
    await p.ok("overlay_show", { visible: false });
    await until(() => !p.at().mapped, "the overlay hidden", 2000);
  };
  // The page of another window for a moment.
  p.inWindow = async (label, work) => {
    p.handles[label] ??= await switchToLabel(p.browser, label);
    await p.browser.switchToWindow(p.handles[label]);
    try {
      return await work();
    } finally {
      await p.browser.switchToWindow(p.handles.overlay);
    }
  };

  before(async () => {
    p.program = await startProgram({ env: { GDK_SCALE: String(scale) } });
    p.browser = p.program.browser;
    p.screen = screenSize();
    p.handles = { main: await switchToLabel(p.browser, "main") };
    await waitForPage(p.browser);
    await countPageClicks(p.browser);
    p.handles.overlay = await switchToLabel(p.browser, "overlay");
    await waitForPage(p.browser);
    await countPageClicks(p.browser);
    p.overlay = await until(() => windowTitled("Quillo overlay"), "the overlay window");
    // The tray's icon window has the program's name too: the main window is the big one.
    p.main = await until(() => windowsTitled("Quillo").find((w) => w.width > 500), "the main window");
    // The pointer on the screen, so that the overlay comes up on this monitor.
    movePointer(p.screen.width / 2, p.screen.height / 2);
  });
  after(async () => p.program?.stop());
  return p;
}

describe("overlay", () => {
  const p = overlayProgram(1);

  it("shows at the bottom middle of the work area and hides about 500 ms after it is no longer wanted", async () => {
    assert.equal(p.at().mapped, false);
    assert.equal(await p.ok("overlay_show", { visible: true }), null);
    const shown = await until(() => (p.at().mapped ? p.at() : null), "the overlay shown");
    assert.deepEqual(shown, { ...p.docked("bottom"), width: WIDTH, height: HEIGHT, mapped: true });

    const asked = Date.now();
    assert.equal(await p.ok("overlay_show", { visible: false }), null);
    await sleep(300 - (Date.now() - asked));
    assert.equal(p.at().mapped, true, "hidden before the delay was over");
    await until(() => !p.at().mapped, "the overlay hidden", 900 - (Date.now() - asked));
  });

  it("stays on screen when shown again inside the delay", async () => {
    await p.show();
    const asked = Date.now();
    await p.ok("overlay_show", { visible: false });
    await sleep(200 - (Date.now() - asked));
    await p.ok("overlay_show", { visible: true });
    await sleep(900 - (Date.now() - asked));
    assert.equal(p.at().mapped, true, "hidden although shown again");
    await p.hide();
  });

  it("docks at the edge overlay_place names and refuses unknown edges", async () => {
    await p.show();
    for (const slot of ["top", "left", "right", "bottom"]) {
      assert.equal(await p.ok("overlay_place", { slot }), null);
      const want = p.docked(slot);
      await until(() => {
        const { x, y } = p.at();
        return x === want.x && y === want.y;
      }, `the overlay at ${slot}`);
    }
    for (const slot of ["middle", 2, null, "Top"]) {
      const answer = await p.call("overlay_place", { slot });
      assert.equal(answer.ok, false, JSON.stringify(slot));
      assert.match(answer.value, /invalid argument `slot` of command overlay_place/);
    }
    await sleep(100);
    assert.deepEqual(p.position(), p.docked("bottom"));
    await p.hide();
  });

  describe("shown over the main window", () => {
    const mainClicks = () => p.inWindow("main", () => pageClicks(p.browser));

    before(async () => {
      await p.show();
      const m = windowInfo(p.main.id);
      const o = p.at();
      // Every point tried below lies over the main window.
      assert.ok(m.mapped && m.x <= o.x && m.y <= o.y + 40 && m.x + m.width >= o.x + 460 && m.y + m.height >= o.y + 200);
    });
    after(async () => {
      await p.ok("overlay_hit_rects", live([]));
      await p.hide();
    });

    it("takes the pointer only over the rectangles the page reports", async () => {
      const rect = await plantButton(p.browser, { x: 40, y: 40, width: 120, height: 60 });
      assert.equal(await p.ok("overlay_hit_rects", live([rect])), null);
      const o = p.at();
      const mainBefore = await mainClicks();

      // Over the button: click-through turns off and the click reaches the page.
      movePointer(o.x + rect.x + 60, o.y + rect.y + 30);
      await until(() => windowUnderPointer() === p.overlay.id, "the overlay taking the pointer");
      click(o.x + rect.x + 60, o.y + rect.y + 30);
      await until(async () => (await buttonState(p.browser)).clicks === 1, "a click on the button");

      // Elsewhere over the overlay: click-through is back and the click reaches the main window.
      movePointer(o.x + 400, o.y + 150);
      await until(() => windowUnderPointer() === p.main.id, "the pointer passing through");
      const overlayBefore = await pageClicks(p.browser);
      click(o.x + 400, o.y + 150);
      await until(async () => (await mainClicks()) === mainBefore + 1, "a click on the main window");
      assert.equal(await pageClicks(p.browser), overlayBefore);
      assert.equal((await buttonState(p.browser)).clicks, 1);
    });

    it("passes every click through without reported rectangles", async () => {
      await p.ok("overlay_hit_rects", live([]));
      const o = p.at();
      movePointer(o.x + 100, o.y + 70);
      await until(() => windowUnderPointer() === p.main.id, "the pointer passing through");
      await sleep(100); // a few polls: it must stay that way
      assert.equal(windowUnderPointer(), p.main.id);
    });
  });

  describe("docking by hand", () => {
    const guides = () => windowTitled("Quillo guides");
    // The edge the guides page highlights, from the "guides" events it heard.
    const highlighted = () =>
      p.inWindow("guides", () =>
        p.browser.execute(() => document.querySelector("[data-view=guides]")?.getAttribute("data-slot") ?? null),
      );
    // Puts the pointer on the docked overlay, where a drag of its pill starts.
    const grab = () => {
      const o = p.at();
      const start = { x: o.x + WIDTH / 2, y: o.y + 100, origin: { x: o.x, y: o.y } };
      movePointer(start.x, start.y);
      return start;
    };

    before(async () => {
      await p.ok("overlay_place", { slot: "bottom" });
      // The pill, where a drag starts: the window is only where the page draws, so that is also
      // where the dragged overlay takes the pointer.
      await p.ok("overlay_hit_rects", live([{ x: WIDTH / 2 - 80, y: 80, width: 160, height: 40 }]));
      await p.show();
    });
    after(async () => {
      await p.ok("overlay_hit_rects", live([]));
      await p.ok("overlay_place", { slot: "bottom" });
      await p.hide();
    });

    it("follows the pointer with the guides shown and docks at the nearest edge on the drop", async () => {
      // The main page listens for "guides" too, but the event is only for the guides window.
      await p.inWindow("main", async () => {
        await recordNativeMessages(p.browser);
        assert.equal((await invoke(p.browser, "plugin:event|listen", { event: "guides" })).ok, true);
      });

      assert.equal(guides(), undefined, "built before the first drag");
      const start = grab();
      assert.equal(await p.ok("overlay_drag"), null);
      await until(() => guides() && windowInfo(guides().id).mapped, "the guides shown");
      assert.deepEqual(windowInfo(guides().id), { x: 0, y: 0, ...p.screen, mapped: true });
      // While it is dragged the overlay takes the pointer everywhere in its window; the guides
      // over the whole screen take it nowhere.
      await until(() => windowUnderPointer() === p.overlay.id, "the dragged overlay taking the pointer");
      movePointer(100, 100);
      assert.equal(windowUnderPointer(), p.main.id);

      const to = { x: 40, y: 400 };
      movePointer(to.x, to.y);
      // The page sends a step for every pointer move; the guides page hears each one.
      await until(async () => (await p.ok("overlay_drag"), (await highlighted()) === "left"), "left highlighted");
      assert.deepEqual(p.position(), { x: start.origin.x + to.x - start.x, y: start.origin.y + to.y - start.y });

      assert.equal(await p.ok("overlay_drop"), "left");
      await until(() => !windowInfo(guides().id).mapped, "the guides hidden");
      assert.deepEqual(p.position(), p.docked("left"));
      assert.equal(p.at().mapped, true);
      await until(async () => (await highlighted()) === null, "no edge highlighted");
      // Click-through again once the drag is over (no rectangles reported).
      await until(() => windowUnderPointer() !== p.overlay.id, "the pointer passing through");
      const toMain = await p.inWindow("main", () => seenMessages(p.browser));
      assert.deepEqual(toMain.filter((m) => m.event === "guides"), []);
    });

    it("shows the same guides again for the next drag", async () => {
      grab();
      await p.ok("overlay_drag");
      await until(() => windowInfo(guides().id).mapped, "the guides shown");
      movePointer(p.screen.width / 2 + 30, 20);
      await until(async () => (await p.ok("overlay_drag"), (await highlighted()) === "top"), "top highlighted");
      assert.equal(await p.ok("overlay_drop"), "top");
      assert.equal(windowsTitled("Quillo guides").length, 1);
      await until(() => !windowInfo(guides().id).mapped, "the guides hidden");
      assert.deepEqual(p.position(), p.docked("top"));
    });

    it("keeps a dragged overlay on screen when it is no longer wanted, and hides it on the drop", async () => {
      grab();
      await p.ok("overlay_drag");
      const asked = Date.now();
      await p.ok("overlay_show", { visible: false });
      await sleep(800 - (Date.now() - asked));
      assert.equal(p.at().mapped, true, "hidden during the drag");
      movePointer(p.screen.width - 30, p.screen.height / 2);
      await p.ok("overlay_drag");
      assert.equal(await p.ok("overlay_drop"), "right");
      await until(() => !p.at().mapped, "the overlay hidden by the drop", 1000);
      assert.equal(windowInfo(guides().id).mapped, false);
      await p.ok("overlay_place", { slot: "top" });
      await p.show();
    });

    it("ends a drag that never gets its drop", async () => {
      grab();
      await p.ok("overlay_drag");
      movePointer(p.screen.width - 40, p.screen.height / 2);
      await p.ok("overlay_drag");
      await until(() => windowInfo(guides().id).mapped, "the guides shown");
      assert.notDeepEqual(p.position(), p.docked("top"));
      // No more steps: the drag ends by itself, back at the stored edge.
      await until(() => !windowInfo(guides().id).mapped, "the guides hidden", 8000);
      assert.deepEqual(p.position(), p.docked("top"));
      assert.equal(p.at().mapped, true);
      await until(() => windowUnderPointer() !== p.overlay.id, "the pointer passing through");
    });
  });
});

describe("overlay at scale 2", () => {
  const p = overlayProgram(2);
  before(() => p.show());

  it("docks in physical pixels, its size and overhang scaled", async () => {
    assert.deepEqual(p.at(), { ...p.docked("bottom"), width: WIDTH * 2, height: HEIGHT * 2, mapped: true });
    for (const slot of ["right", "top", "left", "bottom"]) {
      await p.ok("overlay_place", { slot });
      const want = p.docked(slot);
      await until(() => p.position().x === want.x && p.position().y === want.y, `the overlay at ${slot}`);
    }
  });

  it("hit-tests in the page's own pixels", async () => {
    const rect = await plantButton(p.browser, { x: 40, y: 40, width: 120, height: 60 });
    await p.ok("overlay_hit_rects", live([rect]));
    const o = p.at();
    // Inside the button in page pixels; outside it if the pointer were not scaled.
    movePointer(o.x + 150 * 2, o.y + 90 * 2);
    await until(() => windowUnderPointer() === p.overlay.id, "the overlay taking the pointer");
    click(o.x + 150 * 2, o.y + 90 * 2);
    await until(async () => (await buttonState(p.browser)).clicks === 1, "a click on the button");
    movePointer(o.x + 165 * 2, o.y + 90 * 2);
    await until(() => windowUnderPointer() === p.main.id, "the pointer passing through");
    await p.ok("overlay_hit_rects", live([]));
  });

  it("fits the guides to the work area and docks where dropped", async () => {
    const o = p.at();
    movePointer(o.x + 200, o.y + 200);
    await p.ok("overlay_drag");
    const guides = await until(() => windowTitled("Quillo guides"), "the guides window");
    await until(() => windowInfo(guides.id).mapped, "the guides shown");
    assert.deepEqual(windowInfo(guides.id), { x: 0, y: 0, ...p.screen, mapped: true });
    movePointer(p.screen.width - 10, p.screen.height / 2);
    await p.ok("overlay_drag");
    assert.equal(await p.ok("overlay_drop"), "right");
    await until(() => !windowInfo(guides.id).mapped, "the guides hidden");
    assert.deepEqual(p.position(), p.docked("right"));
  });
});
