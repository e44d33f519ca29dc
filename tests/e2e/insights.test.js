// Insights and Vocabulary on the real program: signed in to a private local backend that holds 40 days of
// history, the Insights screen shows the statistics the backend keeps for that history, and a word added on
// the Vocabulary screen reaches the backend and its answer shows.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { openSession, startBackend } from "./lib/backend.js";
import { received, startDictation } from "./lib/dictation.js";
import { waitForPage } from "./lib/program.js";

let backend;
let d;

before(async () => {
  backend = await startBackend({ recognizer: "silent" });
  await backend.seedHistory("history-300");
  d = await startDictation({ backend });
  await d.ready();
});
after(async () => {
  await d?.stop();
  await backend?.stop();
});

/** Opens the main window at `page` (the address's parameter, until the window has its sidebar). */
async function openPage(page) {
  const address = new URL(await d.browser.getUrl());
  address.search = `?page=${page}`;
  await d.browser.url(address.toString());
  await waitForPage(d.browser);
}

const text = (selector) => d.browser.execute((s) => document.querySelector(s)?.textContent ?? null, selector);
const texts = (selector) => d.browser.execute((s) => [...document.querySelectorAll(s)].map((e) => e.textContent), selector);
const number = (value) => value.toLocaleString("en-US");

/** "14h 25m", "3m 5s", "0s" as seconds, to the precision shown. */
function seconds(shown) {
  let total = 0;
  for (const [, value, unit] of shown.matchAll(/(\d+)([hms])/g)) total += Number(value) * { h: 3600, m: 60, s: 1 }[unit];
  return total;
}

describe("insights", () => {
  it("shows the totals the backend keeps for 40 days of history", async () => {
    await openPage("insights");
    // The backend's statistics, read through a session of our own in the program's time zone.
    const zone = await d.browser.execute(() => Intl.DateTimeFormat().resolvedOptions().timeZone);
    const session = await openSession(backend, { timeZone: zone });
    const { stats } = (await session.waitFor((event) => "library" in event)).library.library;
    session.close();
    assert.equal(stats.dictations, 300);
    assert.ok(stats.days.length >= 30, `days: ${stats.days.length}`);

    await d.browser.waitUntil(async () => (await text("[data-card=dictated] .q-figure")) === number(stats.totalWords), {
      timeout: 15000,
      timeoutMsg: `dictated: ${await text("[data-card=dictated]")}, the backend ${stats.totalWords}`,
    });
    const [dictations, saved] = await texts("[data-card=dictated] .q-card-stat-value");
    assert.equal(dictations, number(stats.dictations));
    const savedSeconds = Math.max(0, Math.floor((stats.totalWords / 40) * 60 - stats.spokenSeconds));
    // Two units are shown: the rest is rounded or left out.
    assert.ok(Math.abs(seconds(saved) - savedSeconds) <= (savedSeconds >= 3600 ? 30 : savedSeconds >= 60 ? 1 : 0), `saved ${saved}, ${savedSeconds} s`);

    assert.match(await text(".q-speed-detail"), new RegExp(`^${Math.round(stats.wordsPerMinute)} wpm`));
    assert.equal(await text(".q-streak-title"), `${stats.streak} day streak`);
    assert.equal(await text(".q-streak-longest"), `Longest streak · ${stats.longestStreak} ${stats.longestStreak === 1 ? "day" : "days"}`);

    const week = stats.thisWeek;
    const [fillers] = await texts("[data-card=fluency] .q-card-stat-value");
    assert.equal(fillers, week.words > 0 ? `${((week.fillers / week.words) * 100).toFixed(1)}%` : "—");

    assert.deepEqual(
      (await texts("[data-place] .q-place-name")).map((name) => name.split(" · ")[0]),
      stats.appUsage.slice(0, 6).map((row) => row.name),
    );
    assert.equal(await text("[data-card=places] .q-stat-card-head .q-muted"), `${stats.appUsage.length} places`);

    // Every day the backend counted is a cell of the heat map with its words (the map reaches back far enough).
    await d.browser.waitUntil(() => d.browser.execute(() => document.querySelectorAll(".q-heat-cell").length > 0), { timeout: 5000 });
    const cells = await d.browser.execute(() =>
      Object.fromEntries([...document.querySelectorAll("[data-day]")].map((cell) => [cell.dataset.day, Number(cell.dataset.words)])),
    );
    const byDay = await d.browser.execute(
      (days) => days.map(({ day, words }) => { const d = new Date(day); return [String(new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime()), words]; }),
      stats.days,
    );
    const earliest = Math.min(...Object.keys(cells).map(Number));
    const shown = byDay.filter(([key]) => Number(key) >= earliest);
    assert.ok(shown.length >= 30, `${shown.length} of ${byDay.length} days on the map`);
    for (const [key, words] of shown) assert.equal(cells[key], words, `day ${new Date(Number(key)).toDateString()}`);
  });
});

describe("vocabulary", () => {
  it("shows the estimate's state and adds a typed word with its meaning", async () => {
    await openPage("vocabulary");
    await d.browser.$("button*=Add Word").waitForClickable({ timeout: 15000 });
    // The seeded history holds too few words for a first range: the card says how many are to go.
    const session = await openSession(backend);
    const { activeVocabulary } = (await session.waitFor((event) => "library" in event)).library.library;
    session.close();
    assert.equal(activeVocabulary.needed, 5000);
    assert.ok(activeVocabulary.words > 0 && activeVocabulary.words < 5000, JSON.stringify(activeVocabulary));
    await d.browser.waitUntil(async () => (await text("[data-card=estimate] .q-estimate-number")) === number(5000 - activeVocabulary.words), {
      timeout: 10000,
      timeoutMsg: `estimate card: ${await text("[data-card=estimate]")}`,
    });
    assert.match(await text("[data-card=estimate] .q-estimate-sentence"), /a first range shows from 5,000\.$/);

    await d.browser.$("button*=Add Word").click();
    const field = await d.browser.$("input[aria-label='Word or phrase']");
    await field.waitForExist({ timeout: 5000 });
    await field.setValue("sluggish");
    await d.browser.keys(["Enter"]);
    await d.browser.waitUntil(async () => (await received(backend, "command")).some((c) => c._0?.addWord), { timeout: 10000 });
    const [{ _0: command }] = (await received(backend, "command")).filter((c) => c._0?.addWord);
    assert.equal(command.addWord.text, "sluggish");
    // Its answer: the word, saved with its meaning; the dialog closes and the list opens it.
    const row = await d.browser.$(`[data-word="${command.addWord.id}"]`);
    await row.waitForExist({ timeout: 10000, timeoutMsg: `dialog: ${await text("[role=dialog]")}` });
    assert.match(await row.getText(), /sluggish/);
    assert.equal(await d.browser.$("[role=dialog]").isExisting(), false);
  });
});
