// The front-end core in the real program: each window's view from the embedded assets, settings shared by
// the windows and kept across restarts, and the typed bridge against the native side.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { after, before, describe, it } from "node:test";
import {
  binary,
  invoke,
  makeHome,
  recordNativeMessages,
  startProgram,
  switchToLabel,
  waitForPage,
} from "./lib/program.js";
import {
  callBridge,
  heardThroughBridge,
  listenThroughBridge,
  pageState,
  recordedFrames,
  shownAttribute,
  startRecordingThroughBridge,
  waitForAttribute,
  writeToneWav,
} from "./lib/webcore.js";
import { grabScreen, screenSize, shaped, until, windowInfo, windowTitled } from "./lib/overlay.js";

// The page the build embedded into the program (the build folder holds the front end it was made from).
const builtIndex = readFileSync(join(dirname(binary), "dist", "index.html"), "utf8");
const transparent = ["rgba(0, 0, 0, 0)", "rgba(0, 0, 0, 0)"];

const pointAt = (x, y) => execFileSync("xdotool", ["mousemove", String(x), String(y)]);

async function expectEmbeddedView(browser, label, viewModule) {
  await switchToLabel(browser, label);
  await waitForPage(browser);
  await browser.waitUntil(async () => (await pageState(browser)).rendered, { timeout: 5000 });
  const state = await pageState(browser);
  assert.equal(state.url, "quillo-app://localhost/index.html", label);
  assert.match(state.entry, /^quillo-app:\/\/localhost\/assets\/index-[\w-]+\.js$/, label);
  const served = await browser.executeAsync((done) =>
    fetch("/index.html").then((response) => response.text().then(done), (error) => done(String(error))),
  );
  assert.equal(served, builtIndex, `${label} is served the built page`);
  assert.deepEqual(state.preloadedViews, [viewModule], label);
  assert.equal(state.overlayClass, label !== "main", label);
  if (label !== "main") assert.deepEqual(state.backgrounds, transparent, label);
}

describe("front-end core", () => {
  let program;
  let browser;
  // A test build takes a test's own backend and sign-in addresses, on this machine only.
  const services = { QUILLO_TEST_BACKEND_URL: "http://127.0.0.1:40123", QUILLO_TEST_AUTH_URL: "http://auth.example:40124" };
  before(async () => {
    program = await startProgram({ env: services });
    browser = program.browser;
  });
  after(async () => program?.stop());

  it("loads the main and overlay views from the embedded assets, by window label", async () => {
    await expectEmbeddedView(browser, "main", "App");
    await expectEmbeddedView(browser, "overlay", "Overlay");
    // Wherever the overlay paints nothing the screen must look as it did before it showed. (Read off the
    // display: a page picture of the overlay can wait for ever now that it paints in software.)
    const overlay = await until(() => windowTitled("Quillo overlay"), "the overlay window");
    // The part of the window on the screen (docked at an edge, it may reach past it).
    const window = windowInfo(overlay.id);
    const screen = screenSize();
    const [left, top] = [Math.max(window.x, 0), Math.max(window.y, 0)];
    const area = { x: left, y: top, width: Math.min(window.x + window.width, screen.width) - left };
    area.height = Math.min(window.y + window.height, screen.height) - top;
    const sameShare = (a, b) => {
      let same = 0;
      for (let y = top; y < top + area.height; y++)
        for (let x = left; x < left + area.width; x++) if (a.at(x, y) === b.at(x, y)) same++;
      return same / (area.width * area.height);
    };
    // What lies below, once it has stopped changing (the main window may still be painting).
    let before = grabScreen(area);
    await until(async () => {
      await new Promise((resolve) => setTimeout(resolve, 200));
      const again = grabScreen(area);
      const settled = sameShare(before, again) > 0.99;
      before = again;
      return settled;
    }, "the screen below the overlay settled", 10000);
    assert.equal((await invoke(browser, "plugin:window|show")).ok, true);
    try {
      await until(() => windowInfo(overlay.id).mapped, "the overlay shown");
      await browser.executeAsync((done) => requestAnimationFrame(() => requestAnimationFrame(() => done())));
      const share = sameShare(before, grabScreen(area));
      assert.ok(share > 0.5, `only ${Math.round(share * 100)}% of the overlay is see-through`);
    } finally {
      await invoke(browser, "plugin:window|hide");
    }
  });

  it("builds the guides on a drag; they show the edge native code names, typed", async () => {
    await switchToLabel(browser, "main");
    pointAt(640, 4);
    assert.deepEqual(await callBridge(browser, "overlayDrag"), { ok: true, value: null });
    try {
      await expectEmbeddedView(browser, "guides", "Guides");
      // The drag that built the window named its edge before the page listened: the next steps name it again.
      await browser.waitUntil(
        async () => {
          await invoke(browser, "overlay_drag");
          return (await shownAttribute(browser, "data-slot")) === "top";
        },
        { timeout: 5000, interval: 100, timeoutMsg: "the guides never showed the top edge" },
      );
      // See-through: the window shows only its four targets (overlay-paint.test.js looks at the screen).
      const guides = await until(() => windowTitled("Quillo guides"), "the guides window");
      assert.ok(shaped(guides.id), "the guides are not cut to their targets");
      pointAt(4, 400);
      assert.equal((await invoke(browser, "overlay_drag")).ok, true);
      await waitForAttribute(browser, "data-slot", "left");
    } finally {
      await switchToLabel(browser, "main");
      const drop = await callBridge(browser, "overlayDrop");
      assert.deepEqual(drop, { ok: true, value: "left" });
    }
    // The drop clears the highlight and hides the guides.
    await switchToLabel(browser, "guides");
    await waitForAttribute(browser, "data-slot", null);
    assert.equal((await invoke(browser, "plugin:window|is_visible")).value, false);
  });

  it("hands every page the test's loopback service address, and no other", async () => {
    for (const label of ["main", "overlay"]) {
      await switchToLabel(browser, label);
      const { dark, ...init } = await browser.execute(() => window.__QUILLO_INIT__);
      assert.equal(typeof dark, "boolean");
      assert.deepEqual(init, { label, backendUrl: services.QUILLO_TEST_BACKEND_URL });
    }
  });

  it("carries a settings change from one window to the other's views", async () => {
    // A window does not hear its own writes: each change is watched in the other window.
    const write = (value) =>
      browser.execute((value) => localStorage.setItem("settings", value), JSON.stringify(value));
    await switchToLabel(browser, "overlay");
    await write({ enabled: false, slot: "right" });
    await switchToLabel(browser, "main");
    await waitForAttribute(browser, "data-enabled", "false");
    await write({ enabled: false, slot: "top", soundStyle: "loud" });
    await switchToLabel(browser, "overlay");
    await waitForAttribute(browser, "data-slot", "top");
    // Read field by field: an unreadable field takes its default, the others keep their values.
    await write({ enabled: "no", slot: "left" });
    await switchToLabel(browser, "main");
    await waitForAttribute(browser, "data-enabled", "true");
  });

  it("answers through the bridge, checked", async () => {
    await switchToLabel(browser, "main");
    const sent = await callBridge(browser, "hotkeySent");
    assert.equal(sent.ok, true);
    assert.equal(sent.value, (await invoke(browser, "hotkey_sent")).value);
    assert.deepEqual(await callBridge(browser, "updateState"), {
      ok: true,
      value: (await invoke(browser, "update_state")).value,
    });
    for (const url of ["file:///etc/passwd", "javascript:alert(1)"]) {
      assert.deepEqual(await callBridge(browser, "openUrl", url), {
        ok: false,
        reason: "only web pages and emails open",
        name: null,
      });
    }
  });

  it("delivers the hot key's events from native code, typed, numbered as hotkeySent counts", async () => {
    await switchToLabel(browser, "main");
    await listenThroughBridge(browser, "onHotkey");
    assert.deepEqual(await callBridge(browser, "hotkeyStart"), { ok: true, value: true });
    assert.equal((await callBridge(browser, "hotkeyConfigure", "rightControl", true)).ok, true);
    const before = (await callBridge(browser, "hotkeySent")).value;
    // A payload of the wrong shape from elsewhere is dropped by the listener.
    await invoke(browser, "plugin:event|emit", { event: "hotkey", payload: { seq: 1, type: "sideways" } });
    execFileSync("xdotool", ["keydown", "Control_R"]);
    execFileSync("xdotool", ["keyup", "Control_R"]);
    await browser.waitUntil(async () => (await heardThroughBridge(browser, "onHotkey")).length >= 2, {
      timeout: 5000,
      timeoutMsg: "no hot key events",
    });
    const heard = await heardThroughBridge(browser, "onHotkey");
    assert.deepEqual(
      heard.map((event) => [event.seq, event.type]),
      [
        [before + 1, "down"],
        [before + 2, "up"],
      ],
    );
    assert.equal(typeof heard[1].held, "number");
    assert.equal((await callBridge(browser, "hotkeySent")).value, before + 2);
    await callBridge(browser, "hotkeyConfigure", "rightControl", false);
  });

  it("streams the recorder's frames through the bridge, decoded", async () => {
    await switchToLabel(browser, "main");
    const wav = join(program.home.tmp, "tone.wav");
    writeToneWav(wav, { seconds: 1, amplitude: 0.5 });
    assert.deepEqual(await startRecordingThroughBridge(browser), { ok: true, value: null });
    let stopped;
    try {
      execFileSync("paplay", ["--device=micsink", wav]);
    } finally {
      stopped = await callBridge(browser, "recorderStop");
    }
    assert.equal(stopped.ok, true);
    // Every sample the recorder counted arrives, whole frames in order.
    const total = async () => (await recordedFrames(browser)).reduce((sum, frame) => sum + frame.samples, 0);
    await browser.waitUntil(async () => (await total()) === stopped.value, {
      timeout: 5000,
      timeoutMsg: `frames do not add up to ${stopped.value} samples`,
    });
    // The tone's peak and level (about -9 dB for a sine at half scale) come through the little-endian reads.
    const frames = await recordedFrames(browser);
    const loud = frames.filter((frame) => frame.peak > 0.45);
    assert.ok(loud.length >= 10, `only ${loud.length} frames carry the tone`);
    for (const frame of frames) assert.ok(frame.peak < 0.55, `a sample of ${frame.peak}`);
    for (const frame of loud.slice(1, -1)) assert.ok(Math.abs(frame.level + 9) < 1.5, `level ${frame.level}`);
  });

  it("refuses JSON nested 100,000 deep at every entry, forwards what is allowed, and answers the next call", async () => {
    await switchToLabel(browser, "main");
    await recordNativeMessages(browser);
    const result = await browser.executeAsync((done) => {
      const nest = (depth, inner = "1") => "[".repeat(depth) + inner + "]".repeat(depth);
      const deep = nest(100000);
      const post = (command, body) =>
        window.__quilloIpc.invoke(command, body).then(
          (value) => ({ status: 200, value }),
          (value) => ({ status: 400, value }),
        );
      (async () => {
        const listened = await post("plugin:event|listen", JSON.stringify({ event: "deep-test" }));
        const refused = {
          emit: await post("plugin:event|emit", `{"event":"deep-test","payload":${deep}}`),
          emitTo: await post("plugin:event|emit_to", `{"target":"main","event":"deep-test","payload":${deep}}`),
          command: await post("account_save", `{"json":${deep}}`),
          objects: await post(
            "plugin:event|emit",
            `{"event":"deep-test","payload":${'{"a":'.repeat(100000)}1${"}".repeat(100000)}}`,
          ),
        };
        // The account text is the page's own business: stored and answered as it is.
        const accountText = nest(100000);
        const saved = await post("account_save", JSON.stringify({ json: accountText }));
        const loaded = await post("account_load", "{}");
        await post("account_save", JSON.stringify({ json: null }));
        const allowed = await post("plugin:event|emit", `{"event":"deep-test","payload":${nest(500, '"deepest"')}}`);
        done({ listened: listened.status, refused, saved: saved.status, loadedSame: loaded.value === accountText, allowed });
      })().catch((error) => done({ error: String(error) }));
    });
    assert.equal(result.error, undefined);
    assert.equal(result.listened, 200);
    for (const [entry, answer] of Object.entries(result.refused)) {
      assert.equal(answer.status, 400, entry);
      assert.match(answer.value, /^invalid argument `arguments` of command .+: nested deeper than 512 levels$/, entry);
    }
    assert.equal(result.saved, 200);
    assert.equal(result.loadedSame, true);
    assert.deepEqual(result.allowed, { status: 200, value: null });
    // Only the allowed payload reached the page, whole.
    const heard = () =>
      browser.execute(() =>
        (window.__seen ?? [])
          .filter((message) => message.event === "deep-test")
          .map(({ payload }) => {
            let depth = 0;
            while (Array.isArray(payload)) [payload, depth] = [payload[0], depth + 1];
            return [depth, payload];
          }),
      );
    await browser.waitUntil(async () => (await heard()).length > 0, { timeout: 5000 });
    assert.deepEqual(await heard(), [[500, "deepest"]]);
  });
});

describe("web storage across a restart", () => {
  const home = makeHome();

  it("keeps the settings and the device id in the same data folders", async () => {
    let program = await startProgram({ home });
    try {
      await switchToLabel(program.browser, "main");
      await waitForPage(program.browser);
      await switchToLabel(program.browser, "overlay");
      await program.browser.execute(() => {
        localStorage.setItem("settings", JSON.stringify({ enabled: false, slot: "left" }));
        localStorage.setItem("device", "0f1e2d3c-4b5a-4968-8776-655443322110");
      });
      await switchToLabel(program.browser, "main");
      await waitForAttribute(program.browser, "data-enabled", "false");
    } finally {
      await program.stop();
    }
    program = await startProgram({ home });
    try {
      const browser = program.browser;
      await switchToLabel(browser, "main");
      await waitForPage(browser);
      await waitForAttribute(browser, "data-enabled", "false");
      assert.equal(await browser.execute(() => localStorage.getItem("device")), "0f1e2d3c-4b5a-4968-8776-655443322110");
      await switchToLabel(browser, "overlay");
      await waitForAttribute(browser, "data-slot", "left");
    } finally {
      await program.stop();
    }
  });
});
