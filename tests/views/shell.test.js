// The main window's shell in WebKitGTK over the fakes: which page opens, the sidebar and its rows, the window's
// keys and minimum sizes, requests from the overlay, settings over onboarding, and the tray icon and menu it
// builds through the shell.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { viewRig } from "./lib/harness.js";

const rig = viewRig();

const shownPage = (view) => view.run(() => document.querySelector("[data-library-page]")?.dataset.libraryPage ?? null);
const calls = (view, cmd) => view.run((h, cmd) => h.shell.callsOf(cmd).map((call) => call.args), cmd);
const sidebarRow = (browser, label) => browser.$(`//nav//button[.//span[normalize-space(.)="${label}"]]`);

/** The menu on the tray icon now, as the shell received it. */
function shownMenu(view) {
  return view.run((h) => {
    const shown = h.shell.callsOf("plugin:tray|set_menu").at(-1)?.args.menu;
    return h.shell.callsOf("plugin:menu|new").find((call) => call.rid === shown)?.args.items ?? [];
  });
}

async function waitForMenu(view, test, what) {
  let items;
  await view.browser.waitUntil(async () => test((items = await shownMenu(view))), { timeout: 5000, timeoutMsg: what });
  return items;
}

describe("main window shell", () => {
  it("draws the sidebar beside Home as its baseline", async () => {
    const view = await rig.open("app-root");
    await view.browser.waitUntil(() => view.run(() => !!document.querySelector(".q-sidebar-version")?.textContent));
    await view.matchesBaseline("main-window");
  });

  it("opens the page the address names, Home for anything else", async () => {
    for (const [page, expected] of [["insights", "insights"], ["nope", "home"], [null, "home"]]) {
      const view = await rig.open("app-root", { params: page ? { page } : {} });
      assert.equal(await shownPage(view), expected, `page=${page}`);
      assert.equal(await view.run(() => document.querySelector("[aria-current=page]")?.textContent), expected[0].toUpperCase() + expected.slice(1));
    }
  });

  it("moves between pages from the sidebar and shows every page's own screen", async () => {
    const view = await rig.open("app-root");
    const expected = {
      Insights: "insights",
      Snippets: "snippets",
      Notetaker: "notetaker",
      Vocabulary: "vocabulary",
      Pronunciation: "pronunciation",
      Dictionary: "dictionary",
      Settings: "settings",
      Home: "home",
    };
    for (const [label, page] of Object.entries(expected)) {
      await (await sidebarRow(view.browser, label)).click();
      await view.browser.waitUntil(async () => (await shownPage(view)) === page, { timeout: 2000, timeoutMsg: label });
      // A real screen, never an empty area.
      assert.ok(await view.run(() => !!document.querySelector("[data-library-page] .q-page, [data-library-page] .q-settings, [data-library-page] [data-coming-soon]")), `${label} shows its screen`);
    }
    // Every page opened is remembered for this account, once.
    const visited = await view.run(() => JSON.parse(localStorage.getItem("ui.visitedPages"))["ann@example.com"]);
    assert.deepEqual([...visited].sort(), Object.values(expected).sort());
  });

  it("hides and shows the sidebar with Ctrl+B and its button, setting the minimum width each time", async () => {
    const view = await rig.open("app-root");
    const { browser } = view;
    await browser.keys(["Control", "b"]);
    await browser.waitUntil(() => view.run(() => !document.querySelector(".q-sidebar")), { timeout: 2000 });
    assert.equal(await browser.$("button[aria-label='Show Sidebar']").getCSSProperty("left").then((p) => p.value), "78px");
    await browser.$("button[aria-label='Show Sidebar']").click();
    await browser.waitUntil(() => view.run(() => !!document.querySelector(".q-sidebar")), { timeout: 2000 });
    const sizes = (await calls(view, "plugin:window|set_min_size")).map((args) => args.value.width);
    assert.deepEqual(sizes.slice(-3), [860, 650, 860]);
    assert.equal(await view.run(() => localStorage.getItem("ui.sidebarHidden")), "false");
  });

  it("opens the settings with Ctrl+, and follows page and word requests from the overlay", async () => {
    const view = await rig.open("app-root");
    await view.browser.keys(["Control", ","]);
    await view.browser.waitUntil(async () => (await shownPage(view)) === "settings", { timeout: 2000 });
    await view.run((h) => localStorage.setItem("ui.settingsTab", JSON.stringify("developer")));
    await view.run((h) => h.dictation.set({ pageRequest: { page: "snippets", at: 1 } }));
    await view.browser.waitUntil(async () => (await shownPage(view)) === "snippets", { timeout: 2000 });
    await (await sidebarRow(view.browser, "Home")).click();
    // The same page asked again, later: it opens again.
    await view.run((h) => h.dictation.set({ pageRequest: { page: "snippets", at: 2 } }));
    await view.browser.waitUntil(async () => (await shownPage(view)) === "snippets", { timeout: 2000 });
    await view.run((h) => h.dictation.set({ pageRequest: { page: "settings", at: 3 } }));
    await view.browser.waitUntil(async () => (await shownPage(view)) === "settings", { timeout: 2000 });
    assert.equal(await view.run(() => localStorage.getItem("ui.settingsTab")), '"general"');
    await view.run((h) => h.dictation.set({ wordRequest: { id: "x", at: 4 } }));
    await view.browser.waitUntil(async () => (await shownPage(view)) === "vocabulary", { timeout: 2000 });
  });

  it("undoes a dismissed suggestion with Ctrl+Z, but not from inside the search field", async () => {
    const view = await rig.open("app-root");
    const { browser } = view;
    const row = await browser.$(`//div[@role="button"][.//button[@aria-label="Dismiss"]]`);
    await row.$("button[aria-label=Dismiss]").click();
    await browser.$("input[type=search]").click();
    await browser.keys(["Control", "z"]);
    const sends = async () => (await view.controllerCalls()).filter(([method]) => method === "send");
    assert.equal((await sends()).length, 0);
    await browser.execute(() => document.activeElement.blur());
    await browser.keys(["Control", "z"]);
    const sent = await sends();
    assert.equal(sent.length, 1);
    assert.deepEqual(Object.keys(sent[0][1][0]), ["restoreUpgrade"]);
  });

  it("wakes the dictation when the window gains focus", async () => {
    const view = await rig.open("app-root");
    await view.run(() => window.dispatchEvent(new FocusEvent("focus")));
    assert.ok((await view.controllerCalls()).some(([method]) => method === "wake"));
  });

  it("marks rows: Soon on the previews, new dots on unvisited pages, the due count on Vocabulary", async () => {
    const fresh = await rig.open("app-root", { params: { fresh: "1" } });
    const trailing = () =>
      fresh.run(() => Object.fromEntries([...document.querySelectorAll("[data-sidebar-page]")].map((row) => [row.dataset.sidebarPage, row.querySelector(".q-sidebar-trailing")?.textContent ?? null])));
    const dots = () => fresh.run(() => [...document.querySelectorAll("[data-new-dot]")].map((dot) => dot.closest("[data-sidebar-page]").dataset.sidebarPage));
    assert.deepEqual((await trailing()).notetaker, "Soon");
    assert.deepEqual((await trailing()).pronunciation, "Soon");
    const before = await dots();
    assert.ok(before.includes("insights"), `dots on ${before}`);
    await (await sidebarRow(fresh.browser, "Insights")).click();
    await fresh.browser.waitUntil(async () => !(await dots()).includes("insights"), { timeout: 2000, timeoutMsg: "the dot stays after a visit" });

    const due = await rig.open("app-root", { params: { due: "1" } });
    assert.equal(await due.run(() => document.querySelector("[data-sidebar-page=vocabulary] [data-due]")?.textContent), "2");
  });

  it("keeps the settings tabs clickable to their top edge, under the window's drag strip", async () => {
    const view = await rig.open("app-root", { params: { page: "settings" } });
    await view.browser.$(".q-settings-tab").waitForExist({ timeout: 3000 });
    // Every row of the tab strip that the drag strip reaches into belongs to the tabs, not to the strip.
    const rows = await view.run(() => {
      const tabs = document.querySelector(".q-settings-tabs");
      const box = tabs.getBoundingClientRect();
      const strip = document.querySelector(".q-drag-strip").getBoundingClientRect();
      const found = [];
      for (let y = Math.ceil(box.top); y < strip.bottom; y++) found.push(tabs.contains(document.elementFromPoint(box.left + box.width / 2, y)));
      return found;
    });
    assert.ok(rows.length > 0, "the strip reaches into the tabs");
    assert.deepEqual(rows, rows.map(() => true));
  });

  it("offers the downloaded update, help by mail and signing out at the sidebar's foot", async () => {
    const view = await rig.open("app-root");
    const { browser } = view;
    assert.equal(await view.run(() => document.querySelector(".q-sidebar-version").textContent), "Version 82 (development build)");
    await view.run((h) => h.shell.emit("update-ready", "82.1.0"));
    const restart = await sidebarRow(browser, "Restart to Update");
    await restart.waitForExist({ timeout: 2000 });
    assert.equal(await restart.getAttribute("title"), "Quillo restarts on version 82.1.0");
    await restart.click();
    assert.equal((await calls(view, "update_install")).length, 1);

    await (await sidebarRow(browser, "Help")).click();
    await browser.$("//button[@role='menuitem'][normalize-space(.)='Support']").click();
    assert.deepEqual(await calls(view, "open_url"), [{ url: "mailto:support@quillo.example" }]);

    await (await sidebarRow(browser, "Ann Example")).click();
    await browser.$("//button[@role='menuitem'][normalize-space(.)='Sign Out']").click();
    assert.ok(await view.run((h) => h.account.calls.some((call) => call.method === "signOut")));

    // An account whose name is empty goes by its e-mail.
    await view.run((h) =>
      h.account.set({ session: { accessToken: "a", refreshToken: "r", expiresAt: "2025-03-04T13:00:00Z", email: "ann@example.com", name: " " } }),
    );
    await (await sidebarRow(browser, "ann@example.com")).waitForExist({ timeout: 2000 });
  });

  it("shows the settings over onboarding with Ctrl+, and Close goes back to the same step", async () => {
    const view = await rig.open("app-root", { params: { signedOut: "1" } });
    const { browser } = view;
    await browser.waitUntil(() => view.run(() => document.querySelector("[data-screen]").dataset.screen === "onboarding"), { timeout: 3000 });
    const step = await view.run(() => document.querySelector("[data-step]")?.dataset.step);
    const widths = (await calls(view, "plugin:window|set_min_size")).map((args) => args.value.width);
    assert.equal(widths.at(-1), 600);
    await browser.keys(["Control", ","]);
    const close = await browser.$("button[aria-label=Close]");
    await close.waitForExist({ timeout: 2000 });
    // The settings' code may still be coming in.
    await browser.waitUntil(() => view.run(() => document.querySelector("[data-screen]")?.dataset.screen === "settings"), { timeout: 2000 });
    await close.click();
    await browser.waitUntil(() => view.run(() => document.querySelector("[data-step]")?.dataset.step ?? null).then((now) => now === step), { timeout: 2000 });

    // A page asked for while onboarding shows is not where the main window opens: it opens on Home.
    await view.run((h) => h.dictation.set({ pageRequest: { page: "snippets", at: 9 } }));
    await view.run((h) => {
      localStorage.setItem("ui.onboardedAccounts", JSON.stringify({ "ann@example.com": true }));
      h.account.set({ session: { accessToken: "a", refreshToken: "r", expiresAt: "2025-03-04T13:00:00Z", email: "ann@example.com", name: "Ann Example" } });
    });
    await browser.waitUntil(async () => (await shownPage(view)) !== null, { timeout: 3000, timeoutMsg: "the main layout after onboarding" });
    assert.equal(await shownPage(view), "home");
    assert.equal((await calls(view, "plugin:window|set_min_size")).at(-1).value.width, 860);
  });
});

describe("tray icon and menu", () => {
  it("builds the menu from the state and sets it on the icon, releasing the old one after", async () => {
    const view = await rig.open("app-root");
    const items = await waitForMenu(view, (items) => items.length === 9, "a menu of nine items");
    assert.deepEqual(
      items.map((item) => item.text ?? "-"),
      ["Hold Right Ctrl to dictate", "Enabled", "-", "Native language", "Learning language", "Open Quillo", "Settings…", "-", "Quit Quillo"],
    );
    assert.deepEqual([items[5].id, items[8].id, items[8].accelerator], ["open", "quit", "CmdOrCtrl+Q"]);
    assert.ok((await calls(view, "plugin:tray|set_menu")).every((args) => args.id === "quillo"));

    const menusBefore = (await calls(view, "plugin:menu|new")).length;
    await view.run((h) => h.dictation.set({ enabled: false }));
    await waitForMenu(view, (items) => items[1].checked === false, "Enabled unchecked");
    await view.browser.waitUntil(async () => (await calls(view, "plugin:tray|set_menu")).length > menusBefore - 0, { timeout: 2000 });
    // Every menu set on the icon was released only after a newer one was set.
    const order = await view.run((h) =>
      h.shell.calls.filter((c) => c.cmd === "plugin:tray|set_menu" || c.cmd === "plugin:resources|close").map((c) => [c.cmd, c.args.menu ?? c.args.rid]),
    );
    const set = [];
    for (const [cmd, rid] of order) {
      if (cmd === "plugin:tray|set_menu") set.push(rid);
      else if (set.includes(rid)) assert.ok(set.indexOf(rid) < set.length - 1, `menu ${rid} released while shown`);
    }
  });

  it("acts on its items: the checked language only rebuilds, Enabled switches, Settings… opens the settings", async () => {
    const view = await rig.open("app-root");
    const items = await waitForMenu(view, (items) => items.length === 9, "the menu");
    const natives = items[3].items;
    const checked = natives.find((item) => item.checked);
    const other = natives.find((item) => !item.checked && item.text !== "Choose");
    await view.run((h, id) => h.shell.emit("menu-activated", id), checked.id);
    // A menu built again, with the mark still on the same language.
    const fresh = await waitForMenu(view, (now) => now[3]?.items.find((item) => item.checked)?.id !== checked.id, "no rebuild");
    assert.equal(fresh[3].items.find((item) => item.checked).text, checked.text);
    assert.equal((await view.controllerCalls()).filter(([method]) => method === "updateSettings").length, 0);

    // Chosen one after the other from the menu on screen (a rebuild in between would replace it).
    const chosen = [fresh[3].items.find((item) => item.text === other.text).id, fresh[1].id, fresh[6].id];
    await view.run((h, ids) => ids.forEach((id) => h.shell.emit("menu-activated", id)), chosen);
    await view.browser.waitUntil(async () => (await shownPage(view)) === "settings", { timeout: 2000 });
    const made = (await view.controllerCalls()).filter(([method]) => method === "updateSettings" || method === "setEnabled");
    assert.equal(made.length, 2);
    assert.deepEqual(made[1], ["setEnabled", [false]]);
    assert.ok(made[0][1][0].nativeLanguage && made[0][1][0].nativeLanguage !== checked.text);
    assert.equal((await calls(view, "show_main")).length, 1);
  });

  it("gives the icon the image of each dictation state, as a template", async () => {
    const view = await rig.open("app-root");
    const icons = () => calls(view, "plugin:tray|set_icon_with_as_template");
    await view.browser.waitUntil(async () => (await icons()).length === 1, { timeout: 2000 });
    await view.run((h) => h.dictation.set({ phase: { type: "recording", handsFree: false } }));
    await view.browser.waitUntil(async () => (await icons()).length === 2, { timeout: 2000 });
    await view.run((h) => h.dictation.set({ phase: { type: "idle" } }));
    await view.browser.waitUntil(async () => (await icons()).length === 3, { timeout: 2000 });
    const set = await icons();
    assert.ok(set.every((args) => args.id === "quillo" && args.asTemplate === true));
    // "on" drawn once and used again; "recording" its own image.
    assert.equal(set[0].icon, set[2].icon);
    assert.notEqual(set[0].icon, set[1].icon);
    const images = await view.run((h) => h.shell.callsOf("plugin:image|new").map((c) => [c.headers["x-image-width"], c.headers["x-image-height"], c.body.length]));
    assert.deepEqual(images, [["36", "36", 36 * 36 * 4], ["36", "36", 36 * 36 * 4]]);
  });

  it("draws the three icons: bars, bars crossed out, bars cut out of a disc, outlined to read on any panel", async () => {
    const view = await rig.open("tray-icons");
    /** [luminance 0–255, alpha] of a pixel of an icon. */
    const pixel = (state, x, y) =>
      view.run(
        (h, state, x, y) => {
          const [r, g, b, a] = document.querySelector(`[data-tray-icon=${state}]`).getContext("2d").getImageData(x, y, 1, 1).data;
          return [Math.round((r + g + b) / 3), a];
        },
        state,
        x,
        y,
      );
    const black = async (...at) => {
      const [light, alpha] = await pixel(...at);
      return light < 40 && alpha > 200;
    };
    const white = async (...at) => {
      const [light, alpha] = await pixel(...at);
      return light > 215 && alpha > 200;
    };
    // The tallest bar of "on" at (15.5, 18), black, with white just beside it; clear between the bars' outlines.
    assert.ok(await black("on", 15, 18));
    assert.ok(await white("on", 18, 18));
    assert.equal((await pixel("on", 5, 3))[1], 0);
    // The disc of "recording" black where no bar is; its bars, cut out, show white on any panel.
    assert.ok(await black("recording", 4, 18));
    assert.ok(await white("recording", 16, 18));
    // The slash of "off" clear of the bars beside it.
    assert.ok(await black("off", 18, 18));
    assert.equal((await pixel("off", 0, 35))[1], 0);
    await view.matchesBaseline("tray-icons");
  });
});
