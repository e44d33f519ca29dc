// @vitest-environment happy-dom
import { act, fireEvent, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { useDictation } from "../../dictation";
import { libraryFixture, spellingFixture, termFixture } from "../../testing/fixtures";
import { renderView } from "../../testing/render";
import { FIXED_NOW } from "../../testing/time";
import { DictionaryPage } from "./DictionaryPage";
import { listTerms, saidText } from "./terms";

describe("terms", () => {
  it("lists the most said first, equal counts in library order, unsaid last; a search filters ignoring case", () => {
    const [a, b, c] = [termFixture({ text: "Alpha" }), termFixture({ text: "beta" }), termFixture({ text: "Gamma" })];
    const library = {
      terms: [a!, b!, c!],
      said: [
        { term: b!.id, count: 5 },
        { term: c!.id, count: 5, last: new Date("2025-03-01T00:00:00Z") },
      ],
    };
    expect(listTerms(library, "").map((t) => [t.term.text, t.count])).toEqual([
      ["beta", 5],
      ["Gamma", 5],
      ["Alpha", 0],
    ]);
    expect(listTerms(library, "A").map((t) => t.term.text)).toEqual(["beta", "Gamma", "Alpha"]);
    expect(listTerms(library, "GAM").map((t) => t.term.text)).toEqual(["Gamma"]);
  });

  it.each([
    [0, "Not said yet"],
    [1, "Said 1 time"],
    [2, "Said 2 times"],
    [1234, "Said 1,234 times"],
  ])("%d reads %j", (count, text) => {
    expect(saidText(count)).toBe(text);
  });
});

function Dictionary() {
  const { dictation, state } = useDictation();
  return <DictionaryPage dictation={dictation} library={state.library!} />;
}

describe("dictionary page", () => {
  it("shows the empty state with nothing at all, the suggested spellings without a search, and hides both while searching", async () => {
    const empty = libraryFixture({ terms: [], spellings: [] });
    const { user, dictation } = renderView(<Dictionary />, { library: empty });
    expect(screen.getByText("No words yet")).toBeDefined();
    act(() => dictation.set({ library: { ...empty, spellings: [spellingFixture()] } }));
    expect(screen.queryByText("No words yet")).toBeNull();
    expect(screen.getByText("Suggested for your dictionary")).toBeDefined();
    await user.type(screen.getByRole("searchbox"), "zz");
    expect(screen.queryByText("Suggested for your dictionary")).toBeNull();
    expect(screen.getByText("No Results for “zz”")).toBeDefined();
    expect(screen.getByText("Word or phrase…")).toBeDefined();
  });

  it("adds a word without the spaces around it; spaces alone cannot be added", async () => {
    const { user, dictation } = renderView(<Dictionary />);
    await user.click(screen.getByText("Word or phrase…"));
    const field = screen.getByRole("textbox", { name: "Word or phrase" });
    expect(document.activeElement).toBe(field);
    await user.type(field, "   ");
    expect(within(screen.getByRole("dialog")).getByRole("button", { name: "Add" }).hasAttribute("disabled")).toBe(true);
    await user.keyboard("{Enter}");
    expect(dictation.callsOf("send")).toEqual([]);
    await user.type(field, " Nestwick Labs  {Enter}");
    const [[command]] = dictation.callsOf("send") as [[{ addTerm: { term: { id: string; text: string } } }]];
    expect(command.addTerm.term.text).toBe("Nestwick Labs");
    expect(command.addTerm.term.id).toMatch(/^[0-9a-f-]{36}$/);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("lists the words with how often and when each was said, and deletes from the row and its menu", async () => {
    vi.useFakeTimers({ now: FIXED_NOW, toFake: ["Date"] });
    const [said, unsaid] = [termFixture({ text: "Kubernetes" }), termFixture({ text: "Nestwick" })];
    const library = libraryFixture({ terms: [], spellings: [] });
    library.terms = [unsaid!, said!];
    library.said = [{ term: said!.id, count: 1, last: new Date("2025-03-02T12:00:00Z") }];
    const { user, dictation, container } = renderView(<Dictionary />, { library });
    expect([...container.querySelectorAll(".q-term")].map((row) => row.textContent)).toEqual([
      "KubernetesLast 2 days agoSaid 1 time",
      "NestwickNot said yet",
    ]);
    expect(screen.getByText("Your words").parentElement!.textContent).toBe("Your words2");
    await user.click(screen.getAllByRole("button", { name: "Delete" })[0]!);
    fireEvent.contextMenu(screen.getByText("Nestwick"), { clientX: 10, clientY: 10 });
    await user.click(screen.getByRole("menuitem", { name: "Delete" }));
    expect(dictation.callsOf("send")).toEqual([[{ deleteTerm: { id: said!.id } }], [{ deleteTerm: { id: unsaid!.id } }]]);
  });
});
