// The Dictionary and Snippets screens in WebKitGTK over the fake controller: adding through their dialogs and
// deleting from a row's button and its menu.
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { describe, it } from "node:test";
import { viewRig } from "./lib/harness.js";

const rig = viewRig();

const sent = async (view) => (await view.controllerCalls()).filter(([m]) => m === "send").map(([, [command]]) => command);

/** Opens the context menu of `element` with a secondary click and chooses `label`. */
async function chooseFromMenu(browser, element, label) {
  await browser.performActions([
    {
      type: "pointer",
      id: "mouse",
      parameters: { pointerType: "mouse" },
      actions: [
        { type: "pointerMove", origin: element, x: 0, y: 0 },
        { type: "pointerDown", button: 2 },
        { type: "pointerUp", button: 2 },
      ],
    },
  ]);
  await browser.$(`//*[@role="menuitem"][normalize-space()="${label}"]`).click();
}

describe("dictionary", () => {
  it("adds a typed word trimmed with Enter, and deletes words from the hover button and the menu", async () => {
    const view = await rig.open("dictionary");
    const { browser } = view;
    if (process.env.QUILLO_VIEW_PICTURES) writeFileSync("/tmp/dictionary.png", await view.picture());
    await browser.$("button*=Word or phrase").click();
    const field = await browser.$("input[aria-label='Word or phrase']");
    assert.ok(await field.isFocused());
    await browser.keys([..."  Kubectl  ", "Enter"]);
    await browser.$("[role=dialog]").waitForExist({ reverse: true, timeout: 2000 });
    const [add] = await sent(view);
    assert.equal(add.addTerm.term.text, "Kubectl");

    const row = await browser.$(`//div[contains(@class, "q-term")][.//div[text()="Nestwick"]]`);
    await row.moveTo();
    await row.$("button[title=Delete]").click();
    await chooseFromMenu(browser, await browser.$(`//div[text()="Kubernetes"]`), "Delete");
    const library = await view.run((h) => h.dictation.getSnapshot().library);
    assert.deepEqual((await sent(view)).slice(1), [
      { deleteTerm: { id: library.terms[0].id } },
      { deleteTerm: { id: library.terms[1].id } },
    ]);
  });
});

describe("snippets", () => {
  it("starts a snippet from a ready-made trigger with the account's text, adds it, and deletes one from its menu", async () => {
    const view = await rig.open("snippets");
    const { browser } = view;
    if (process.env.QUILLO_VIEW_PICTURES) writeFileSync("/tmp/snippets.png", await view.picture());
    assert.deepEqual(
      await view.run(() => [...document.querySelectorAll(".q-ready-chip")].map((chip) => chip.textContent)),
      ["my name", "my email", "my LinkedIn", "my phone number"],
    );
    await browser.$("button=my email").click();
    const text = await browser.$("textarea[aria-label='Quillo pastes']");
    assert.ok(await text.isFocused());
    assert.equal(await text.getValue(), "ann@example.com");
    await browser.$("//*[@role='dialog']//button[normalize-space()='Add']").click();
    const [add] = await sent(view);
    assert.equal(add.addSnippet.snippet.trigger, "my email");
    assert.equal(add.addSnippet.snippet.text, "ann@example.com");

    await chooseFromMenu(browser, await browser.$(".q-snippet-chip"), "Delete");
    const library = await view.run((h) => h.dictation.getSnapshot().library);
    assert.deepEqual((await sent(view))[1], { deleteSnippet: { id: library.snippets[0].id } });
  });
});
