// @vitest-environment happy-dom
import { act, fireEvent, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { useDictation } from "../../dictation";
import { containsIgnoringCase, matchPattern } from "../../kit";
import { historyEntryFixture } from "../../testing/fixtures";
import { freezeTime, renderView } from "../../testing/render";
import { daySummary, emptyKind, entriesToShow, excerptAroundMatch, greeting, groupByDay, isoDay, nextMidnight, splitMatches, totalsByDay } from "./history";
import { HomePage } from "./HomePage";

const entry = (date: string, text = "words") => historyEntryFixture({ date, text });

describe("history rules", () => {
  it.each([
    ["04:59", "Good evening"],
    ["05:00", "Good morning"],
    ["11:59", "Good morning"],
    ["12:00", "Good afternoon"],
    ["17:59", "Good afternoon"],
    ["18:00", "Good evening"],
    ["00:00", "Good evening"],
  ])("at %s says %s", (time, text) => {
    expect(greeting(new Date(`2025-03-04T${time}:00`))).toBe(text);
  });

  it("groups by local day across midnight and a daylight-saving change, and sums each day", () => {
    // New York moves its clocks forward on 9 March 2025.
    const entries = [
      entry("2025-03-10T03:30:00Z", "late one"), // 9 March, 23:30 local
      entry("2025-03-09T07:30:00Z", "um two words"), // 9 March, 03:30 local (after the change)
      entry("2025-03-09T06:30:00Z", "three"), // 9 March, 01:30 local (before it)
      entry("2025-03-09T04:59:00Z", "four"), // 8 March, 23:59 local
    ];
    const groups = groupByDay(entries);
    expect(groups.map((g) => [isoDay(g.day), g.entries.length])).toEqual([
      ["2025-03-09", 3],
      ["2025-03-08", 1],
    ]);
    expect(daySummary(groups[0]!.entries)).toBe("3 dictations · 5 words");
    expect(daySummary(groups[1]!.entries)).toBe("1 dictations · 1 words");
    expect(nextMidnight(groups[0]!.day).toISOString()).toBe("2025-03-10T04:00:00.000Z");
  });

  it("gives a day's whole totals when the backend has them, else what is loaded, with + where more may follow", () => {
    const loaded = [entry("2025-03-04T10:00:00Z", "one two"), entry("2025-03-04T09:00:00Z", "three")];
    const totals = totalsByDay([
      { day: new Date(2025, 2, 4), words: 1_204, dictations: 120 },
      { day: new Date(2025, 2, 3), words: 9 },
    ]);
    const march4 = totals.get(new Date(2025, 2, 4).getTime());
    expect(totals.has(new Date(2025, 2, 3).getTime())).toBe(false); // no count of dictations: nothing to trust
    expect(daySummary(loaded, march4, true)).toBe("120 dictations · 1,204 words");
    // Totals behind the loaded entries (a dictation just arrived) are not believed.
    expect(daySummary(loaded, { dictations: 1, words: 2 })).toBe("2 dictations · 3 words");
    expect(daySummary(loaded, undefined, true)).toBe("2+ dictations · 3+ words");
    expect(daySummary(loaded)).toBe("2 dictations · 3 words");
  });

  it.each([
    ["a.b", "axb a.b", ["a.b"]],
    ["(", "f(x) (y)", ["(", "("]],
    ["\\", "a\\b", ["\\"]],
    ["[x]|$^{1}*+?", "z [x]|$^{1}*+? z", ["[x]|$^{1}*+?"]],
    ["ÉTÉ", "un été, Été", ["été", "Été"]],
  ])("matches %j literally", (query, text, matches) => {
    expect(text.match(matchPattern(query))).toEqual(matches);
  });

  it("splits text into marked matches", () => {
    expect(splitMatches("the cat", "")).toEqual([{ text: "the cat", match: false }]);
    expect(splitMatches("abab", "ab")).toEqual([
      { text: "ab", match: true },
      { text: "ab", match: true },
    ]);
    expect(splitMatches("One, one.", "ONE")).toEqual([
      { text: "One", match: true },
      { text: ", ", match: false },
      { text: "one", match: true },
      { text: ".", match: false },
    ]);
  });

  it("cuts a long entry to start shortly before a late match, at a word", () => {
    const words = "lorem ipsum dolor sit amet ".repeat(12); // 324 characters
    const text = `${words.slice(0, 250)}NEEDLE${words.slice(250)}`;
    const excerpt = excerptAroundMatch(text, "needle");
    expect(excerpt.startsWith("…")).toBe(true);
    const from = text.indexOf(excerpt.slice(1));
    expect(250 - from).toBeLessThanOrEqual(40);
    expect(text[from - 1]).toBe(" ");
    expect(excerpt.endsWith(text.slice(-10))).toBe(true);
    // A match ending by character 120 keeps the whole text; so do no query and no match.
    const early = `${"x".repeat(114)}needle and more`;
    expect(excerptAroundMatch(early, "needle")).toBe(early);
    expect(excerptAroundMatch(text, "")).toBe(text);
    expect(excerptAroundMatch(text, "absent")).toBe(text);
    // Line breaks of every kind, and runs of them, become one space.
    expect(excerptAroundMatch("a\r\nb\u2028c\u0085\u0085d\ve", "")).toBe("a b c d e");
  });

  it("filters locally only while a typed search is not yet held, and shows nothing while one is on its way", () => {
    const entries = [entry("2025-03-04T10:00:00Z", "Three options"), entry("2025-03-04T09:00:00Z", "other")];
    expect(entriesToShow("three", { search: "", entries })).toEqual([entries[0]]);
    expect(entriesToShow("three", { search: "three", entries })).toBe(entries);
    expect(entriesToShow("", { search: "three", entries })).toBe(entries);
    expect(containsIgnoringCase("İstanbul", "i̇st")).toBe(true);
    expect(emptyKind(0, "x", "")).toBe("pending");
    expect(emptyKind(0, "x", "x")).toBe("noResults");
    expect(emptyKind(0, "", "")).toBe("noDictations");
    expect(emptyKind(2, "x", "")).toBe("none");
  });
});

function Home() {
  const { dictation, state } = useDictation();
  return <HomePage dictation={dictation} state={state} library={state.library!} onOpen={() => {}} />;
}

describe("home page", () => {
  it("asks the server 250 ms after the last key, restarting on each key, and at once when cleared", () => {
    freezeTime();
    const { dictation } = renderView(<Home />);
    const field = screen.getByRole("searchbox");
    const type = (value: string) => fireEvent.change(field, { target: { value } });
    type("thr");
    act(() => void vi.advanceTimersByTime(200));
    type("thre");
    act(() => void vi.advanceTimersByTime(249));
    expect(dictation.callsOf("showHistory")).toEqual([]);
    act(() => void vi.advanceTimersByTime(1));
    expect(dictation.callsOf("showHistory")).toEqual([[{ search: "thre", page: { latest: {} } }]]);
    act(() => dictation.set({ search: "thre" }));
    type("");
    expect(dictation.callsOf("showHistory").at(-1)).toEqual([{ search: "", page: { latest: {} } }]);
  });

  it("says how to dictate when ready, and why not otherwise", () => {
    const { dictation, container } = renderView(<Home />);
    expect(container.querySelector(".q-page-subtitle")!.textContent).toBe("Hold Right Ctrl in any app and speak. Right CtrlRight Ctrl for hands-free.");
    dictation.status = "Loading speech 40%";
    act(() => dictation.set({ status: { speech: { loading: { progress: 0.4 } }, suggestions: { off: {} } } }));
    expect(container.querySelector(".q-page-subtitle [aria-label=Loading]")).not.toBeNull();
    expect(container.querySelector(".q-page-subtitle")!.textContent).toBe("Loading speech 40%");
  });

  it("hides the upgrades when suggestions are off, and opens the pages behind the numbers and See all", async () => {
    const opened: string[] = [];
    function Page() {
      const { dictation, state } = useDictation();
      return <HomePage dictation={dictation} state={state} library={state.library!} onOpen={(page) => opened.push(page)} />;
    }
    const { user, dictation } = renderView(<Page />);
    await user.click(screen.getByRole("button", { name: /18\.4K\s*words/ }));
    const [upgrades, spellings] = screen.getAllByRole("button", { name: "See all" });
    await user.click(upgrades!);
    await user.click(spellings!);
    expect(opened).toEqual(["insights", "vocabulary", "dictionary"]);
    const library = dictation.getSnapshot().library!;
    act(() => dictation.set({ library: { ...library, settings: { ...library.settings, learning: "none", nativeLanguage: "de" } } }));
    expect(screen.queryByText("Suggested")).toBeNull();
    expect(screen.getByText("Suggested for your dictionary")).toBeDefined();
  });
});
