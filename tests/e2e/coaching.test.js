// The coaching engine on the real program: signed in to a private local backend with its word tables,
// dictating past the analysis threshold brings suggestions to Home, a saved one shows in Vocabulary as due,
// Insights' fluency figures move with a dictation full of fillers and repeats, and the estimate card draws
// one point a day once the estimate settles over seeded days.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { openSession, startBackend } from "./lib/backend.js";
import { keyDown, keyUp, startDictation } from "./lib/dictation.js";
import { screen } from "./lib/screens.js";

let backend;
let d;

const day = 86400;
// Four earlier days of dictation, so that the estimate settles with today's (rules shrunk below).
const earlierDays = [4, 3, 2, 1].flatMap((daysAgo) => [
  { text: "so we should keep the plan simple and ship the new version to the team before the weekend", ago: daysAgo * day },
  { text: "the meeting ran long because everyone wanted to talk about the budget and the hiring plan", ago: daysAgo * day - 600 },
]);

before(async () => {
  backend = await startBackend({ recognizer: "silent" });
  // Someone who dictated before (so past onboarding), with no word an upgrade replaces.
  await backend.seedHistory([{ text: "hello there", ago: 5 * day }]);
  await backend.coach({
    analysisWords: 40,
    wordsUntilAnalysis: 8,
    estimate: { firstRangeWords: 30, settleWords: 120, settleDays: 3 },
  });
  d = await startDictation({ backend });
  await d.ready();
});
after(async () => {
  await d?.stop();
  await backend?.stop();
});

/** The library as the backend sends it now, read through a session of our own in the program's zone. */
async function library() {
  const timeZone = await d.browser.execute(() => Intl.DateTimeFormat().resolvedOptions().timeZone);
  const session = await openSession(backend, { timeZone });
  try {
    return (await session.waitFor((event) => "library" in event)).library.library;
  } finally {
    session.close();
  }
}

/** One dictation through the shortcut whose final text is `text` (the recogniser here hears nothing). */
async function dictate(text) {
  const before = (await library()).stats.dictations;
  await backend.fixFinalText(text);
  const since = (await backend.log()).at(-1)?.seq ?? 0;
  await keyDown();
  await d.waitForPhase("recording");
  await backend.waitForLog((e) => e.seq > since && e.kind === "audio");
  await sleep(300);
  await keyUp();
  await d.browser.waitUntil(async () => (await library()).stats.dictations === before + 1, {
    timeout: 20000,
    timeoutMsg: "the dictation never reached the history",
  });
}

/** Opens a page from the sidebar, as a user would. */
async function openFromSidebar(label, page) {
  await d.browser.waitUntil(async () => (await screen(d.browser)) === "main", { timeout: 15000, timeoutMsg: "no main screen" });
  await (await d.browser.$(`//nav//button[.//span[normalize-space(.)="${label}"]]`)).click();
  await d.browser.waitUntil(
    () => d.browser.execute((page) => document.querySelector("[data-library-page]")?.dataset.libraryPage === page, page),
    { timeout: 10000, timeoutMsg: `${label} did not open` },
  );
}

const texts = (selector) => d.browser.execute((s) => [...document.querySelectorAll(s)].map((e) => e.textContent), selector);

describe("coaching", () => {
  it("dictating past the analysis threshold shows suggestions on Home; a saved one is due in Vocabulary", async () => {
    await openFromSidebar("Home", "home");
    assert.deepEqual(await texts(".q-suggestion-after"), []);
    await dictate("We need a big room because the big team will need to get in");
    await d.browser.waitUntil(async () => (await texts("[data-suggestions=Suggested] .q-suggestion-after")).length > 0, {
      timeout: 15000,
      timeoutMsg: "no suggestions on Home",
    });
    // The plain words said twice ("get" only once).
    const { suggested } = await library();
    assert.deepEqual(
      new Set(suggested.map((u) => u.plain)),
      new Set(["big", "need"]),
      JSON.stringify(suggested.map((u) => [u.plain, u.better])),
    );
    assert.deepEqual(await texts("[data-suggestions=Suggested] .q-suggestion-before"), suggested.slice(0, 5).map((u) => u.plain));
    const [first] = suggested;
    assert.match(first.example, new RegExp(`\\b${first.plain}\\b`, "i"), "the example is the user's own sentence");

    // Learn the first: it leaves the suggestions and shows in Vocabulary, due now.
    const row = await d.browser.$(`//div[contains(@class,"q-suggestion")][.//span[@class="q-suggestion-after" and normalize-space(.)="${first.better}"]]`);
    await (await row.$("button*=Learn")).click();
    await openFromSidebar("Vocabulary", "vocabulary");
    const word = await d.browser.$(`[data-word="${first.id}"]`);
    await word.waitForExist({ timeout: 15000, timeoutMsg: `${first.better} is not in Vocabulary` });
    assert.equal(await word.getAttribute("data-status"), "due");
    assert.match(await word.getText(), new RegExp(first.better));
    assert.match(await word.getText(), /Due/);
    const saved = (await library()).saved.find((u) => u.id === first.id);
    assert.equal(saved.reviews, 0);
    assert.ok(Date.parse(saved.dueAt) <= Date.now(), `due at ${saved.dueAt}`);
  });

  it("Insights' fluency figures move after a dictation with a filler and a repeated word", async () => {
    await openFromSidebar("Insights", "insights");
    const figures = () => texts("[data-card=fluency] .q-card-stat-value");
    await d.browser.waitUntil(async () => (await figures()).length === 3, { timeout: 15000 });
    const before = await figures();
    await dictate("So um we we should ship it");
    const { thisWeek } = (await library()).stats;
    const rate = (n) => `${((n / thisWeek.words) * 100).toFixed(1)}%`;
    await d.browser.waitUntil(async () => (await figures())[0] === rate(thisWeek.fillers), {
      timeout: 15000,
      timeoutMsg: `fluency ${JSON.stringify(await figures())}, the backend ${JSON.stringify(thisWeek)}`,
    });
    const after = await figures();
    assert.equal(after[1], rate(thisWeek.repetitions));
    assert.notEqual(after[0], before[0]);
    assert.notEqual(after[1], before[1]);
    assert.ok(thisWeek.fillers >= 1 && thisWeek.repetitions >= 1, JSON.stringify(thisWeek));
  });

  it("the estimate card draws a point for each day with dictation once the estimate settles", async () => {
    await backend.seedHistory(earlierDays);
    await openFromSidebar("Vocabulary", "vocabulary");
    const { activeVocabulary } = await library();
    // Four seeded days and today's dictations.
    assert.equal(activeVocabulary.points.length, 5, JSON.stringify(activeVocabulary));
    assert.ok(activeVocabulary.likely.low < activeVocabulary.likely.high);
    await d.browser.waitUntil(async () => (await texts("[data-card=estimate] .q-chart-dot")).length === 5, {
      timeout: 15000,
      timeoutMsg: `estimate card: ${(await texts("[data-card=estimate]"))[0]}`,
    });
    const [headline] = await texts("[data-card=estimate] .q-estimate-number");
    assert.equal(headline, `≈ ${activeVocabulary.points.at(-1).words.toLocaleString("en-US")}`);
  });
});
