// @vitest-environment happy-dom
import { fireEvent, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Command } from "../../backend/messages";
import type { Library } from "../../backend/records";
import { useDictation } from "../../dictation";
import { SearchField } from "../../kit";
import { libraryFixture, spellingFixture, upgradeFixture } from "../../testing/fixtures";
import { renderView } from "../../testing/render";
import { exampleParts, headerLink, shownRows } from "./lists";
import { SuggestedSpellingsSection, SuggestedUpgradesSection } from "./sections";
import { undoStack, useUndoKey } from "./undo";

afterEach(() => undoStack.clear());

/** The sections with the controller of the rendered view. */
function Upgrades({ library, seeAll }: { library: Library; seeAll?: () => void }) {
  const { dictation } = useDictation();
  useUndoKey(dictation);
  return <SuggestedUpgradesSection dictation={dictation} library={library} seeAll={seeAll} />;
}

function Spellings({ library, seeAll }: { library: Library; seeAll?: () => void }) {
  const { dictation } = useDictation();
  return <SuggestedSpellingsSection dictation={dictation} library={library} seeAll={seeAll} />;
}

describe("list sizes and the header's link", () => {
  it.each([
    // count, seeAll, expanded, short → shown, link
    [9, false, false, 5, 8, "Show all 9"],
    [9, false, true, 5, 9, "Show less"],
    [9, true, false, 5, 5, "See all 9"],
    [5, true, false, 5, 5, "See all"],
    [8, false, false, 5, 8, null],
    [4, true, false, 3, 3, "See all 4"],
    [0, true, false, 3, 0, "See all"],
  ])("%d rows, seeAll %s, expanded %s: %d shown, link %j", (count, seeAll, expanded, short, shown, link) => {
    expect(shownRows(count, { short, seeAll, expanded })).toBe(shown);
    expect(headerLink(count, shown, { seeAll, expanded })).toBe(link);
  });
});

describe("example sentences", () => {
  it.each([
    ["It is very important.", "very important", { before: "It is ", match: "very important", after: "." }],
    ["Very Important people.", "very important", { before: "", match: "Very Important", after: " people." }],
    ["No such phrase here.", "crucial", { before: "No such phrase here.", match: null, after: "" }],
    ["Anything.", "", { before: "Anything.", match: null, after: "" }],
    ["a (b) c", "(b)", { before: "a ", match: "(b)", after: " c" }],
    // Ten pieces before (the space before the match leaves an empty one): the last nine stay.
    ["one two three four five six seven eight nine good", "good", { before: "…two three four five six seven eight nine ", match: "good", after: "" }],
    ["good one two three four five six seven eight nine ten", "good", { before: "", match: "good", after: " one two three four five six seven eight…" }],
    ["Straße İst gut", "İST", { before: "Straße ", match: "İst", after: " gut" }],
  ])("%j around %j", (example, plain, parts) => {
    expect(exampleParts(example, plain)).toEqual(parts);
  });
});

function upgrades(count: number) {
  return Array.from({ length: count }, (_, i) => upgradeFixture({ plain: `plain ${i}`, better: `better ${i}`, note: `note ${i}` }));
}

describe("suggested upgrades", () => {
  it.each([
    [9, false, 8, "Show all 9"],
    [9, true, 5, "See all 9"],
    [5, true, 5, "See all"],
  ])("with %d suggestions and seeAll %s shows %d rows and %j", (count, seeAll, rows, link) => {
    const library = libraryFixture();
    library.suggested = upgrades(count);
    renderView(<Upgrades library={library} seeAll={seeAll ? () => {} : undefined} />);
    expect(screen.getAllByRole("button", { name: /^plain \d/ })).toHaveLength(rows);
    expect(screen.getByRole("button", { name: link })).toBeDefined();
  });

  it("expands to every row and back", async () => {
    const library = libraryFixture();
    library.suggested = upgrades(9);
    const { user } = renderView(<Upgrades library={library} />);
    await user.click(screen.getByRole("button", { name: "Show all 9" }));
    expect(screen.getAllByRole("button", { name: /^plain \d/ })).toHaveLength(9);
    await user.click(screen.getByRole("button", { name: "Show less" }));
    expect(screen.getAllByRole("button", { name: /^plain \d/ })).toHaveLength(8);
  });

  it("says how soon new words come, or that they are being found", () => {
    const library = libraryFixture({ wordsUntilAnalysis: 1234 });
    const { rerender } = renderView(<Upgrades library={library} />);
    expect(screen.getByText("New in 1,234 English words")).toBeDefined();
    rerender(<Upgrades library={{ ...library, analyzing: true }} />);
    expect(screen.getByText("Finding new words…")).toBeDefined();
    rerender(<Upgrades library={library} seeAll={() => {}} />);
    expect(screen.queryByText(/English words|Finding/)).toBeNull();
  });

  it("learns, dismisses onto the undo stack, and the undo key sends the restores in reverse order", async () => {
    const library = libraryFixture();
    const [first, second] = (library.suggested = upgrades(2));
    const { dictation, user } = renderView(
      <>
        <SearchField value="" prompt="Search" />
        <Upgrades library={library} />
      </>,
    );
    const restore = (upgrade: typeof first, at: number): Command => ({ restoreUpgrade: { upgrade: upgrade!, at } });
    const rows = screen.getAllByRole("button", { name: /^plain \d/ });
    await user.click(within(rows[0]!).getByRole("button", { name: "Learn" }));
    dictation.answers.dismissUpgrade = restore(first, 0);
    await user.click(within(rows[0]!).getByRole("button", { name: "Dismiss" }));
    dictation.answers.dismissUpgrade = restore(second, 1);
    await user.click(within(rows[1]!).getByRole("button", { name: "Dismiss" }));
    dictation.answers.dismissUpgrade = null;
    await user.click(within(rows[1]!).getByRole("button", { name: "Dismiss" }));
    expect(undoStack.size).toBe(2);
    // Typing in a field leaves the stack alone.
    await user.click(screen.getByRole("searchbox"));
    await user.keyboard("{Control>}z{/Control}");
    expect(dictation.callsOf("send")).toEqual([[{ addUpgrade: { id: first!.id } }]]);
    (document.activeElement as HTMLElement).blur();
    await user.keyboard("{Control>}z{/Control}{Control>}{Shift>}z{/Shift}{/Control}{Meta>}z{/Meta}{Control>}z{/Control}");
    const sent = dictation.callsOf("send").slice(1).map(([command]) => command);
    expect(sent).toEqual(JSON.parse(JSON.stringify([restore(second, 1), restore(first, 0)])));
    expect(dictation.callsOf("dismissUpgrade")).toEqual([[first!.id], [second!.id], [second!.id]]);
  });

  it("selects one row at a time: its note unclamped, the translation, the example and Listen", async () => {
    const library = libraryFixture({ settings: { ...libraryFixture().settings, nativeLanguage: "de" } });
    library.suggested = [
      upgradeFixture({ plain: "very important", better: "crucial", example: "It is very important to us.", translations: ["entscheidend", "wesentlich"] }),
      upgradeFixture({ plain: "think", better: "reckon", example: "I reckon so." }),
    ];
    const { user, playback } = renderView(<Upgrades library={library} />);
    const row = (name: RegExp) => screen.getByRole("button", { name });
    await user.click(row(/^very important/));
    expect(row(/^very important/).getAttribute("aria-expanded")).toBe("true");
    expect(screen.getByText("entscheidend", { exact: false }).textContent).toBe("🇩🇪\u00a0\u00a0entscheidend · wesentlich");
    expect(screen.getByText("crucial", { selector: "strong" })).toBeDefined();
    expect(document.querySelector(".q-example")!.textContent).toBe("“It is very important crucial to us.”");
    await vi.waitFor(() => expect(playback.backend.calls).toContainEqual({ method: "fetchSpeech", arg: "crucial" }));
    await user.click(screen.getByRole("button", { name: "Listen" }));
    expect(row(/^very important/).getAttribute("aria-expanded")).toBe("true");
    await user.click(row(/^think/));
    expect(row(/^very important/).getAttribute("aria-expanded")).toBe("false");
    expect(document.querySelector(".q-example")!.textContent).toBe("“I reckon so.”");
    await user.click(row(/^think/));
    expect(document.querySelector(".q-example")).toBeNull();
  });

  it("offers accept and dismiss in the row's context menu", async () => {
    const library = libraryFixture();
    const [upgrade] = (library.suggested = upgrades(1));
    const { user, dictation } = renderView(<Upgrades library={library} />);
    fireEvent.contextMenu(screen.getByRole("button", { name: /^plain 0/ }), { clientX: 20, clientY: 30 });
    await user.click(screen.getByRole("menuitem", { name: "Learn" }));
    // Choosing from the menu is not a click on the row.
    expect(screen.getByRole("button", { name: /^plain 0/ }).getAttribute("aria-expanded")).toBe("false");
    fireEvent.contextMenu(screen.getByRole("button", { name: /^plain 0/ }), { clientX: 20, clientY: 30 });
    await user.click(screen.getByRole("menuitem", { name: "Dismiss" }));
    expect(dictation.calls.map((c) => [c.method, c.args])).toEqual([
      ["send", [{ addUpgrade: { id: upgrade!.id } }]],
      ["dismissUpgrade", [upgrade!.id]],
    ]);
  });
});

describe("suggested spellings", () => {
  it("shows three on Home, adds, and strikes the misheard form", async () => {
    const library = libraryFixture();
    library.spellings = [1, 2, 3, 4].map((i) => spellingFixture({ heard: `heard ${i}`, word: `Word${i}`, example: `Say heard ${i} now.` }));
    const opened: string[] = [];
    const { user, dictation } = renderView(
      <Spellings library={library} seeAll={() => opened.push("dictionary")} />,
    );
    expect(screen.getByText("Suggested for your dictionary")).toBeDefined();
    expect(screen.getAllByRole("button", { name: /^heard \d/ })).toHaveLength(3);
    expect(screen.getByText("heard 1").className).toContain("q-struck");
    await user.click(screen.getByRole("button", { name: "See all 4" }));
    expect(opened).toEqual(["dictionary"]);
    await user.click(within(screen.getByRole("button", { name: /^heard 2/ })).getByRole("button", { name: "Add" }));
    expect(dictation.callsOf("send")).toEqual([[{ addSpelling: { id: library.spellings[1]!.id } }]]);
    await user.click(screen.getByRole("button", { name: /^heard 1/ }));
    expect(document.querySelector(".q-example")!.textContent).toBe("“Say heard 1 Word1 now.”");
  });
});

