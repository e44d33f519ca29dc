// The notification-area icon and menu as the main window's page rebuilds them: images from RGBA pixels, menus
// built by the page replacing the start-up one, their items acting, through a real tray host (trayer).
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { startBackend } from "./lib/backend.js";
import { dictationView, seedAccount, serviceEnv } from "./lib/dictation.js";
import { until } from "./lib/overlay.js";
import { invoke, makeHome, recordNativeMessages, seenMessages, startProgram, switchToLabel, waitForPage } from "./lib/program.js";
import { chooseFromTrayMenu, shareOfColour, startTrayHost, trayIcon } from "./lib/tray.js";

/** A 36 × 36 RGBA picture: a disc of `rgb` on a transparent ground. */
function disc(rgb) {
  const bytes = [];
  for (let y = 0; y < 36; y++)
    for (let x = 0; x < 36; x++) {
      const inside = (x - 17.5) ** 2 + (y - 17.5) ** 2 <= 17 ** 2;
      bytes.push(...rgb, inside ? 255 : 0);
    }
  return bytes;
}

const RED = [220, 20, 20];
const GREEN = [20, 180, 40];

describe("notification-area icon and menu from the page", () => {
  let program;
  let browser;
  let tray;
  let icon;
  let backend;
  before(async () => {
    const home = makeHome();
    tray = startTrayHost(home, 32);
    // Signed in to a backend, so the page's own menu, which shows the dictation's status, settles.
    backend = await startBackend({ recognizer: "silent" });
    await seedAccount(home, backend);
    program = await startProgram({ home, env: serviceEnv(backend) });
    browser = program.browser;
    await switchToLabel(browser, "main");
    await waitForPage(browser);
    await recordNativeMessages(browser);
    assert.equal((await invoke(browser, "plugin:event|listen", { event: "menu-activated" })).ok, true);
    icon = await trayIcon();
    // The main window's own menu goes up once its page has started (it changes only with the dictation,
    // which stays put here); then the start-up menu is put back so these cases start from it.
    await until(async () => /^Hold /.test((await dictationView(browser))?.text ?? ""), "ready to dictate", 15000);
    await until(async () => {
      for (let rid = 1; rid <= 50; rid++) {
        const items = await invoke(browser, "plugin:menu|items", { rid });
        if (items.ok && /^Hold /.test(items.value[0]?.text ?? "") && items.value.some((item) => item.items?.length > 1)) return true;
      }
      return false;
    }, "the page's own menu", 15000);
    await sleep(1000); // it is set on the icon right after it is built
    assert.equal((await invoke(browser, "plugin:tray|set_menu", { id: "quillo", menu: null })).ok, true);
  });
  after(async () => {
    await program?.stop();
    tray?.kill("SIGTERM");
    await backend?.stop();
  });

  const call = async (command, args, options) => {
    const answer = await invoke(browser, command, args, options);
    assert.equal(answer.ok, true, `${command}: ${JSON.stringify(answer.value)}`);
    return answer.value;
  };
  const newImage = (rgba) =>
    call("plugin:image|new", {}, { raw: rgba, headers: { "x-image-width": "36", "x-image-height": "36" } });

  it("docks beside a tray host without a GTK assertion on standard error", () => {
    assert.doesNotMatch(program.log(), /-CRITICAL \*\*/);
  });

  it("shows the images the page draws, each change in turn", async () => {
    assert.equal(await call("plugin:tray|get_by_id", { id: "quillo" }), "quillo");
    assert.equal(await call("plugin:tray|get_by_id", { id: "other" }), null);
    const red = await newImage(disc(RED));
    const green = await newImage(disc(GREEN));
    assert.deepEqual(await call("plugin:image|size", { rid: red }), { width: 36, height: 36 });
    assert.deepEqual((await call("plugin:image|rgba", { rid: green })).bytes, disc(GREEN));

    // Red, green, red again: the host reloads each time though the second red reuses a file name.
    for (const [rid, rgb, other] of [[red, RED, GREEN], [green, GREEN, RED], [red, RED, GREEN]]) {
      await call("plugin:tray|set_icon_with_as_template", { id: "quillo", icon: rid, asTemplate: true });
      await until(() => shareOfColour(icon, rgb) > 0.3 && shareOfColour(icon, other) < 0.02, `the icon drawn in ${rgb}`, 8000);
    }
    // Closed images leave the icon as it is; the start-up image comes back on request.
    await call("plugin:resources|close", { rid: red });
    await call("plugin:resources|close", { rid: green });
    assert.equal((await invoke(browser, "plugin:image|size", { rid: red })).ok, false);
    await call("plugin:tray|set_icon", { id: "quillo", icon: null });
    await until(() => shareOfColour(icon, RED) < 0.02, "the start-up image back", 8000);

    for (const [headers, raw, reason] of [
      [{ "x-image-width": "36", "x-image-height": "36" }, [1, 2, 3], /takes 5184 bytes of RGBA, found 3/],
      [{ "x-image-width": "0", "x-image-height": "1" }, [], /width must be 1 to 4096/],
    ]) {
      const answer = await invoke(browser, "plugin:image|new", {}, { raw, headers });
      assert.equal(answer.ok, false);
      assert.match(answer.value, reason);
    }
  });

  const choose = (n) => chooseFromTrayMenu(icon, n);
  const menuEvents = async () =>
    (await seenMessages(browser)).filter((m) => m.event === "menu-activated").map((m) => m.payload);

  it("replaces the start-up menu with the page's; its items act", async () => {
    const startupHeight = await choose(0);
    const items = [
      { kind: "item", id: "status", text: "Ready", enabled: false, accelerator: null },
      { kind: "check", id: "enabled", text: "Enabled", enabled: true, accelerator: null, checked: true },
      { kind: "separator" },
      { kind: "submenu", id: "native", text: "Native language", enabled: true, items: [
        { kind: "check", id: "native-en", text: "English", enabled: true, accelerator: null, checked: true },
      ] },
      { kind: "item", id: "act", text: "Act", enabled: true, accelerator: null },
      { kind: "item", id: "open", text: "Open Quillo", enabled: true, accelerator: null },
      { kind: "item", id: "settings", text: "Settings…", enabled: true, accelerator: "CmdOrCtrl+," },
      { kind: "separator" },
      { kind: "item", id: "quit", text: "Quit Quillo", enabled: true, accelerator: "CmdOrCtrl+Q" },
    ];
    const first = await call("plugin:menu|new", { items });
    assert.deepEqual(await call("plugin:menu|items", { rid: first }), items);
    await call("plugin:tray|set_menu", { id: "quillo", menu: first });

    // Items: Enabled (1), Native language (2), Act (3), Open (4), Settings (5), Quit (6).
    assert.ok((await choose(3)) > startupHeight * 2, "the page's menu is the one shown");
    await until(async () => (await menuEvents()).includes("act"), "the page told of Act", 8000);
    await choose(1);
    await until(async () => (await menuEvents()).includes("enabled"), "the page told of Enabled", 8000);
    assert.equal(await call("plugin:menu|is_checked", { rid: first, id: "enabled" }), false, "the check flips when chosen");
    await call("plugin:menu|set_checked", { rid: first, id: "enabled", checked: true });
    assert.equal(await call("plugin:menu|is_checked", { rid: first, id: "enabled" }), true);

    // "Open Quillo" has no action of the page: the native handler shows main.
    await call("plugin:window|hide");
    await choose(4);
    await until(async () => (await invoke(browser, "plugin:window|is_visible")).value === true, "main shown by the menu", 8000);
    assert.deepEqual(await menuEvents(), ["act", "enabled", "open"]);
  });

  it("keeps a menu it shows until the next one is set, whatever the page releases", async () => {
    const menu = (text) => call("plugin:menu|new", { items: [
      { kind: "item", id: `${text}-item`, text, enabled: true, accelerator: null },
      { kind: "item", id: "open", text: "Open Quillo", enabled: true, accelerator: null },
    ] });
    const second = await menu("second");
    await call("plugin:tray|set_menu", { id: "quillo", menu: second });
    // Released while shown: the icon's own hold keeps it working.
    await call("plugin:resources|close", { rid: second });
    assert.equal((await invoke(browser, "plugin:menu|items", { rid: second })).ok, false);
    await choose(1);
    await until(async () => (await menuEvents()).includes("second-item"), "the released menu still acts", 8000);

    const third = await menu("third");
    await call("plugin:tray|set_menu", { id: "quillo", menu: third });
    await choose(1);
    await until(async () => (await menuEvents()).includes("third-item"), "the new menu acts", 8000);
    assert.equal((await menuEvents()).filter((id) => id === "second-item").length, 1);

    const refused = await invoke(browser, "plugin:menu|new", { items: [{ kind: "item", id: "a", text: "A", accelerator: "Hyper+Q" }] });
    assert.equal(refused.ok, false);
    assert.match(refused.value, /^invalid argument `items` of command plugin:menu\|new: invalid accelerator Hyper\+Q$/);
  });
});
