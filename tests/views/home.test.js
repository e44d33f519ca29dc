// The Home screen in WebKitGTK over the fake controller: its picture, search, paging, the jump to a day, copy,
// play and delete.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { viewRig } from "./lib/harness.js";

const rig = viewRig();

const calls = async (view, method) => (await view.controllerCalls()).filter(([m]) => m === method).map(([, args]) => args);

/** The entry row whose text contains `text`. */
const rowWith = (browser, text) => browser.$(`//div[@data-entry][contains(., "${text}")]`);

describe("home", () => {
  it("draws the greeting, the numbers, the suggestions and the day's entries as its baseline", async () => {
    const view = await rig.open("home");
    await view.browser.waitUntil(() => view.run(() => document.querySelector("[data-app-icon=site] img")?.complete === true));
    await view.matchesBaseline("home");
  });

  it("filters at once while typing, asks the server 250 ms after the last key, and asks for the newest at once when cleared", async () => {
    const view = await rig.open("home");
    const { browser } = view;
    const search = await browser.$("input[type=search]");
    await search.setValue("three");
    await browser.waitUntil(() => view.run(() => document.querySelector("mark")?.textContent === "three"), { timeout: 2000 });
    const texts = () => view.run(() => [...document.querySelectorAll("[data-entry]")].map((row) => row.textContent));
    assert.equal((await texts()).length, 1);
    assert.deepEqual(await view.run(() => [...document.querySelectorAll("mark")].map((mark) => mark.textContent)), ["three"]);
    // Greeting, numbers, suggestions and the day picker are gone while searching.
    assert.deepEqual(
      await view.run(() => [document.querySelector("h1").textContent, !!document.querySelector(".q-stats-button"), document.querySelectorAll("[data-suggestions]").length, document.querySelectorAll("[title='Go to a day']").length]),
      ["", false, 0, 0],
    );
    await browser.waitUntil(async () => (await calls(view, "showHistory")).length > 0, { timeout: 2000 });
    assert.deepEqual(await calls(view, "showHistory"), [[{ search: "three", page: { latest: {} } }]]);

    // The server answers with nothing: the search's own empty state.
    await view.run((h) => h.dictation.set({ search: "three", entries: [] }));
    assert.equal(await browser.$(".q-empty-title").getText(), "No Results for “three”");

    await browser.$("button[aria-label=Clear]").click();
    assert.deepEqual((await calls(view, "showHistory")).at(-1), [{ search: "", page: { latest: {} } }]);
  });

  it("shows the no-dictations state for an empty history", async () => {
    const view = await rig.open("home");
    await view.run((h) => h.dictation.set({ entries: [], recordings: [] }));
    assert.deepEqual(await view.run(() => [...document.querySelectorAll(".q-empty > div")].map((e) => e.textContent)), [
      "No dictations yet",
      "Your dictations show up here.",
    ]);
  });

  it("loads older entries at the bottom, newer ones at the top keeping the top day in place", async () => {
    const view = await rig.open("home", { params: { history: "long" } });
    const { browser } = view;
    // Opened at the top, where the newer sentinel shows.
    await browser.waitUntil(async () => (await calls(view, "loadNewer")).length === 1, { timeout: 2000 });
    const firstDay = await view.run(() => document.querySelector("[data-day]").dataset.day);
    // Newer entries arrive above: the day that was first stays at the top of the view.
    await view.run((h) => {
      const entries = h.dictation.getSnapshot().entries;
      const newer = [1, 2, 3, 4, 5, 6].map((i) => ({ ...entries[0], id: `00000000-0000-4000-9000-00000000000${i}`, date: new Date(entries[0].date.getTime() + i * 86_400_000) }));
      h.dictation.set({ entries: [...newer.reverse(), ...entries], hasNewer: false });
    });
    const top = () =>
      view.run((h, day) => {
        const page = document.querySelector(".q-page");
        return Math.round(document.querySelector(`[data-day="${day}"]`).getBoundingClientRect().top - page.getBoundingClientRect().top);
      }, firstDay);
    await browser.waitUntil(async () => Math.abs(await top()) <= 1, { timeout: 2000, timeoutMsg: `day at ${await top()}` });

    await view.run(() => document.querySelector("[data-sentinel]:last-child").scrollIntoView());
    await browser.waitUntil(async () => (await calls(view, "loadOlder")).length === 1, { timeout: 2000 });
  });

  it("turns a loading spinner only while it is in view", async () => {
    const view = await rig.open("home", { params: { history: "long", still: "0" } });
    const { browser } = view;
    // Whether the top (newer) and bottom (older) sentinels' spinners turn.
    const turning = () =>
      view.run(() =>
        [...document.querySelectorAll("[data-sentinel] .q-spinner")].map((spinner) => spinner.getAnimations().some((a) => a.playState === "running")),
      );
    await browser.waitUntil(async () => JSON.stringify(await turning()) === "[true,false]", { timeout: 2000, timeoutMsg: `at the top: ${await turning()}` });
    await view.run(() => document.querySelector("[data-sentinel]:last-child").scrollIntoView());
    await browser.waitUntil(async () => JSON.stringify(await turning()) === "[false,true]", { timeout: 2000, timeoutMsg: `at the end: ${await turning()}` });
    // Nothing else plays on the page while it rests.
    await view.run(() => document.querySelector(".q-page").scrollTo({ top: 900 }));
    await browser.waitUntil(() => view.run(() => document.getAnimations().every((a) => a.playState !== "running")), {
      timeout: 3000,
      timeoutMsg: "something still plays in the middle of the list",
    });
  });

  it("jumps to a picked day: the midnight after it, and an empty search", async () => {
    const view = await rig.open("home", { params: { history: "long" } });
    const { browser } = view;
    await view.run(() => {
      const field = document.querySelector(".q-day-field");
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(field, "2025-02-20");
      field.dispatchEvent(new Event("input", { bubbles: true }));
      field.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await browser.waitUntil(async () => (await calls(view, "showHistory")).length === 1, { timeout: 2000 });
    // Midnight after 20 February in New York (UTC-5).
    assert.deepEqual(await calls(view, "showHistory"), [[{ search: "", page: { jump: { to: "2025-02-21T05:00:00.000Z" } } }]]);
    const bounds = await view.run(() => {
      const field = document.querySelector(".q-day-field");
      return [field.min, field.max];
    });
    assert.deepEqual(bounds, ["2025-02-19", "2025-03-04"]);
  });

  it("copies an entry, says Copied for 1.5 s, plays and stops its recording, and deletes it from the menu", async () => {
    const view = await rig.open("home");
    const { browser } = view;
    const row = await rowWith(browser, "three options");
    await row.moveTo();
    await row.$("button[title=Copy]").click();
    assert.deepEqual(await view.run((h) => h.shell.callsOf("clipboard_write").map((c) => c.args.text)), [
      "I think we should talk about the three options before Friday.",
    ]);
    assert.ok(await row.$("button[title=Copied]").isExisting());
    await browser.waitUntil(() => row.$("button[title=Copy]").isExisting(), { timeout: 2500, interval: 100 });

    await row.$("button[title=Play]").click();
    await row.$("button[title=Stop]").waitForExist({ timeout: 2000 });
    // With the pointer elsewhere, only the countdown shows.
    // WebKitGTK's automation moves the pointer without a "mouseout" from where it was: say it ourselves.
    await view.run((h, id) => {
      document.querySelector(`[data-entry="${id}"]`).dispatchEvent(new MouseEvent("mouseout", { bubbles: true, relatedTarget: document.querySelector("h1") }));
    }, await row.getAttribute("data-entry"));
    await row.$("[title=Playing]").waitForExist({ timeout: 2000 });
    await row.moveTo();
    await row.$("button[title=Stop]").click();
    await row.$("button[title=Play]").waitForExist({ timeout: 2000 });

    await row.$("button[title=More]").click();
    const items = await view.run(() => [...document.querySelectorAll("[role=menuitem]")].map((item) => item.textContent));
    assert.deepEqual(items, ["Copy", "Play Recording", "Show in Folder", "Copy ID", "Delete"]);
    await browser.$(`//*[@role="menuitem"][normalize-space()="Delete"]`).click();
    const id = await row.getAttribute("data-entry");
    assert.deepEqual(await calls(view, "send"), [[{ deleteEntry: { id } }]]);
  });

  it("keeps Play when the entry turns out to have no recording", async () => {
    const view = await rig.open("home");
    const { browser } = view;
    const row = await rowWith(browser, "three options");
    const id = await row.getAttribute("data-entry");
    await view.run((h, id) => h.playback.backend.recordings.set(id, null), id);
    await row.moveTo();
    await row.$("button[title=Play]").click();
    await browser.waitUntil(() => view.run((h) => h.playback.backend.calls.length === 1));
    assert.ok(await row.$("button[title=Play]").isExisting());
    assert.equal(await view.run((h) => h.playback.media.sounds.length), 0);
  });
});
