// Insights, the vocabulary estimate and the Vocabulary screen in WebKitGTK over the fake controller: their
// pictures with fixed data, and what hovering and pressing show.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { viewRig } from "./lib/harness.js";

const rig = viewRig();

const calls = async (view, method) => (await view.controllerCalls()).filter(([m]) => m === method).map(([, args]) => args);
const text = (view, selector) => view.run((h, s) => document.querySelector(s)?.textContent ?? null, selector);

/** Moves the pointer to (dx, dy) from the centre of the element. */
async function pointAt(browser, element, dx = 0, dy = 0) {
  await browser.performActions([
    {
      type: "pointer",
      id: "mouse",
      parameters: { pointerType: "mouse" },
      actions: [{ type: "pointerMove", origin: element, x: Math.round(dx), y: Math.round(dy) }],
    },
  ]);
}

/** The pointer leaves `selector` for the page heading: WebKitGTK's automation sends no "mouseout" of its own. */
function leave(view, selector) {
  return view.run((h, s) => {
    document.querySelector(s).dispatchEvent(new MouseEvent("mouseout", { bubbles: true, relatedTarget: document.body }));
  }, selector);
}

describe("insights", () => {
  it("draws the whole page as its baseline", async () => {
    const view = await rig.open("insights", { params: { coach: "1" } });
    await view.browser.waitUntil(() => view.run(() => document.querySelector("[data-app-icon=site] img")?.complete === true));
    await view.matchesBaseline("insights");
  });

  it("shows a hovered band's range with the coach's cap, and the speed again once the pointer leaves", async () => {
    const view = await rig.open("insights", { params: { coach: "1" } });
    const { browser } = view;
    await pointAt(browser, await browser.$("[data-band=Rapid]"));
    await browser.waitUntil(async () => (await text(view, ".q-speed-headline")) === "Rapid", { timeout: 2000 });
    assert.equal(await text(view, ".q-speed-detail"), "170–200 wpm · past the coach's cap");
    await leave(view, "[data-band=Rapid]");
    await browser.waitUntil(async () => (await text(view, ".q-speed-headline")) === "Fluent", { timeout: 2000 });
    assert.equal(await text(view, ".q-speed-detail"), "132 wpm · 8 to Quick");
  });

  it("lays the heat map out for its width, ending at today, and names the hovered day", async () => {
    const view = await rig.open("insights");
    const { browser } = view;
    const layout = await view.run(() => {
      const map = document.querySelector(".q-heat");
      const cells = [...map.querySelectorAll(".q-heat-cell")];
      const today = map.querySelector(".q-heat-today").getBoundingClientRect();
      return {
        width: map.getBoundingClientRect().width,
        columns: Number(map.dataset.columns),
        cell: cells[0].getBoundingClientRect().width,
        lastColumn: Math.max(...cells.map((c) => Math.round(c.getBoundingClientRect().left))),
        todayLeft: Math.round(today.left),
        below: cells.filter((c) => Math.round(c.getBoundingClientRect().left) === Math.round(today.left) && c.getBoundingClientRect().top > today.top).length,
      };
    });
    assert.equal(layout.columns, Math.floor((layout.width - 26) / 18));
    assert.ok(Math.abs(layout.cell - ((layout.width - 26) / layout.columns - 4)) < 0.01, JSON.stringify(layout));
    // Today (a Tuesday) is in the last column, with nothing drawn after it.
    assert.equal(layout.todayLeft, layout.lastColumn);
    assert.equal(layout.below, 0);
    const words = await view.run(() => document.querySelector(".q-heat-today").dataset.words);
    await pointAt(browser, await browser.$(".q-heat-today"));
    await browser.waitUntil(async () => (await text(view, ".q-heat-hover")) === `Tue, Mar 4 · ${Number(words).toLocaleString("en-US")} words`, {
      timeout: 2000,
      timeoutMsg: `hover line: ${await text(view, ".q-heat-hover")}`,
    });
  });

  it("shades a day the same however many weeks the card's width shows", async () => {
    const view = await rig.open("insights");
    const { browser } = view;
    // The busiest day of all, four weeks back.
    await view.run((h) => {
      const library = h.dictation.getSnapshot().library;
      const day = new Date(library.stats.days.at(-1).day.getTime() - 28 * 86_400_000);
      h.dictation.set({ library: { ...library, stats: { ...library.stats, days: [{ day, words: 50_000, dictations: 90 }, ...library.stats.days] } } });
    });
    const shade = () => view.run(() => [Number(document.querySelector(".q-heat").dataset.columns), getComputedStyle(document.querySelector(".q-heat-today")).backgroundColor]);
    const [wideColumns, wide] = await shade();
    // Narrowed to two weeks, which leaves the busiest days out.
    await view.run(() => (document.querySelector(".q-heat").style.width = "70px"));
    await browser.waitUntil(async () => (await shade())[0] === 2, { timeout: 2000, timeoutMsg: "the map did not narrow" });
    assert.ok(wideColumns > 5, `${wideColumns} columns`);
    assert.equal((await shade())[1], wide);
  });
});

describe("vocabulary estimate", () => {
  it("draws the projection, the history with the developer panel, and the nine level icons as their baselines", async () => {
    await (await rig.open("estimate")).matchesBaseline("estimate");
    await (await rig.open("estimate-charts")).matchesBaseline("estimate-charts");
    await (await rig.open("level-icons")).matchesBaseline("level-icons");
  });

  it("shows a month's midpoint and likely range while its dot is hovered, a day's estimate near today, and the estimate again after", async () => {
    const view = await rig.open("estimate");
    const { browser } = view;
    const pointer = await browser.$(".q-chart-pointer");
    const box = await view.run(() => {
      const r = document.querySelector(".q-chart-pointer").getBoundingClientRect();
      return { width: r.width, height: r.height };
    });
    const sixMonths = await text(view, "[data-month='6'] text");
    // The six-month mark stands at three quarters of the plot.
    await pointAt(browser, pointer, box.width * 0.75 - box.width / 2 + 3, 0);
    await browser.waitUntil(async () => (await text(view, ".q-estimate-number")) === sixMonths, {
      timeout: 2000,
      timeoutMsg: `headline ${await text(view, ".q-estimate-number")}, wanted ${sixMonths}`,
    });
    assert.match(await text(view, ".q-estimate-caption"), /^words in 6 months, likely \d{2},\d00–\d{2},\d00$/);
    assert.equal(await view.run(() => document.querySelector("[data-month='6'] circle").getAttribute("r")), "5");

    await pointAt(browser, pointer, 8, 0); // 8 px right of today
    await browser.waitUntil(async () => (await text(view, ".q-estimate-caption")) === "words on Mar 4, 2025", { timeout: 2000 });
    assert.ok(await browser.$(".q-chart-selected").isExisting());

    await leave(view, ".q-chart-pointer");
    await browser.waitUntil(async () => (await text(view, ".q-estimate-number")) === "≈ 11,258", { timeout: 2000 });
    assert.equal(await text(view, ".q-estimate-caption"), "words, likely 10,618–11,848, from how you naturally speak");
  });

  it("dots up to 31 history points and none from 32", async () => {
    for (const [points, dots] of [
      [31, 31],
      [32, 0],
    ]) {
      const view = await rig.open("estimate", { params: { points: String(points) } });
      assert.equal(await view.run(() => document.querySelectorAll(".q-chart-dot").length), dots);
    }
  });

  it("opens the level panel on a press and closes it on a press outside and on Escape", async () => {
    const view = await rig.open("estimate");
    const { browser } = view;
    const button = await browser.$("button[aria-label='Confident, what the number means']");
    await button.click();
    assert.equal(await text(view, ".q-level-current"), "10–13kConfidentlike the most varied podcast episodesyou");
    await browser.$(".q-estimate-caption").click();
    await browser.$(".q-level-panel").waitForExist({ reverse: true, timeout: 2000 });
    await button.click();
    await browser.$(".q-level-panel").waitForExist({ timeout: 2000 });
    await browser.keys(["Escape"]);
    await browser.$(".q-level-panel").waitForExist({ reverse: true, timeout: 2000 });
  });

  it("says how far a first range is, and what the card needs", async () => {
    const cases = [
      ["early", "≈ 7,200–9,800words, a first rangeYour estimate settles after 14 days and 25,000 words: 3 days and 2,000 words to go."],
      ["toGo", "4,000words to a first rangeYour estimate settles after 14 days and 25,000 words; a first range shows from 5,000."],
      ["missing", "Needs the word list in Models/vocab-active."],
    ];
    for (const [state, expected] of cases) {
      const view = await rig.open("estimate", { params: { state } });
      assert.ok((await text(view, "[data-card=estimate]")).includes(expected), `${state}: ${await text(view, "[data-card=estimate]")}`);
    }
  });
});

describe("vocabulary", () => {
  it("opens a word asked for while filtered and searched: every filter off, the row open in the middle of the view", async () => {
    const view = await rig.open("vocabulary");
    const { browser } = view;
    await browser.$(`//*[@role="radio"][starts-with(normalize-space(), "Learned")]`).click();
    await browser.$("input[type=search]").setValue("sub");
    assert.equal(await view.run(() => document.querySelectorAll("[data-word]").length), 1);
    const id = await view.run((h) => {
      const id = h.dictation.getSnapshot().library.saved[1].id;
      h.dictation.set({ wordRequest: { id, at: Date.now() } });
      return id;
    });
    const row = await browser.$(`[data-word="${id}"]`);
    await browser.waitUntil(async () => (await row.getAttribute("aria-expanded")) === "true", { timeout: 2000 });
    assert.equal(await browser.$("input[type=search]").getValue(), "");
    assert.equal(await browser.$("[role=radio][aria-checked=true]").getText(), "All3");
    // Scrolled so that the row's centre meets the view's, as far as the page goes.
    const miss = () =>
      view.run((h, id) => {
        const page = document.querySelector(".q-page");
        const view = page.getBoundingClientRect();
        const box = document.querySelector(`[data-word="${id}"]`).getBoundingClientRect();
        const centre = box.top - view.top + page.scrollTop + box.height / 2;
        const wanted = Math.min(page.scrollHeight - page.clientHeight, Math.max(0, centre - page.clientHeight / 2));
        return Math.round(page.scrollTop - wanted);
      }, id);
    await browser.waitUntil(async () => Math.abs(await miss()) <= 2, { timeout: 3000, timeoutMsg: `scrolled ${await miss()} px off` });
  });

  it("adds a word: waits while it is checked, shows a refusal, and closes once the word is opened", async () => {
    const view = await rig.open("vocabulary");
    const { browser } = view;
    await browser.$("button*=Add Word").click();
    const field = await browser.$("input[aria-label='Word or phrase']");
    assert.ok(await field.isFocused());
    await browser.keys([..."  qwzx ", "Enter"]);
    assert.deepEqual(await calls(view, "addWord"), [["qwzx"]]);
    const first = "00000000-0000-4000-8000-000000000001";
    await view.run((h, id) => h.dictation.set({ typedWord: { id, reason: null } }), first);
    await browser.waitUntil(async () => (await text(view, ".q-form-waiting")) === "Checking…", { timeout: 2000 });
    assert.equal(await field.isEnabled(), false);
    await view.run((h, id) => h.dictation.set({ typedWord: { id, reason: "Couldn't add that." } }), first);
    await browser.waitUntil(async () => (await text(view, ".q-form-error")) === "Couldn't add that.", { timeout: 2000 });
    await field.setValue("sluggish");
    assert.ok((await calls(view, "forgetTypedWord")).length >= 1);
    await view.run((h) => h.dictation.set({ typedWord: null }));
    await browser.keys(["Enter"]);
    assert.deepEqual((await calls(view, "addWord")).at(-1), ["sluggish"]);
    await view.run((h) => h.dictation.set({ wordRequest: { id: "00000000-0000-4000-8000-000000000002", at: Date.now() } }));
    await browser.$("[role=dialog]").waitForExist({ reverse: true, timeout: 2000 });
  });
});
