// The library screens on the real program, signed in to a private local backend seeded with a library and
// 300 dictations over 40 days: Home's paging, search and jump, playing a recording to the null sink, deleting
// and clearing history, adding a word and a snippet and dictating the snippet's trigger, and undoing a
// dismissed suggestion. Until the main window's shell exists, a screen is opened by the page's "page" address
// parameter.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { nonSilentSpan, recordMonitor, soundSegments } from "./lib/audio.js";
import { fixture, openSession, startBackend } from "./lib/backend.js";
import { keepMicrophoneLive, keyDown, keyUp, serviceEnv, startDictation } from "./lib/dictation.js";
import { startProgram, switchToLabel, waitForPage } from "./lib/program.js";

const history = fixture("history-300").entries;
/** The fixture's entries newest first, as the backend lists them. */
const newestFirst = [...history].sort((a, b) => a.ago - b.ago);

let backend;
let d;
let microphone;
/** The program after a restart, when the case that restarts it has run. */
let restarted = null;

before(async () => {
  backend = await startBackend({ recognizer: "silent" });
  await backend.seedLibrary("library");
  await backend.seedHistory("history-300");
  microphone = keepMicrophoneLive();
  d = await startDictation({ backend, field: true });
  await d.ready();
});
after(async () => {
  // After a restart the first program is gone already; its test window is not.
  if (restarted) await Promise.all([restarted.stop(), d.field?.stop()]);
  else await d?.stop();
  await microphone?.stop();
  await backend?.stop();
});

const browser = () => (restarted ?? d.program).browser;

/** Runs a function in the main page. */
const page = (script, ...args) => browser().execute(script, ...args);

/** Opens a library screen by reloading the main page with its name. */
async function openScreen(name) {
  await page((name) => {
    const url = new URL(location.href);
    url.searchParams.set("page", name);
    location.replace(url.href);
  }, name);
  await waitForPage(browser());
  await browser().waitUntil(() => page((name) => !!document.querySelector(`[data-library-page="${name}"] .q-page`), name), {
    timeout: 15000,
    timeoutMsg: `the ${name} screen did not show`,
  });
}

/** The ids of the history rows shown, top to bottom. */
const shownIds = () => page(() => [...document.querySelectorAll("[data-entry]")].map((row) => row.dataset.entry));

async function waitForIds(test, what, timeout = 10000) {
  let ids;
  await browser()
    .waitUntil(async () => test((ids = await shownIds())), { timeout, interval: 100 })
    .catch(() => {
      throw new Error(`${what}; ${ids?.length} rows shown`);
    });
  return ids;
}

/** Points at a history row (its buttons show) and clicks its button titled `title`. */
async function clickRowButton(id, title) {
  const row = await browser().$(`[data-entry="${id}"]`);
  await row.scrollIntoView({ block: "center" });
  await row.moveTo();
  await row.$(`button[title="${title}"]`).click();
}

/** Types into the page's search field as a user would (each key a change). */
async function search(text) {
  const field = await browser().$("input[type=search]");
  await field.click();
  if (await field.getValue()) await browser().$("button[aria-label=Clear]").click();
  if (text) await field.addValue(text);
}

describe("home", () => {
  it("lists the newest entries and loads older pages down to the oldest", async () => {
    await openScreen("home");
    const first = await waitForIds((ids) => ids.length > 0, "no entries shown");
    assert.equal(first[0], newestFirst[0].id);
    assert.ok(first.length < history.length, "one page, not the whole history");
    // Scroll to the bottom sentinel until there is none: every entry, newest first, each once.
    let ids = first;
    while (await page(() => !!document.querySelector(".q-history > [data-sentinel]:last-child"))) {
      const before = ids.length;
      await page(() => document.querySelector(".q-history > [data-sentinel]:last-child").scrollIntoView());
      ids = await waitForIds((now) => now.length > before, "scrolling down loaded no older page");
    }
    assert.deepEqual(ids, newestFirst.map((entry) => entry.id));
  });

  it("narrows the list to a search with the matches marked, and lists everything again once cleared", async () => {
    await openScreen("home");
    await waitForIds((ids) => ids.length > 0, "no entries shown");
    await search("quarterly");
    const expected = newestFirst.filter((entry) => entry.text.includes("quarterly")).map((entry) => entry.id);
    await waitForIds((ids) => JSON.stringify(ids) === JSON.stringify(expected), "the search's entries");
    const marks = await page(() => [...document.querySelectorAll("[data-entry] mark")].map((mark) => mark.textContent));
    assert.equal(marks.length, expected.length);
    assert.ok(marks.every((mark) => mark === "quarterly"));
    await search("");
    await waitForIds((ids) => ids[0] === newestFirst[0].id && ids.length > expected.length, "the newest entries again");
  });

  it("jumps to a picked day: that day's entries come first", async () => {
    await openScreen("home");
    await waitForIds((ids) => ids.length > 0, "no entries shown");
    // A day about three weeks back that has dictations, as the page's own clock and zone name it.
    const target = newestFirst.find((entry) => entry.ago > 21 * 86400);
    const day = await page((ago) => {
      const date = new Date(Date.now() - ago * 1000);
      const pad = (n) => String(n).padStart(2, "0");
      return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
    }, target.ago);
    await page((day) => {
      const field = document.querySelector(".q-day-field");
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(field, day);
      field.dispatchEvent(new Event("change", { bubbles: true }));
    }, day);
    await browser().waitUntil(() => page(() => document.querySelector("[data-day]")?.dataset.day), { timeout: 10000 });
    await browser().waitUntil(async () => (await page(() => document.querySelector("[data-day]").dataset.day)) === day, {
      timeout: 10000,
      timeoutMsg: `the first day shown is not ${day}`,
    });
    const ids = await shownIds();
    assert.ok(ids.includes(target.id));
    // The first day is at the top of the view, and newer days load above it.
    assert.ok(await page(() => !!document.querySelector(".q-history > [data-sentinel]:first-child")));
  });
});

describe("playback", () => {
  const recorded = newestFirst.filter((entry) => entry.recorded);

  it("plays an entry's recording to the speakers for as long as the entry lasted", async () => {
    await openScreen("home");
    await waitForIds((ids) => ids.includes(recorded[0].id), "the recorded entry is not shown");
    const speakers = recordMonitor("speakers");
    try {
      await speakers.ready();
      const from = speakers.length();
      await clickRowButton(recorded[0].id, "Play");
      const sound = await speakers.waitForSound(from, { quiet: 0.3, timeoutMs: 15000 });
      const seconds = (sound.end - sound.start) / speakers.rate;
      assert.ok(Math.abs(seconds - recorded[0].duration) < 0.25, `played ${seconds} s of a ${recorded[0].duration} s recording`);
    } finally {
      await speakers.stop();
    }
  });

  it("a second entry's play stops the first one", async () => {
    // A long recording from the second page, then a short one from the first.
    const [long, short] = [recorded.find((entry) => entry.duration >= 4.5), recorded.find((entry) => entry.duration < 3)];
    await openScreen("home");
    await waitForIds((ids) => ids.length > 0, "no entries shown");
    while (!(await shownIds()).includes(long.id)) {
      const before = (await shownIds()).length;
      await page(() => document.querySelector(".q-history > [data-sentinel]:last-child").scrollIntoView());
      await waitForIds((now) => now.length > before, "scrolling down loaded no older page");
    }
    const playing = () => page(() => [...document.querySelectorAll("button[title=Stop]")].map((b) => b.closest("[data-entry]").dataset.entry));
    const speakers = recordMonitor("speakers");
    try {
      await speakers.ready();
      const from = speakers.length();
      await clickRowButton(long.id, "Play");
      await browser().waitUntil(() => nonSilentSpan(speakers.samples().subarray(from)) !== null, { timeout: 10000, interval: 20 });
      await clickRowButton(short.id, "Play");
      await browser().waitUntil(async () => JSON.stringify(await playing()) === JSON.stringify([short.id]), { timeout: 10000 });
      await browser().waitUntil(async () => (await playing()).length === 0, { timeout: 15000 });
      await speakers.waitForSound(from, { quiet: 0.3, timeoutMs: 15000 });
      // The recordings are steady tones, so the first one stopping shows as a quiet stretch (the second one
      // loading) before the first could have ended; how soon the second press lands does not matter.
      const [first, ...rest] = soundSegments(speakers.samples().subarray(from), speakers.rate, 0.1);
      const last = rest.at(-1);
      assert.ok(last, `no pause between the two recordings: one sound of ${first.seconds} s`);
      assert.ok(first.seconds < long.duration - 0.2, `the first recording played ${first.seconds} s of ${long.duration} s`);
      assert.ok(last.seconds > short.duration - 0.25, `the second recording played ${last.seconds} s of ${short.duration} s`);
    } finally {
      await speakers.stop();
    }
  });
});

describe("suggestions", () => {
  it("a dismissed suggestion comes back in its place with Ctrl+Z", async () => {
    await openScreen("home");
    const rows = () => page(() => [...document.querySelectorAll("[data-suggestions=Suggested] .q-suggestion-after")].map((e) => e.textContent));
    await browser().waitUntil(async () => (await rows()).length > 0, { timeout: 10000 });
    const before = await rows();
    const first = await browser().$(`//div[@role="button"][.//span[text()="${before[0]}"]]`);
    await first.$("button[aria-label=Dismiss]").click();
    await browser().waitUntil(async () => !(await rows()).includes(before[0]), { timeout: 10000, timeoutMsg: "the dismissed suggestion stayed" });
    await page(() => document.activeElement?.blur());
    await browser().keys(["Control", "z"]);
    await browser().waitUntil(async () => JSON.stringify(await rows()) === JSON.stringify(before), {
      timeout: 10000,
      timeoutMsg: "the suggestion did not come back in its place",
    });
  });
});

/** The library the backend holds for the account, as a fresh session receives it. */
async function backendLibrary() {
  const session = await openSession(backend, { token: d.tokens.access_token });
  try {
    const event = await session.waitFor((e) => "library" in e);
    return event.library.library ?? event.library;
  } finally {
    session.close();
  }
}

describe("dictionary and snippets", () => {
  it("adds a word through the dictionary screen", async () => {
    await openScreen("dictionary");
    await browser().$("button*=Word or phrase").click();
    await browser().$("input[aria-label='Word or phrase']").addValue("  Quillotron  ");
    await browser().keys(["Enter"]);
    await browser().$("//div[contains(@class, 'q-term-word')][text()='Quillotron']").waitForExist({ timeout: 10000 });
    const library = await backendLibrary();
    assert.ok(library.terms.some((term) => term.text === "Quillotron"));
  });

  it("adds a snippet through the snippets screen, and dictating its trigger pastes its text", async () => {
    await openScreen("snippets");
    await browser().$(".q-add-bar").click();
    await browser().$("input[aria-label='When you say']").setValue("team signature");
    await browser().$("textarea[aria-label='Quillo pastes']").setValue("Best wishes, the release team");
    await browser().$("//*[@role='dialog']//button[normalize-space()='Add']").click();
    await browser().$("//span[contains(@class, 'q-snippet-chip')][text()='team signature']").waitForExist({ timeout: 10000 });
    const library = await backendLibrary();
    assert.ok(library.snippets.some((s) => s.trigger === "team signature" && s.text === "Best wishes, the release team"));

    await backend.fixFinalText("team signature");
    await d.field.focus();
    await d.waitForPhase("idle");
    await keyDown();
    await d.waitForPhase("recording");
    await sleep(600);
    await keyUp();
    await d.field.waitForText("Best wishes, the release team");
    await backend.fixFinalText(null);
  });
});

describe("deleting history", () => {
  it("a deleted entry stays deleted after the program and the backend restart", async () => {
    await openScreen("home");
    const ids = await waitForIds((ids) => ids.length > 1, "no entries shown");
    const [gone, next] = ids;
    await clickRowButton(gone, "More");
    await browser().$(`//*[@role="menuitem"][normalize-space()="Delete"]`).click();
    await waitForIds((ids) => !ids.includes(gone) && ids[0] === next, "the deleted entry is still listed");

    await d.program.stop();
    await backend.restart();
    restarted = await startProgram({ home: d.home, env: serviceEnv(backend) });
    await switchToLabel(browser(), "main");
    await waitForPage(browser());
    await openScreen("home");
    const after = await waitForIds((ids) => ids.length > 0, "no entries after the restart");
    assert.equal(after[0], next);
    assert.ok(!after.includes(gone));
  });

  it("clearing the history empties Home", async () => {
    await openScreen("home");
    await waitForIds((ids) => ids.length > 0, "no entries shown");
    const session = await openSession(backend, { token: d.tokens.access_token });
    try {
      session.send({ command: { _0: { clearHistory: {} }, id: crypto.randomUUID() } });
      await waitForIds((ids) => ids.length === 0, "entries are still listed");
      await browser().$("//div[contains(@class, 'q-empty-title')][text()='No dictations yet']").waitForExist({ timeout: 5000 });
    } finally {
      session.close();
    }
  });
});

describe("a busy day", () => {
  it("heads a day of 120 dictations with its whole count and words, not the loaded page's", async () => {
    const now = Date.now();
    // Five words each, none a filler; a quarter of a second apart, so all but a test run at midnight share today.
    const entries = Array.from({ length: 120 }, (_, i) => ({ ago: i / 4, text: "please send the report today", app: "gedit" }));
    const today = new Date(now).toDateString();
    const todays = entries.filter((entry) => new Date(now - entry.ago * 1000).toDateString() === today).length;
    await backend.seedHistory(entries);
    await openScreen("home");
    await waitForIds((ids) => ids.length >= 50, "the first page of the day");
    const summary = () => page(() => document.querySelector("[data-day] .q-day-summary")?.textContent ?? null);
    await browser().waitUntil(async () => (await summary()) === `${todays} dictations · ${(todays * 5).toLocaleString("en-US")} words`, {
      timeout: 10000,
      timeoutMsg: `the day line reads ${await summary()}`,
    });
    // Only part of the day is loaded: the line already gave the whole of it.
    assert.ok((await shownIds()).length < todays);
  });
});
