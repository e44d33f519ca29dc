// The notification-area icon and menu as the main window's page rebuilds them: images from RGBA pixels, menus
// built by the page replacing the start-up one, their items acting, through a real tray host (trayer).
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { setTimeout as sleep } from "node:timers/promises";
import { after, before, describe, it } from "node:test";
import { invoke, programEnv, makeHome, recordNativeMessages, seenMessages, startProgram, switchToLabel, waitForPage } from "./lib/program.js";

const xgrab = process.env.QUILLO_XGRAB;

/** Top-level windows of the display as xwininfo lists them. */
function windows() {
  let tree;
  for (let attempt = 1; !tree; attempt++) {
    try {
      tree = execFileSync("xwininfo", ["-root", "-tree"], { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
    } catch (error) {
      if (attempt === 5) throw error; // a window went away during the walk
    }
  }
  const found = [];
  for (const line of tree.split("\n")) {
    const m = line.match(/^\s*(0x[0-9a-f]+) "([^"]*)": \("([^"]*)" "([^"]*)"\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s+\+(-?\d+)\+(-?\d+)/);
    if (m) found.push({ id: m[1], name: m[2], cls: [m[3], m[4]], w: +m[5], h: +m[6], x: +m[9], y: +m[10] });
  }
  return found;
}

const mapState = (id) => execFileSync("xwininfo", ["-id", id], { encoding: "utf8" }).match(/Map State: (\w+)/)[1];

async function until(predicate, what, timeoutMs = 8000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    const value = await predicate();
    if (value) return value;
    await sleep(50);
  }
  throw new Error(`timed out waiting for ${what}`);
}

/** Share of the pixels of a screen rectangle (a binary PPM from the grab helper) that are close to `rgb`. */
function shareOf(rect, rgb) {
  const ppm = execFileSync(xgrab, [rect.x, rect.y, rect.w, rect.h].map(String));
  let at = 0;
  for (let fields = 0; fields < 4; ) {
    while (ppm[at] === 0x20 || ppm[at] === 0x0a) at++;
    while (ppm[at] !== 0x20 && ppm[at] !== 0x0a) at++;
    fields++;
  }
  const pixels = ppm.subarray(at + 1);
  let close = 0;
  for (let i = 0; i < pixels.length; i += 3)
    if (Math.abs(pixels[i] - rgb[0]) + Math.abs(pixels[i + 1] - rgb[1]) + Math.abs(pixels[i + 2] - rgb[2]) < 60) close++;
  return close / (pixels.length / 3);
}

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
  before(async () => {
    const home = makeHome();
    tray = spawn("trayer", ["--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32"], {
      env: programEnv(home),
      stdio: "ignore",
    });
    program = await startProgram({ home });
    browser = program.browser;
    await switchToLabel(browser, "main");
    await waitForPage(browser);
    await recordNativeMessages(browser);
    assert.equal((await invoke(browser, "plugin:event|listen", { event: "menu-activated" })).ok, true);
    // The tray docks the icon first and sizes it to its image a moment later, on a busy machine.
    icon = await until(
      () => windows().find((w) => w.name === "Quillo" && w.cls[1] === "quillo" && w.w > 1 && w.h > 1),
      "the tray icon",
      15000,
    );
  });
  after(async () => {
    await program?.stop();
    tray?.kill("SIGTERM");
  });

  const call = async (command, args, options) => {
    const answer = await invoke(browser, command, args, options);
    assert.equal(answer.ok, true, `${command}: ${JSON.stringify(answer.value)}`);
    return answer.value;
  };
  const newImage = (rgba) =>
    call("plugin:image|new", {}, { raw: rgba, headers: { "x-image-width": "36", "x-image-height": "36" } });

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
      await until(() => shareOf(icon, rgb) > 0.3 && shareOf(icon, other) < 0.02, `the icon drawn in ${rgb}`);
    }
    // Closed images leave the icon as it is; the start-up image comes back on request.
    await call("plugin:resources|close", { rid: red });
    await call("plugin:resources|close", { rid: green });
    assert.equal((await invoke(browser, "plugin:image|size", { rid: red })).ok, false);
    await call("plugin:tray|set_icon", { id: "quillo", icon: null });
    await until(() => shareOf(icon, RED) < 0.02, "the start-up image back");

    for (const [headers, raw, reason] of [
      [{ "x-image-width": "36", "x-image-height": "36" }, [1, 2, 3], /takes 5184 bytes of RGBA, found 3/],
      [{ "x-image-width": "0", "x-image-height": "1" }, [], /width must be 1 to 4096/],
    ]) {
      const answer = await invoke(browser, "plugin:image|new", {}, { raw, headers });
      assert.equal(answer.ok, false);
      assert.match(answer.value, reason);
    }
  });

  // Opens the icon's menu and picks the `n`th item that can be chosen (keyboard order skips disabled items and
  // separators), or closes it again for 0. Answers the menu window's height.
  const choose = async (n) => {
    const known = new Set(windows().map((w) => w.id));
    execFileSync("xdotool", ["mousemove", String(icon.x + Math.floor(icon.w / 2)), String(icon.y + Math.floor(icon.h / 2)), "click", "1"]);
    const menu = await until(
      () =>
        windows().find((w) => !known.has(w.id) && w.name === "quillo" && w.h > 20) ??
        windows().find((w) => w.name === "quillo" && w.h > 20 && mapState(w.id) === "IsViewable"),
      "the tray menu",
    );
    await sleep(200); // the menu takes the keyboard once shown
    execFileSync("xdotool", ["key", ...(n === 0 ? ["Escape"] : [...Array(n).fill("Down"), "Return"])]);
    await until(() => mapState(menu.id) !== "IsViewable", "the menu closed");
    return menu.h;
  };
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
    await until(async () => (await menuEvents()).includes("act"), "the page told of Act");
    await choose(1);
    await until(async () => (await menuEvents()).includes("enabled"), "the page told of Enabled");
    assert.equal(await call("plugin:menu|is_checked", { rid: first, id: "enabled" }), false, "the check flips when chosen");
    await call("plugin:menu|set_checked", { rid: first, id: "enabled", checked: true });
    assert.equal(await call("plugin:menu|is_checked", { rid: first, id: "enabled" }), true);

    // "Open Quillo" has no action of the page: the native handler shows main.
    await call("plugin:window|hide");
    await choose(4);
    await until(async () => (await invoke(browser, "plugin:window|is_visible")).value === true, "main shown by the menu");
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
    await until(async () => (await menuEvents()).includes("second-item"), "the released menu still acts");

    const third = await menu("third");
    await call("plugin:tray|set_menu", { id: "quillo", menu: third });
    await choose(1);
    await until(async () => (await menuEvents()).includes("third-item"), "the new menu acts");
    assert.equal((await menuEvents()).filter((id) => id === "second-item").length, 1);

    const refused = await invoke(browser, "plugin:menu|new", { items: [{ kind: "item", id: "a", text: "A", accelerator: "Hyper+Q" }] });
    assert.equal(refused.ok, false);
    assert.match(refused.value, /^invalid argument `items` of command plugin:menu\|new: invalid accelerator Hyper\+Q$/);
  });
});
