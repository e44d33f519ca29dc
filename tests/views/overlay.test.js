// The overlay's page in WebKitGTK over the fake shell: what each phase draws, the rectangles it reports to
// the native hit test, dragging the pill, the pointer zones, docking geometry, and its pictures.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { viewRig } from "./lib/harness.js";

const rig = viewRig();

/** The overlay page with a clock that stands still until the test moves it. */
async function overlayPage(params = {}) {
  const view = await rig.open("overlay", { params: { clock: "manual", ...params } });
  await view.browser.waitUntil(() => view.run((h) => h.shell.listening.has("overlay")), { timeout: 5000, interval: 20 });
  return view;
}

/** Sends a snapshot built in the page: `build` gets the fixtures and answers the snapshot. */
function send(view, build, ...args) {
  return view.run(
    (h, source, args) => {
      const fixtures = window.__overlayFixtures;
      h.shell.emit("overlay", new Function("f", "args", `return (${source})(f, ...args)`)(fixtures, args));
    },
    build.toString(),
    args,
  );
}

const scene = (view, name, patch = {}) => send(view, (f, name, patch) => ({ ...f.scenes[name](), ...patch }), name, patch);

/** Moves the page's frozen clock on, frame by frame. */
const advance = (view, ms) => view.run((h, ms) => h.clock.advance(ms), ms);

/** The rectangles the page last reported, and how many reports there were. */
const reported = (view) =>
  view.run((h) => {
    const calls = h.shell.callsOf("overlay_hit_rects");
    return { count: calls.length, rects: calls.at(-1)?.args.rects ?? null };
  });

const toMain = (view, event) =>
  view.run((h, event) => h.shell.emitted.filter((e) => e.target === "main" && e.event === event).map((e) => e.payload), event);

describe("overlay page", () => {
  const phases = [
    ["idle", ""],
    ["recording", "", 12],
    ["waking", "Waking up…"],
    ["offline", "Offline, can't dictate"],
    ["transcribing", "", 0, 1],
    ["transcribingOffline", "Offline · reconnecting"],
    ["transcribingWaking", "Waking up…"],
    ["result", "No text field in focus · Esc to dismiss"],
    ["resultLate", "3 arrived late · Esc to dismiss"],
    ["resultOffline", "Sent once back online · Esc to dismiss"],
    ["calloutIdle", "splendid"],
    ["learnedIdle", "Added “Nestwick” to your dictionary Undo"],
  ];

  it("draws each phase and reports exactly its live blocks", async () => {
    const view = await overlayPage();
    const look = () =>
      view.run(() => {
        const calls = window.__harness.shell.callsOf("overlay_hit_rects");
        return {
          text: document.querySelector("[data-view=overlay]").innerText.replace(/\s+/g, " ").trim(),
          bars: document.querySelectorAll(".ov-bar").length,
          spinner: document.querySelectorAll("[aria-label=Loading]").length,
          rects: calls.at(-1)?.args.rects ?? null,
          surfaces: calls.at(-1)?.args.surfaces ?? null,
          live: [...document.querySelectorAll("[data-hit]")].map((element) => {
            const r = element.getBoundingClientRect();
            return { x: r.left - 2, y: r.top - 2, width: r.width + 4, height: r.height + 4 };
          }),
        };
      });
    for (const [name, shows, bars = 0, spinner = 0] of phases) {
      await scene(view, name);
      let seen;
      await view.browser.waitUntil(
        async () => {
          await advance(view, 16);
          seen = await look();
          return seen.text.startsWith(shows) && seen.bars === bars && seen.spinner === spinner && JSON.stringify(seen.rects) === JSON.stringify(seen.live);
        },
        { timeout: 3000, interval: 20, timeoutMsg: `${name}: ${JSON.stringify(seen)}` },
      );
      if (shows === "") assert.equal(seen.text, "", name);
      if (name === "idle") assert.deepEqual([seen.rects, seen.surfaces], [[], []]);
      else assert.ok(seen.rects.length > 0 && seen.surfaces.length > 0, name);
      // What the window shows is what can be clicked: every surface lies inside a live block, corners rounded.
      const within = (s, r) => s.x >= r.x && s.y >= r.y && s.x + s.width <= r.x + r.width && s.y + s.height <= r.y + r.height;
      for (const surface of seen.surfaces) {
        assert.ok(seen.rects.some((rect) => within(surface, rect)), `${name}: ${JSON.stringify(surface)} outside ${JSON.stringify(seen.rects)}`);
        assert.ok(surface.radius >= Math.min(8, surface.height / 2), `${name}: square corners ${JSON.stringify(surface)}`);
      }
      if (name.startsWith("result")) assert.ok(seen.text.endsWith("Copy"), seen.text);
    }
  });

  it("measures for 600 ms after each change and sends only what changed", async () => {
    const view = await overlayPage();
    await scene(view, "result");
    await view.browser.waitUntil(async () => (await advance(view, 16), (await reported(view)).count > 0));
    await advance(view, 700);
    const settled = await reported(view);
    await advance(view, 2000);
    assert.equal((await reported(view)).count, settled.count, "measured after the run ended");

    // The same content again (levels aside): nothing to measure, nothing sent.
    await scene(view, "result", { levels: Array(12).fill(0.5) });
    await advance(view, 700);
    assert.equal((await reported(view)).count, settled.count);

    // New content: a new run sends its first measurement once.
    await scene(view, "resultLate");
    await view.browser.waitUntil(async () => (await advance(view, 16), (await reported(view)).count > settled.count));
    await advance(view, 700);
    assert.equal((await reported(view)).count, settled.count + 1);
  });

  it("reports the waking pill's Hide button once the pointer brings it up, so a click reaches it", async () => {
    const view = await overlayPage();
    await scene(view, "waking");
    await view.browser.waitUntil(async () => (await advance(view, 16), (await reported(view)).count > 0));
    await advance(view, 700);
    const before = await reported(view);
    assert.equal(before.rects.length, 1);

    // The pointer on the pill (the only place the window takes it): the button shows half outside the pill.
    const pill = await view.browser.$(".ov-waking-pill");
    await pill.moveTo();
    await view.browser.waitUntil(() => view.run(() => document.querySelector("[aria-label=Hide]") !== null));
    await advance(view, 100);
    const after = await reported(view);
    assert.equal(after.count, before.count + 1);
    const hide = await view.run(() => {
      const r = document.querySelector("[aria-label=Hide]").getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
    });
    assert.ok(hide.left < before.rects[0].x && hide.top < before.rects[0].y, "the button pokes out of the pill's rectangle");
    assert.ok(
      after.rects.some((r) => r.x <= hide.left && r.y <= hide.top && r.x + r.width >= hide.right && r.y + r.height >= hide.bottom),
      JSON.stringify(after.rects),
    );
    await view.browser.$("[aria-label=Hide]").click();
    assert.deepEqual(await toMain(view, "overlay-action"), [{ type: "dismissWaking" }]);
  });

  it("drags the pill: 2 px starts, one step at a time, the drop after the last step, its edge stored", async () => {
    const view = await overlayPage();
    await scene(view, "recording");
    await view.browser.waitUntil(() => view.run(() => document.querySelector(".ov-pill-block") !== null));
    await view.run((h) => {
      window.__steps = [];
      h.shell.answerWith("overlay_drag", () => new Promise((resolve) => window.__steps.push(resolve)));
      h.shell.answer("overlay_drop", "left");
    });
    const pointer = (type, x, y) =>
      view.run(
        (h, type, x, y) =>
          document
            .querySelector(".ov-pill-block .ov-bars")
            .dispatchEvent(new PointerEvent(type, { bubbles: true, button: 0, pointerId: 1, isPrimary: true, screenX: x, screenY: y })),
        type,
        x,
        y,
      );
    const calls = () =>
      view.run((h) =>
        h.shell.calls.filter((c) => /^overlay_(drag|drop|place)$/.test(c.cmd)).map((c) => (c.cmd === "overlay_place" ? `place ${c.args.slot}` : c.cmd)),
      );
    const settle = () => view.browser.executeAsync((done) => setTimeout(done, 20));
    const placedAtStart = (await calls()).length;

    await pointer("pointerdown", 600, 500);
    await pointer("pointermove", 601.9, 500);
    await settle();
    assert.deepEqual((await calls()).slice(placedAtStart), []);
    await pointer("pointermove", 602, 500);
    await pointer("pointermove", 620, 480);
    await pointer("pointermove", 640, 460);
    await settle();
    assert.deepEqual((await calls()).slice(placedAtStart), ["overlay_drag"]);
    await view.run(() => window.__steps[0]());
    await settle();
    await pointer("pointermove", 660, 440);
    await pointer("pointerup", 660, 440);
    await settle();
    assert.deepEqual((await calls()).slice(placedAtStart), ["overlay_drag", "overlay_drag"]);
    await view.run(() => window.__steps[1]());
    await view.browser.waitUntil(async () => (await calls()).length === placedAtStart + 4);
    assert.deepEqual((await calls()).slice(placedAtStart), ["overlay_drag", "overlay_drag", "overlay_drop", "place left"]);
    assert.equal(await view.run(() => JSON.parse(localStorage.getItem("settings")).slot), "left");

    // A press that never moves 2 px leaves the buttons their clicks and sends nothing.
    await pointer("pointerdown", 100, 100);
    await pointer("pointermove", 101, 101);
    await pointer("pointerup", 101, 101);
    await settle();
    assert.equal((await calls()).length, placedAtStart + 4);
  });

  it("tells the main window when the pointer enters or leaves the live blocks and the coaching", async () => {
    const view = await overlayPage();
    await send(view, (f) => ({ ...f.scenes.recording(), session: f.coachingSessionFixture({ callouts: [] }) }));
    await view.browser.waitUntil(() => view.run(() => document.querySelector(".ov-chip-button") !== null));
    const zones = () => view.run((h) => h.shell.emitted.filter((e) => /^overlay-ho/.test(e.event)).map((e) => `${e.event} ${e.payload}`));
    const moveTo = (selector) =>
      view.run((h, selector) => {
        const element = document.querySelector(selector);
        const r = element.getBoundingClientRect();
        const at = { clientX: r.left + r.width / 2, clientY: r.top + r.height / 2 };
        element.dispatchEvent(new PointerEvent("pointermove", { bubbles: true, ...at }));
      }, selector);
    await moveTo(".ov-chip-button");
    await moveTo(".ov-due-chip");
    await view.browser.waitUntil(async () => (await zones()).length === 3);
    assert.deepEqual(await zones(), ["overlay-hover true", "overlay-hold true", "overlay-hold false"]);

    // The content changes under the resting pointer: only a zone it left turns off.
    await moveTo(".ov-chip-button");
    await view.browser.waitUntil(async () => (await zones()).length === 4);
    await send(view, (f) => ({ ...f.scenes.recording(), session: f.coachingSessionFixture({ callouts: [], chips: [], speed: null }) }));
    await view.browser.waitUntil(async () => (await zones()).length === 5);
    assert.deepEqual((await zones()).slice(3), ["overlay-hold true", "overlay-hold false"]);
  });

  it("docks the pill at the left edge, upright, with the coaching to its right and within the window", async () => {
    const view = await overlayPage({ slot: "left" });
    const long = "a phrasing so long that it would run far past the window's right edge if nothing held it in";
    await send(
      view,
      (f, long) => ({
        ...f.scenes.recording(),
        session: f.sessionFixture({ heard: "so the plan is", callouts: [f.calloutFixture("upgrade", { text: "brief", detail: long, suggestion: "brief" })] }),
      }),
      long,
    );
    await view.browser.waitUntil(() => view.run(() => document.querySelector(".ov-content") !== null));
    const layout = await view.run(() => {
      const box = (selector) => document.querySelector(selector).getBoundingClientRect().toJSON();
      const bar = box(".ov-bar");
      return { pill: box(".ov-level-pill"), content: box(".ov-content"), chip: box(".ov-wide-chip"), add: box(".ov-add"), barWide: bar.width > bar.height };
    });
    // The long phrasing is cut short: the chip and its add button stay inside the window's padding.
    assert.ok(layout.chip.right <= 520 - 8 && layout.add.right <= layout.chip.right, JSON.stringify(layout.chip));
    assert.equal(layout.pill.left, 28);
    assert.equal(layout.pill.width, 32);
    assert.equal(layout.pill.top + layout.pill.height / 2, 170);
    assert.ok(layout.pill.height > layout.pill.width);
    assert.equal(layout.barWide, true);
    assert.equal(layout.content.left, layout.pill.right + 8);
    assert.deepEqual(
      (await view.run((h) => h.shell.callsOf("overlay_place"))).map((c) => c.args.slot),
      ["left"],
    );
  });
});

describe("overlay pictures", () => {
  it("docks the recording pill at each edge", async () => {
    const view = await rig.open("overlay-slots");
    await view.matchesBaseline("overlay-slots");
  });

  it("draws every phase, light and dark, with the waking pill 10 s in", async () => {
    for (const name of ["overlay-states", "overlay-states-dark"]) {
      const view = await rig.open(name, { params: { clock: "manual" } });
      await advance(view, 10_000);
      const fill = await view.run(() => parseFloat(document.querySelector(".ov-waking-fill").style.width));
      assert.ok(Math.abs(fill - 40.92) < 0.1, String(fill));
      await view.matchesBaseline(name);
    }
  });

  it("draws the coaching elements once they have settled", async () => {
    const view = await rig.open("overlay-coaching", { params: { clock: "manual" } });
    await view.browser.waitUntil(() =>
      view.run(() => document.querySelector(".ov-streak .ov-count").textContent === "12" && document.querySelector("[data-dots]").dataset.dots === "1 1 0.3 0.3 0.3"),
    );
    await view.matchesBaseline("overlay-coaching");
  });
});
