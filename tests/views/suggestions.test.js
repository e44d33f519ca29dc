// The suggestion lists in WebKitGTK: accept, dismiss and the keyboard undo.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { viewRig } from "./lib/harness.js";

const rig = viewRig();

/** The suggestion row whose plain form is `before`. */
function rowOf(browser, before) {
  return browser.$(`//div[@role="button"][.//span[text()="${before}"]]`);
}

describe("suggestion lists", () => {
  it("undoes two dismissals with Ctrl+Z, latest first, and leaves Ctrl+Z in the search field alone", async () => {
    const view = await rig.open("suggestions");
    const { browser } = view;
    const library = await view.run((h) => h.dictation.getSnapshot().library);
    const [crucial] = library.suggested;
    const [spelling] = library.spellings;
    const dismiss = (before) => rowOf(browser, before).$("button[aria-label=Dismiss]").click();
    await dismiss("very important");
    await dismiss("nest wick");
    await browser.$("input[type=search]").click();
    await browser.keys(["Control", "z"]);
    assert.deepEqual(await view.controllerCalls(), [
      ["dismissUpgrade", [crucial.id]],
      ["dismissSpelling", [spelling.id]],
    ]);
    await browser.execute(() => document.activeElement.blur());
    await browser.keys(["Control", "z"]);
    await browser.keys(["Control", "z"]);
    await browser.keys(["Control", "z"]);
    const sent = (await view.controllerCalls()).filter(([method]) => method === "send").map(([, [command]]) => command);
    assert.deepEqual(Object.keys(sent[0]), ["restoreSpelling"]);
    assert.equal(sent[0].restoreSpelling.spelling.id, spelling.id);
    assert.equal(sent[0].restoreSpelling.at, 0);
    assert.equal(sent[1].restoreUpgrade.upgrade.id, crucial.id);
    assert.equal(sent[1].restoreUpgrade.at, 0);
    assert.equal(sent.length, 2);
  });

  it("expands a row to its example and Listen, and accepts from the context menu", async () => {
    const view = await rig.open("suggestions");
    const { browser } = view;
    const row = await rowOf(browser, "think");
    await row.click();
    assert.equal(await row.getAttribute("aria-expanded"), "true");
    assert.equal(await view.run(() => document.querySelector("[aria-expanded=true] .q-example")?.textContent), "“I reckon so.”");
    assert.ok(await row.$("button[title=Listen]").isExisting());
    await browser.performActions([
      { type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions: [
        { type: "pointerMove", origin: row, x: 0, y: 0 },
        { type: "pointerDown", button: 2 },
        { type: "pointerUp", button: 2 },
      ] },
    ]);
    await browser.$(`//*[@role="menuitem"][normalize-space()="Learn"]`).click();
    const library = await view.run((h) => h.dictation.getSnapshot().library);
    assert.deepEqual(await view.controllerCalls(), [["send", [{ addUpgrade: { id: library.suggested[1].id } }]]]);
  });
});
