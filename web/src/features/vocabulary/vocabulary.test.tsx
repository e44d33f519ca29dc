// @vitest-environment happy-dom
import { act, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Library, Upgrade } from "../../backend/records";
import { useDictation } from "../../dictation";
import { activeVocabularyFixture, libraries, upgradeFixture } from "../../testing/fixtures";
import { freezeTime, renderView } from "../../testing/render";
import { daysFromNow, FIXED_NOW } from "../../testing/time";
import { VocabularyPage } from "./VocabularyPage";
import { countdownText, filterCounts, listSaved } from "./words";

const now = FIXED_NOW.getTime();
const word = (better: string, fields: Partial<Upgrade> = {}) => upgradeFixture({ better, plain: `plain ${better}`, ...fields });

describe("the saved words' list", () => {
  const saved = [
    word("learned one", { reviews: 5, dueAt: daysFromNow(-10) }),
    word("later", { reviews: 1, dueAt: daysFromNow(5) }),
    word("due one", { reviews: 4, dueAt: daysFromNow(-1) }),
    word("sooner", { reviews: 2, dueAt: daysFromNow(1) }),
    word("due two", { reviews: 0, dueAt: FIXED_NOW }),
    word("Swift", { plain: "Quick", reviews: 1, dueAt: daysFromNow(3) }),
  ];
  const names = (list: Upgrade[]) => list.map((u) => u.better);

  it("puts due words first, cooldown words by when they fall due, learned words last", () => {
    expect(names(listSaved(saved, "all", "", now))).toEqual(["due one", "due two", "sooner", "Swift", "later", "learned one"]);
    expect(names(listSaved(saved, "due", "", now))).toEqual(["due one", "due two"]);
    expect(names(listSaved(saved, "cooldown", "", now))).toEqual(["sooner", "Swift", "later"]);
    expect(names(listSaved(saved, "learned", "", now))).toEqual(["learned one"]);
  });

  it("finds a word by its plain form ignoring case, and counts the filters without the search", () => {
    expect(names(listSaved(saved, "all", "quick", now))).toEqual(["Swift"]);
    expect(names(listSaved(saved, "due", "quick", now))).toEqual([]);
    expect(filterCounts(saved, now)).toEqual({ all: 6, due: 2, cooldown: 3, learned: 1 });
    // Four reviews is never learned; a word falls due at its time.
    expect(filterCounts(saved, daysFromNow(1).getTime())).toEqual({ all: 6, due: 3, cooldown: 2, learned: 1 });
  });

  it.each([
    [3_661_000, "1:01:01"],
    [61_000, "1:01"],
    [59_500, "1:00"],
    [1, "0:01"],
    [0, null],
    [-5_000, null],
  ])("%d ms to go read %j", (millis, text) => {
    expect(countdownText(millis)).toBe(text);
  });
});

function Vocabulary() {
  const { dictation, state } = useDictation();
  return <VocabularyPage dictation={dictation} state={state} library={state.library!} />;
}

const rows = () => [...document.querySelectorAll<HTMLElement>("[data-word]")];
const rowOf = (better: string) => rows().find((row) => row.querySelector(".q-word-better")?.textContent === better)!;

// Time stands still at FIXED_NOW; events go through fireEvent, since user-event waits on a timer the fake clock holds.
const type = (field: HTMLElement, value: string) => fireEvent.change(field, { target: { value } });
const search = () => screen.getByPlaceholderText("Search vocabulary") as HTMLInputElement;

describe("vocabulary page", () => {
  beforeEach(() => freezeTime());
  afterEach(() => vi.useRealTimers());

  it("shows the estimate, the suggestions and the words with their state and dots", () => {
    renderView(<Vocabulary />);
    expect(document.querySelector('[data-card="estimate"]')).not.toBeNull();
    expect(document.querySelector('[data-suggestions="Suggested"]')).not.toBeNull();
    expect(rows().map((row) => row.dataset.status)).toEqual(["due", "cooldown", "learned"]);
    const [due, cooldown, learned] = rows();
    expect(within(due!).getByText("Due")).toBeDefined();
    expect(due!.querySelectorAll(".q-review-dot-done")).toHaveLength(1);
    expect(cooldown!.querySelector(".q-word-state")!.textContent).toBe("in 2 days");
    expect(learned!.querySelector(".q-word-state")!.textContent).toBe("Learned");
    expect(learned!.querySelectorAll(".q-review-dot")).toHaveLength(0);
    expect(screen.getAllByRole("radio").map((r) => r.textContent)).toEqual(["All3", "Due1", "Cooldown1", "Learned1"]);
  });

  it("shows the empty state without saved words", () => {
    renderView(<Vocabulary />, { library: { ...libraries.rich(), saved: [] } });
    expect(screen.getByText("Nothing to learn yet")).toBeDefined();
    expect(
      screen.getByText(
        "Keep dictating. Every 500 English words Quillo suggests stronger words and phrases on Home, and the ones you pick or add show up here to learn.",
      ),
    ).toBeDefined();
  });

  it("filters and searches, hiding the estimate and suggestions while searching", () => {
    renderView(<Vocabulary />);
    fireEvent.click(screen.getAllByRole("radio")[3]!);
    expect(rows().map((row) => row.dataset.status)).toEqual(["learned"]);
    type(search(), "zebra");
    expect(document.querySelector('[data-card="estimate"]')).toBeNull();
    expect(document.querySelector("[data-suggestions]")).toBeNull();
    expect(screen.getByText("No Results for “zebra”")).toBeDefined();
    expect(screen.getAllByRole("radio").map((r) => r.textContent)).toEqual(["All3", "Due1", "Cooldown1", "Learned1"]);
  });

  it("opens a requested word: every filter off, the row open and brought into view", () => {
    const scrolled = vi.fn();
    Element.prototype.scrollIntoView = scrolled;
    const { dictation } = renderView(<Vocabulary />);
    fireEvent.click(screen.getAllByRole("radio")[3]!);
    type(search(), "subst");
    const id = dictation.getSnapshot().library!.saved[1]!.id; // demonstrate, in cooldown
    act(() => dictation.set({ wordRequest: { id, at: Date.now() } }));
    expect(search().value).toBe("");
    expect(screen.getAllByRole("radio")[0]!.getAttribute("aria-checked")).toBe("true");
    expect(rowOf("demonstrate").getAttribute("aria-expanded")).toBe("true");
    expect(scrolled).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(150));
    expect(scrolled).toHaveBeenCalledWith({ behavior: "smooth", block: "center" });
    // Done with it: a later visit to the page opens nothing by itself.
    expect(dictation.getSnapshot().wordRequest).toBeNull();
  });

  it("opens no word on a later visit, only on a new request", () => {
    const scrolled = vi.fn();
    Element.prototype.scrollIntoView = scrolled;
    const Maybe = ({ shown }: { shown: boolean }) => (shown ? <Vocabulary /> : null);
    const { dictation, rerender } = renderView(<Maybe shown />);
    const id = dictation.getSnapshot().library!.saved[1]!.id;
    act(() => dictation.set({ wordRequest: { id, at: Date.now() } }));
    act(() => vi.advanceTimersByTime(150));
    rerender(<Maybe shown={false} />);
    rerender(<Maybe shown />);
    act(() => vi.advanceTimersByTime(150));
    expect(rowOf("demonstrate").getAttribute("aria-expanded")).toBe("false");
    expect(scrolled).toHaveBeenCalledTimes(1);
    act(() => dictation.set({ wordRequest: { id, at: Date.now() + 1 } }));
    expect(rowOf("demonstrate").getAttribute("aria-expanded")).toBe("true");
  });

  it("expands a row to what it replaces, its example and the countdown to its return", () => {
    const library = libraries.rich();
    // Shown 10 minutes ago; back at the start an hour after.
    library.saved[1] = { ...library.saved[1]!, shownAt: new Date(FIXED_NOW.getTime() - 600_000), weaker: ["show", "display"], translations: ["vorführen"] };
    renderView(<Vocabulary />, { library });
    const row = rowOf("demonstrate");
    expect(row.querySelector(".q-word-title")!.textContent).toBe("demonstrate🇩🇪 vorführen");
    fireEvent.click(row);
    expect(row.querySelector(".q-word-instead")!.textContent).toBe("demonstrateinstead ofshowdisplay");
    expect(within(row).getByText("In a sentence")).toBeDefined();
    expect(row.querySelector(".q-word-countdown")!.textContent).toBe("Back at start in 50:00");
    act(() => vi.advanceTimersByTime(1000));
    expect(row.querySelector(".q-word-countdown")!.textContent).toBe("Back at start in 49:59");
    // The clock moves past the return; the next tick reads it.
    vi.setSystemTime(FIXED_NOW.getTime() + 50 * 60_000);
    act(() => vi.advanceTimersByTime(1000));
    expect(row.querySelector(".q-word-countdown")).toBeNull();
    fireEvent.click(row.querySelector(".q-suggestion-line")!);
    expect(row.getAttribute("aria-expanded")).toBe("false");
  });

  it("lets a cooldown word fall due at its time, without news from the server", () => {
    const library = libraries.rich();
    library.saved[1] = { ...library.saved[1]!, dueAt: new Date(FIXED_NOW.getTime() + 90_000) };
    renderView(<Vocabulary />, { library });
    expect(rowOf("demonstrate").dataset.status).toBe("cooldown");
    act(() => vi.advanceTimersByTime(60_000));
    expect(rowOf("demonstrate").dataset.status).toBe("cooldown");
    act(() => vi.advanceTimersByTime(30_000));
    expect(rowOf("demonstrate").dataset.status).toBe("due");
    expect(document.querySelector(".q-estimate-due-head")!.textContent).toBe("Today's words2 due");
  });

  it("removes a word from its menu", () => {
    const { dictation } = renderView(<Vocabulary />);
    fireEvent.contextMenu(rowOf("splendid"));
    fireEvent.click(screen.getByRole("menuitem", { name: "Remove" }));
    expect(dictation.callsOf("send")).toEqual([[{ removeUpgrade: { id: dictation.getSnapshot().library!.saved[0]!.id } }]]);
  });

  it("opens a due word from the estimate's chips", () => {
    const { dictation } = renderView(<Vocabulary />);
    fireEvent.click(screen.getByRole("button", { name: "splendid" }));
    expect(dictation.callsOf("openWord")).toEqual([[dictation.getSnapshot().library!.saved[0]!.id]]);
  });
});

describe("learn a word", () => {
  beforeEach(() => freezeTime());
  afterEach(() => vi.useRealTimers());

  function openDialog(library: Library = libraries.rich()) {
    const view = renderView(<Vocabulary />, { library });
    fireEvent.click(screen.getByRole("button", { name: "Add Word" }));
    const field = screen.getByRole("textbox", { name: "Word or phrase" }) as HTMLInputElement;
    const add = screen.getByRole("button", { name: "Add" }) as HTMLButtonElement;
    return { ...view, field, add, dialog: screen.getByRole("dialog") };
  }

  it("says what it does, in the native language too", () => {
    const { dialog } = openDialog();
    expect(dialog.textContent).toContain("Quillo adds it to your vocabulary with what it means and an example. You can type it in German too.");
    expect(screen.getByPlaceholderText("e.g. sluggish")).toBe(document.activeElement);
  });

  it("adds the trimmed word, waits, and closes once the word is opened", () => {
    const { field, add, dictation } = openDialog();
    expect(add.disabled).toBe(true);
    type(field, "  sluggish ");
    fireEvent.click(add);
    expect(dictation.callsOf("addWord")).toEqual([["sluggish"]]);
    const id = "00000000-0000-4000-8000-000000000001";
    act(() => dictation.set({ typedWord: { id, reason: null } }));
    expect(field.disabled).toBe(true);
    expect(add.disabled).toBe(true);
    expect(screen.getByText("Checking…")).toBeDefined();
    act(() => dictation.set({ typedWord: null, wordRequest: { id, at: Date.now() } }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("shows a refusal, its stand-in without a reason, and clears it when the user types again", () => {
    const { field, add, dictation, dialog } = openDialog();
    type(field, "qwzx");
    fireEvent.click(add);
    const id = "00000000-0000-4000-8000-000000000001";
    act(() => dictation.set({ typedWord: { id, reason: "Not an English word" } }));
    expect(dialog.querySelector(".q-form-error")!.textContent).toBe("Not an English word");
    expect(field.disabled).toBe(false);
    // The controller stands in "Couldn't add that." for a refusal without a reason.
    act(() => dictation.set({ typedWord: { id, reason: "Couldn't add that." } }));
    expect(dialog.querySelector(".q-form-error")!.textContent).toBe("Couldn't add that.");
    type(field, "qwzxy");
    expect(dictation.callsOf("forgetTypedWord")).toHaveLength(1);
    act(() => dictation.set({ typedWord: null }));
    expect(dialog.querySelector(".q-form-error")).toBeNull();
    expect(screen.getByRole("dialog")).toBe(dialog);
  });

  it("gives up after 30 seconds without an answer, and forgets the word when closed", () => {
    const { field, add, dictation, dialog } = openDialog({ ...libraries.rich(), settings: { ...libraries.rich().settings, nativeLanguage: "en" } });
    expect(dialog.textContent).toContain("Quillo adds it to your vocabulary with what it means and an example.Cancel");
    type(field, "sluggish");
    fireEvent.click(add);
    act(() => dictation.set({ typedWord: { id: "00000000-0000-4000-8000-000000000001", reason: null } }));
    act(() => vi.advanceTimersByTime(29_999));
    expect(dialog.querySelector(".q-form-error")).toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(dialog.querySelector(".q-form-error")!.textContent).toBe("Couldn't reach Quillo. Try again.");
    expect(field.disabled).toBe(false);
    expect(add.disabled).toBe(false);
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(dictation.callsOf("forgetTypedWord").length).toBeGreaterThanOrEqual(1);
  });
});

describe("the estimate card", () => {
  it.each([
    ["settled", { activeVocabulary: activeVocabularyFixture() }, "≈ 11,258words, likely 10,618–11,848, from how you naturally speak"],
    ["missing", { activeVocabulary: undefined, wordListMissing: true }, "Needs the word list in Models/vocab-active."],
  ])("%s", (_, fields, text) => {
    renderView(<Vocabulary />, { library: { ...libraries.rich(), ...fields } });
    expect(document.querySelector('[data-card="estimate"]')!.textContent).toContain(text);
  });

  it("counts down to a first range with its progress", () => {
    renderView(<Vocabulary />, {
      library: { ...libraries.rich(), activeVocabulary: activeVocabularyFixture({ points: [], ahead: undefined, likely: undefined, needed: 5_000, words: 1_000 }) },
    });
    const card = document.querySelector<HTMLElement>('[data-card="estimate"]')!;
    expect(card.querySelector(".q-estimate-headline")!.textContent).toBe("4,000words to a first range");
    expect(card.querySelector(".q-estimate-togo")!.textContent).toBe("1,000 of 5,000about 31 min of dictation");
    expect(card.querySelector("[role=progressbar]")!.getAttribute("aria-valuenow")).toBe("0.2");
    expect(within(card).getByRole("button", { name: "What the number means" })).toBeDefined();
  });

  it("names the level and explains the nine levels in its panel, closed by Escape or a press outside", async () => {
    const { user } = renderView(<Vocabulary />);
    const button = screen.getByRole("button", { name: "Confident, what the number means" });
    await user.click(button);
    const panel = screen.getByRole("dialog", { name: "What the number means" });
    expect([...panel.querySelectorAll("[data-level]")].map((row) => row.getAttribute("data-level"))).toEqual([
      "Eloquent",
      "Articulate",
      "Precise",
      "Confident",
      "Fluent",
      "Conversational",
      "Everyday",
      "Basic",
      "Beginner",
    ]);
    expect(panel.querySelector(".q-level-current")!.textContent).toBe("10–13kConfidentlike the most varied podcast episodesyou");
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).toBeNull();
    await user.click(button);
    await user.click(screen.getByRole("heading"));
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
