// The shell: start-up, the windows and their labels, the IPC bridge from every window, events.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import {
  invoke,
  makeHome,
  recordNativeMessages,
  seenMessages,
  startProgram,
  switchToLabel,
  waitForPage,
} from "./lib/program.js";

describe("shell", () => {
  let program;
  let browser;
  before(async () => {
    program = await startProgram();
    browser = program.browser;
  });
  after(async () => program?.stop());

  it("shows the front end in main, titled Quillo, with its label injected", async () => {
    await switchToLabel(browser, "main");
    await waitForPage(browser);
    assert.equal(await browser.getTitle(), "Quillo");
    const url = await browser.getUrl();
    assert.match(url, /^quillo-app:\/\/localhost\/index\.html$/);
    // React renders after the document is complete: wait for its first render.
    await browser.waitUntil(() => browser.execute(() => document.getElementById("root")?.childElementCount > 0), {
      timeout: 10000,
      interval: 50,
    });
    const size = await invoke(browser, "plugin:window|inner_size");
    assert.deepEqual(size.value, { width: 1060, height: 720 });
  });

  it("builds the overlay hidden, with its own label", async () => {
    await switchToLabel(browser, "overlay");
    await waitForPage(browser);
    const visible = await invoke(browser, "plugin:window|is_visible");
    assert.deepEqual(visible, { ok: true, status: 200, value: false });
  });

  for (const label of ["main", "overlay"]) {
    describe(`commands from ${label}`, () => {
      before(async () => {
        await switchToLabel(browser, label);
        await waitForPage(browser);
      });

      it("answers a program command", async () => {
        const first = await invoke(browser, "hotkey_sent");
        assert.equal(first.ok, true);
        assert.equal(typeof first.value, "number");
        const second = await invoke(browser, "hotkey_sent");
        assert.equal(second.value, first.value);
        assert.deepEqual(await invoke(browser, "set_launch_at_login", { on: true, extra: 1 }), {
          ok: true,
          status: 200,
          value: false,
        });
        const icon = await invoke(browser, "app_icon", { bundleId: "x" });
        assert.deepEqual(icon.value, { bytes: [] });
      });

      it("answers not-found for unknown and over-long names", async () => {
        for (const name of ["no_such_command", "x".repeat(34), "SHOW_MAIN", "show_main "]) {
          const answer = await invoke(browser, name);
          assert.equal(answer.ok, false, name);
          assert.match(answer.value, /not found/, name);
        }
      });

      it("answers invalid-argument for a missing or ill-typed argument", async () => {
        for (const args of [{}, { on: "true" }]) {
          const answer = await invoke(browser, "set_launch_at_login", args);
          assert.equal(answer.ok, false);
          assert.match(answer.value, /`on`.*set_launch_at_login/);
        }
      });

      it("hands a raw body and its headers to native code", async () => {
        // With a raw body there are no named arguments: the argument reader says so.
        const answer = await invoke(browser, "app_icon", {}, { raw: [0, 1, 255], headers: { id: "abc" } });
        assert.equal(answer.ok, false);
        assert.match(answer.value, /raw body/);
      });

      it("refuses built-in commands the access table does not grant", async () => {
        const answer = await invoke(browser, "plugin:updater|check");
        assert.equal(answer.ok, false);
        assert.match(answer.value, /not allowed/);
      });

      it("answers the app's identity", async () => {
        assert.equal((await invoke(browser, "plugin:app|version")).value, "82.0.0");
        assert.equal((await invoke(browser, "plugin:app|name")).value, "Quillo");
      });
    });
  }

  it("offers the way to native code to the program's own top frame only", async () => {
    await switchToLabel(browser, "main");
    const frames = await browser.executeAsync((done) => {
      // Each frame reports what it finds: its own bridge, and its parent's.
      const probe = (name) =>
        URL.createObjectURL(
          new Blob(
            [
              `<script>
                let parentIpc;
                try { parentIpc = typeof parent.__quilloIpc; } catch (error) { parentIpc = error.name; }
                parent.postMessage({ name: "${name}", own: typeof window.__quilloIpc, parentIpc }, "*");
              <\/script>`,
            ],
            { type: "text/html" },
          ),
        );
      const heard = {};
      const made = [];
      addEventListener("message", function listener(event) {
        heard[event.data.name] = { own: event.data.own, parentIpc: event.data.parentIpc };
        if (Object.keys(heard).length < 2) return;
        removeEventListener("message", listener);
        for (const frame of made) frame.remove();
        done(heard);
      });
      // A sandboxed frame has an origin of its own: a foreign page inside the program's window.
      for (const [name, sandbox] of [["foreign", "allow-scripts"], ["same-origin", null]]) {
        const frame = document.createElement("iframe");
        if (sandbox) frame.setAttribute("sandbox", sandbox);
        frame.src = probe(name);
        document.body.append(frame);
        made.push(frame);
      }
    });
    assert.deepEqual(frames, {
      foreign: { own: "undefined", parentIpc: "SecurityError" },
      "same-origin": { own: "undefined", parentIpc: "object" },
    });
    assert.equal(await browser.execute(() => typeof window.__quilloIpc.invoke), "function");
  });

  it("carries events between windows both ways", async () => {
    const ping = async (from, to, payload) => {
      await switchToLabel(browser, to);
      await recordNativeMessages(browser);
      assert.equal((await invoke(browser, "plugin:event|listen", { event: "e2e-ping" })).ok, true);
      await switchToLabel(browser, from);
      assert.equal((await invoke(browser, "plugin:event|emit_to", { target: to, event: "e2e-ping", payload })).ok, true);
      await switchToLabel(browser, to);
      await browser.waitUntil(async () => (await seenMessages(browser)).some((m) => m.event === "e2e-ping"), {
        timeout: 5000,
      });
      const seen = (await seenMessages(browser)).filter((m) => m.event === "e2e-ping");
      assert.deepEqual(seen.at(-1).payload, payload);
      assert.equal((await invoke(browser, "plugin:event|unlisten", { event: "e2e-ping" })).ok, true);
    };
    await ping("main", "overlay", { n: 1, text: "to the overlay" });
    await ping("overlay", "main", [2, "back to main"]);
  });

  it("hands a burst of events over in emit order, each on its own turn", async () => {
    await switchToLabel(browser, "main");
    const result = await browser.executeAsync((done) => {
      const count = 50;
      const order = [];
      const original = window.__quilloDispatch;
      window.__quilloDispatch = (message) => {
        if (message.kind !== "event" || message.event !== "e2e-burst") return original?.(message);
        order.push(message.payload);
        // What one message starts runs before the next message arrives.
        queueMicrotask(() => order.push(`after ${message.payload}`));
        if (message.payload === count - 1)
          setTimeout(() => {
            window.__quilloDispatch = original;
            done(order);
          }, 0);
      };
      (async () => {
        await window.__quilloIpc.invoke("plugin:event|listen", JSON.stringify({ event: "e2e-burst" }));
        // Not awaited one by one: the emits meet the shell together.
        const emits = [];
        for (let n = 0; n < count; n++)
          emits.push(
            window.__quilloIpc.invoke("plugin:event|emit_to", JSON.stringify({ target: "main", event: "e2e-burst", payload: n })),
          );
        await Promise.all(emits);
      })().catch((error) => done(String(error)));
    });
    assert.deepEqual(
      result,
      Array.from({ length: 50 }, (_, n) => [n, `after ${n}`]).flat(),
    );
    assert.equal((await invoke(browser, "plugin:event|unlisten", { event: "e2e-burst" })).ok, true);
  });

  it("delivers emit to every listening window and nowhere else", async () => {
    await switchToLabel(browser, "overlay");
    await recordNativeMessages(browser);
    await browser.execute(() => (window.__seen.length = 0));
    await switchToLabel(browser, "main");
    await recordNativeMessages(browser);
    await browser.execute(() => (window.__seen.length = 0));
    await invoke(browser, "plugin:event|listen", { event: "e2e-all" });
    await invoke(browser, "plugin:event|emit", { event: "e2e-all", payload: "hello" });
    await browser.waitUntil(async () => (await seenMessages(browser)).length > 0, { timeout: 5000 });
    assert.deepEqual(
      (await seenMessages(browser)).map((m) => [m.kind, m.event, m.payload]),
      [["event", "e2e-all", "hello"]],
    );
    await switchToLabel(browser, "overlay");
    assert.deepEqual(await seenMessages(browser), []);  // the overlay does not listen
    const bad = await invoke(browser, "plugin:event|emit", { event: "bad name!", payload: null });
    assert.equal(bad.ok, false);
  });

  it("lets clicks pass through the shown overlay to the window below, and never focuses it", async () => {
    const countClicks = () =>
      browser.execute(() => {
        window.__clicks = 0;
        window.addEventListener("mousedown", () => window.__clicks++, true);
      });
    await switchToLabel(browser, "main");
    await countClicks();
    await switchToLabel(browser, "overlay");
    await countClicks();
    assert.equal((await invoke(browser, "plugin:window|show")).ok, true);
    assert.equal((await invoke(browser, "plugin:window|is_visible")).value, true);
    const origin = (await invoke(browser, "plugin:window|outer_position")).value;
    // A point inside the overlay, which lies over "main".
    execFileSync("xdotool", ["mousemove", String(origin.x + 100), String(origin.y + 100), "click", "1"]);
    await switchToLabel(browser, "main");
    await browser.waitUntil(() => browser.execute(() => window.__clicks === 1), { timeout: 5000 });
    await switchToLabel(browser, "overlay");
    assert.equal(await browser.execute(() => window.__clicks), 0);
    assert.equal((await invoke(browser, "plugin:window|is_focused")).value, false);
    assert.equal((await invoke(browser, "plugin:window|hide")).ok, true);
  });

  it("keeps full-rate timers in a hidden main window", async () => {
    await switchToLabel(browser, "main");
    assert.equal((await invoke(browser, "plugin:window|hide")).ok, true);
    const result = await browser.executeAsync((done) => {
      let ticks = 0;
      const timer = setInterval(() => ticks++, 50);
      setTimeout(async () => {
        clearInterval(timer);
        const visible = await window.__quilloIpc.invoke("plugin:window|is_visible", "{}");
        done({ ticks, visible });
      }, 3000);
    });
    assert.equal(result.visible, false);
    assert.ok(result.ticks >= 50, `only ${result.ticks} ticks in 3 s`);
    assert.equal((await invoke(browser, "plugin:window|show")).ok, true);
  });
});

describe("window theme", () => {
  /** What the page of window `label` sees, and what plugin:window|theme answers for it. */
  async function appearance(browser, label) {
    await switchToLabel(browser, label);
    await waitForPage(browser);
    const page = await browser.execute(() => ({
      light: matchMedia("(prefers-color-scheme: light)").matches,
      scheme: getComputedStyle(document.documentElement).colorScheme,
    }));
    return { ...page, theme: (await invoke(browser, "plugin:window|theme")).value };
  }

  it("keeps main light under a dark desktop; the overlay follows the desktop", async () => {
    const home = makeHome();
    mkdirSync(join(home.config, "gtk-3.0"), { recursive: true });
    writeFileSync(join(home.config, "gtk-3.0", "settings.ini"), "[Settings]\ngtk-application-prefer-dark-theme=1\n");
    const program = await startProgram({ home, env: { GTK_THEME: "Adwaita:dark" } });
    try {
      const main = await appearance(program.browser, "main");
      assert.deepEqual([main.light, main.theme], [true, "light"]);
      const overlay = await appearance(program.browser, "overlay");
      assert.deepEqual([overlay.scheme, overlay.theme], ["dark", "dark"]);
    } finally {
      await program.stop();
    }
  });

  it("answers light for every window under a light desktop", async () => {
    const program = await startProgram();
    try {
      const main = await appearance(program.browser, "main");
      assert.deepEqual([main.light, main.theme], [true, "light"]);
      const overlay = await appearance(program.browser, "overlay");
      assert.deepEqual([overlay.light, overlay.theme], [true, "light"]);
    } finally {
      await program.stop();
    }
  });
});
