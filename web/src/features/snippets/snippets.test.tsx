// @vitest-environment happy-dom
import { screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { useDictation } from "../../dictation";
import { libraryFixture, snippetFixture } from "../../testing/fixtures";
import { renderView } from "../../testing/render";
import { chipTone, listSnippets, readyTriggers, remainingTriggers } from "./snippets";
import { SnippetsPage } from "./SnippetsPage";

describe("snippet rules", () => {
  it.each([
    ["My Email", "blue"],
    ["zoom link", "teal"],
    ["calendar", "teal"],
    ["Office phone", "orange"],
    ["home address", "orange"],
    ["my site", "violet"],
    ["my LinkedIn", "violet"],
    ["mobile", "green"],
    ["my name", "pink"],
    ["sign off", "neutral"],
  ])("%j gets the %s chip", (trigger, tone) => {
    expect(chipTone(trigger)).toBe(tone);
  });

  it("offers the ready-made triggers no snippet has taken, ignoring case", () => {
    const ready = readyTriggers({ name: "Ann Example", email: "ann@example.com" });
    expect(ready.map((item) => item.text)).toEqual(["Ann Example", "ann@example.com", "https://www.linkedin.com/in/", "", ""]);
    expect(readyTriggers(null).map((item) => item.text)).toEqual(["", "", "https://www.linkedin.com/in/", "", ""]);
    expect(remainingTriggers(ready, [snippetFixture({ trigger: "My Email" })]).map((item) => item.trigger)).toEqual([
      "my name",
      "my LinkedIn",
      "my phone number",
      "my address",
    ]);
  });

  it("lists a snippet whose text alone matches the search", () => {
    const snippets = [snippetFixture({ trigger: "sign off", text: "Best wishes,\nAnn" }), snippetFixture({ trigger: "my email", text: "ann@example.com" })];
    expect(listSnippets(snippets, "WISHES")).toEqual([snippets[0]]);
    expect(listSnippets(snippets, "")).toEqual(snippets);
  });
});

function Snippets() {
  const { dictation, state } = useDictation();
  return <SnippetsPage dictation={dictation} state={state} library={state.library!} />;
}

describe("snippets page", () => {
  it("fills the editor with the account's name, and adds the snippet trimmed", async () => {
    const { user, dictation } = renderView(<Snippets />);
    await user.click(screen.getByRole("button", { name: "my name" }));
    const text = screen.getByRole("textbox", { name: "Quillo pastes" });
    expect(screen.getByRole("textbox", { name: "When you say" }).getAttribute("value") ?? "").toBe("my name");
    expect((text as HTMLTextAreaElement).value).toBe("Ann Example");
    expect(document.activeElement).toBe(text);
    await user.type(text, "  ");
    await user.click(screen.getByRole("button", { name: "Add" }));
    const [[command]] = dictation.callsOf("send") as [[{ addSnippet: { snippet: { trigger: string; text: string } } }]];
    expect(command.addSnippet.snippet).toMatchObject({ trigger: "my name", text: "Ann Example" });
  });

  it("signed out, starts 'my name' empty and keeps Add disabled until a text is typed", async () => {
    const { user } = renderView(<Snippets />, { account: { session: null } });
    await user.click(screen.getByRole("button", { name: "my name" }));
    const add = screen.getByRole("button", { name: "Add" });
    expect(add.hasAttribute("disabled")).toBe(true);
    await user.type(screen.getByRole("textbox", { name: "Quillo pastes" }), "Ann");
    expect(add.hasAttribute("disabled")).toBe(false);
  });

  it("starts an empty snippet from the add bar with the trigger focused, and lists and deletes snippets", async () => {
    const library = libraryFixture({ snippets: [] });
    library.snippets = [snippetFixture({ trigger: "My Email", text: "ann@example.com" })];
    const { user, dictation, container } = renderView(<Snippets />, { library });
    expect(screen.queryByRole("button", { name: "my email" })).toBeNull();
    expect(container.querySelector(".q-snippet-chip")!.className).toContain("q-chip-blue");
    await user.click(screen.getByText("When you say…"));
    expect(document.activeElement).toBe(screen.getByRole("textbox", { name: "When you say" }));
    await user.keyboard("{Escape}");
    await user.click(screen.getByRole("button", { name: "Delete" }));
    expect(dictation.callsOf("send")).toEqual([[{ deleteSnippet: { id: library.snippets[0]!.id } }]]);
    await user.type(screen.getByRole("searchbox"), "nothing like it");
    expect(screen.getByText("No Results for “nothing like it”")).toBeDefined();
    expect(screen.queryByText("The stuff you shouldn't have to retype")).toBeNull();
  });
});
