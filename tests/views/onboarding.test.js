// The onboarding, the settings and the update screen in WebKitGTK, over the fakes.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { viewRig } from "./lib/harness.js";

const rig = viewRig();

/** Clicks the first button whose text is `text`. */
async function press(text) {
  const button = await rig.browser.$(`//button[normalize-space(.)=${JSON.stringify(text)}]`);
  await button.click();
}

/** Chooses `value` in the drop-down labelled `label`, as a user's pick reaches the page. */
async function choose(view, label, value) {
  await view.run(
    (_h, label, value) => {
      const select = document.querySelector(`select[aria-label="${label}"]`);
      Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(select, value);
      select.dispatchEvent(new Event("change", { bubbles: true }));
    },
    label,
    value,
  );
}

const text = (view, selector) => view.run((_h, selector) => document.querySelector(selector)?.textContent ?? null, selector);
const shownStep = (view) => view.run(() => document.querySelector("[data-step]").dataset.step);

describe("onboarding", () => {
  it("draws the welcome step as its baseline", async () => {
    const view = await rig.open("onboarding", { params: { step: "welcome" } });
    await view.matchesBaseline("onboarding-welcome");
  });

  it("starts a fresh install on sign-in; a sign-in and Enter move on, but not Enter in the try-it box", async () => {
    const view = await rig.open("onboarding", { params: { signedOut: "1", still: "0" } });
    assert.equal(await shownStep(view), "signIn");
    assert.equal(await view.run(() => document.querySelectorAll(".q-progress-done").length), 1);
    assert.equal(await view.run(() => document.querySelector(".q-onboarding-footer").children.length), 0);
    await press("Continue with Google");
    assert.equal(await shownStep(view), "welcome");
    assert.deepEqual(await view.run((h) => h.account.calls.map((call) => call.method)), ["signIn"]);

    await rig.browser.keys("Enter");
    assert.equal(await shownStep(view), "language");
    // The panel slides in on each change of step.
    assert.equal(await view.run(() => getComputedStyle(document.querySelector(".q-onboarding-panel")).animationName), "q-step-in");

    const tryIt = await rig.open("onboarding", { params: { step: "tryIt" } });
    assert.equal(await tryIt.run(() => document.activeElement.tagName), "TEXTAREA");
    await rig.browser.keys(["H", "i", "Enter"]);
    assert.equal(await shownStep(tryIt), "tryIt");
    assert.equal(await tryIt.run(() => document.activeElement.value), "Hi\n");
    assert.equal(await tryIt.run(() => document.querySelector(".q-primary").disabled), true);
  });

  it("settles the languages: English as native turns the learning language off", async () => {
    const view = await rig.open("onboarding", { params: { step: "language" }, library: "empty" });
    await choose(view, "Native language", "en");
    const calls = (await view.controllerCalls()).filter(([method]) => method === "updateSettings");
    assert.deepEqual(calls, [["updateSettings", [{ nativeLanguage: "en" }]]]);
    const learning = await view.run(() => ({
      disabled: document.querySelector('[aria-label="Learning language"]').getAttribute("aria-disabled"),
      checked: document.querySelector('[aria-label="Learning language"] [aria-checked="true"]').textContent,
    }));
    assert.deepEqual(learning, { disabled: "true", checked: "None" });
    assert.equal(await view.run(() => document.querySelector(".q-primary").disabled), false);
  });
});

describe("settings", () => {
  it("draws the General tab as its baseline", async () => {
    const view = await rig.open("settings");
    await view.matchesBaseline("settings-general");
  });

  it("works before the library arrives: local settings change, account-wide ones stay", async () => {
    const view = await rig.open("settings", { library: "none" });
    await press("Features");
    const formatting = () => view.run(() => document.querySelector('[aria-label="Text formatting"]').getAttribute("aria-checked"));
    assert.equal(await formatting(), "true");
    await (await rig.browser.$('[aria-label="Text formatting"]')).click();
    assert.equal(await formatting(), "true");

    await press("General");
    await (await rig.browser.$('[aria-label="Sound effects"]')).click();
    assert.equal(await view.run(() => JSON.parse(localStorage.getItem("settings")).sounds), false);
    assert.equal(await view.run(() => document.querySelector('[aria-label="Sounds"]')), null);
  });

  it("plays the tap style at once when chosen", async () => {
    const view = await rig.open("settings");
    await choose(view, "Sounds", "tap");
    const played = await view.run((h) => h.shell.callsOf("sound_play").map((call) => call.args));
    assert.deepEqual(played, [{ sound: "confirm", style: "tap" }]);
  });

  it("arms Delete Account on the e-mail in any case and shows the failure", async () => {
    const view = await rig.open("settings");
    await view.run((h) => {
      h.account.delete = () => Promise.reject(new Error("delete account failed with 500"));
    });
    await press("Delete Account");
    const deleteButton = () => view.run(() => document.querySelector('[role="dialog"] .q-settings-destructive.q-settings-prominent').disabled);
    assert.equal(await deleteButton(), true);
    assert.equal(await view.run(() => document.activeElement.getAttribute("aria-label")), "Email");
    await (await rig.browser.$(".q-dialog-field")).addValue(" ANN@Example.COM ");
    assert.equal(await deleteButton(), false);
    await (await rig.browser.$('[role="dialog"] .q-settings-prominent')).click();
    await rig.browser.waitUntil(() => text(view, ".q-dialog-error"), { timeout: 3000 });
    assert.equal(await text(view, ".q-dialog-error"), "Couldn't delete the account. Check your connection and try again.");
    assert.equal(await deleteButton(), false);
  });
});

describe("update screen", () => {
  it("replaces the downloading line with the install button as soon as update-ready arrives", async () => {
    const view = await rig.open("update");
    await rig.browser.waitUntil(() => text(view, ".q-update-faint"), { timeout: 3000 });
    assert.equal(await text(view, ".q-update-faint"), "Downloading the update…");
    await view.run((h) => h.shell.emit("update-ready", "82.1.0"));
    await rig.browser.waitUntil(() => text(view, ".q-primary"), { timeout: 3000 });
    assert.equal(await text(view, ".q-primary"), "Update to version 82.1.0");
    await press("Update to version 82.1.0");
    assert.equal(await view.run((h) => h.shell.callsOf("update_install").length), 1);
  });

  it("offers only the Linux download where the installation cannot update itself", async () => {
    const view = await rig.open("update", { params: { canInstall: "0" } });
    await rig.browser.waitUntil(() => text(view, ".q-update-hint"), { timeout: 3000 });
    await press("Download the new Quillo");
    const opened = await view.run((h) => h.shell.callsOf("open_url").map((call) => call.args.url));
    assert.deepEqual(opened, ["https://quillo.example/download/linux"]);
    assert.equal(await view.run(() => document.querySelectorAll(".q-update button").length), 1);
  });
});
