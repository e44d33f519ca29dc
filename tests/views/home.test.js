// The Home screen in WebKitGTK over the fake controller: its picture, search, paging, the jump to a day, copy,
// play and delete.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { describe, it } from "node:test";
import { grabScreen, screenSize } from "../e2e/lib/screen.js";
import { until } from "../e2e/lib/wait.js";
import { viewRig } from "./lib/harness.js";

const rig = viewRig();

const calls = async (view, method) => (await view.controllerCalls()).filter(([m]) => m === method).map(([, args]) => args);

const screenArea = () => ({ x: 0, y: 0, ...screenSize() });

/**
 * The centre and size of a calendar's selected day (GTK's selection blue) among the pixels that differ from
 * `before`; null while there is none.
 */
function selectedDay(now, before) {
  let [left, top, right, bottom] = [Infinity, Infinity, -1, -1];
  for (let y = 0; y < now.height; y++) {
    for (let x = 0; x < now.width; x++) {
      const pixel = now.at(x, y);
      if (pixel === before.at(x, y)) continue;
      const [r, g, b] = pixel.split(",").map(Number);
      if (b - r < 120 || g < 100) continue;
      [left, top, right, bottom] = [Math.min(left, x), Math.min(top, y), Math.max(right, x), Math.max(bottom, y)];
    }
  }
  if (right < 0) return null;
  const [width, height] = [right - left + 1, bottom - top + 1];
  return { x: Math.round(left + width / 2), y: Math.round(top + height / 2), width, height };
}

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

  it("opens the engine's date picker from a day's header; a day picked there jumps to the midnight after it", async () => {
    const view = await rig.open("home", { params: { history: "long" } });
    const { browser } = view;
    const header = await browser.$("[title='Go to a day']");
    assert.equal(await view.run(() => document.querySelector("[title='Go to a day']").closest("[data-day]").dataset.day), "2025-03-04");
    const before = grabScreen(screenArea());
    await header.click();
    // WebKitGTK's picker is a calendar drawn by GTK beside the page, found on the screen by its selected day.
    const selected = await until(() => selectedDay(grabScreen(screenArea()), before), "the date picker's selected day", 5000);
    // Tuesday 4 March is selected; the cell to its left is Monday 3 March.
    execFileSync("xdotool", ["mousemove", String(selected.x - selected.width), String(selected.y), "click", "1"]);
    await browser.waitUntil(async () => (await calls(view, "showHistory")).length === 1, { timeout: 2000 });
    // Midnight after 3 March in New York (UTC-5).
    assert.deepEqual(await calls(view, "showHistory"), [[{ search: "", page: { jump: { to: "2025-03-04T05:00:00.000Z" } } }]]);
    const field = await view.run(() => {
      const field = document.querySelector(".q-day-field");
      return [field.value, field.min, field.max];
    });
    assert.deepEqual(field, ["2025-03-03", "2025-02-19", "2025-03-04"]);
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

  it("spins while a recording is fetched and says why it could not be loaded", async () => {
    const view = await rig.open("home");
    const { browser } = view;
    const row = await rowWith(browser, "three options");
    const id = await row.getAttribute("data-entry");
    await view.run((h, id) => {
      h.playback.backend.delays.set(id, 400);
      h.playback.backend.recordings.set(id, new Error("recording timed out"));
    }, id);
    await row.moveTo();
    await row.$("button[title=Play]").click();
    await row.$("button[title=Stop] [aria-label=Loading]").waitForExist({ timeout: 2000 });
    const error = await row.$("[role=alert]");
    await error.waitForExist({ timeout: 3000 });
    assert.equal(await error.getText(), "Couldn't load the recording: recording timed out.");
    assert.ok(await row.$("button[title=Play]").isExisting());
    // Pressed again, it tries afresh and the error goes.
    await view.run((h, id) => h.playback.backend.recordings.delete(id), id);
    await row.$("button[title=Play]").click();
    await browser.waitUntil(async () => !(await row.$("[role=alert]").isExisting()), { timeout: 2000 });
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
