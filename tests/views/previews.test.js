// The two preview pages in WebKitGTK: their pictures, the inert sample content, and the sound map that still
// speaks and shows its tips.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { viewRig } from "./lib/harness.js";

const rig = viewRig();

describe("previews", () => {
  it("draws the notetaker preview under its badge as its baseline", async () => {
    const view = await rig.open("notetaker");
    assert.equal(await view.browser.$(".q-soon-pill").getText(), "Coming soon: a preview of meeting notes");
    await view.matchesBaseline("preview-notetaker");
  });

  it("draws the pronunciation preview as its baseline", async () => {
    const view = await rig.open("pronunciation");
    assert.deepEqual(
      await view.run(() => [...document.querySelectorAll(".q-preview-stat-value")].map((e) => e.textContent)),
      ["94%", "4", "4"],
    );
    await view.matchesBaseline("preview-pronunciation");
  });

  it("pulses the sample check a few times, then rests", async () => {
    const view = await rig.open("pronunciation", { params: { still: "0" } });
    const pulses = () => view.run(() => document.getAnimations().filter((a) => a.playState === "running").map((a) => a.animationName));
    assert.deepEqual(await pulses(), ["q-pulse"]);
    await view.browser.waitUntil(async () => (await pulses()).length === 0, { timeout: 10_000, timeoutMsg: `still running: ${await pulses()}` });
  });

  it("keeps pointer and keyboard off the sample content", async () => {
    const view = await rig.open("pronunciation");
    const { browser } = view;
    // A press on a practice row's Listen button reaches nothing.
    await view.run(() => document.querySelector("[data-practice=think]").scrollIntoView({ block: "center" }));
    await browser.$("[data-practice=think] button[aria-label=Listen]").click().catch(() => {});
    // Tab walks the sound map's tiles only.
    const focused = [];
    for (let i = 0; i < 30; i++) {
      await browser.keys("Tab");
      focused.push(await view.run(() => document.activeElement?.dataset.sound ?? document.activeElement?.tagName));
    }
    assert.ok(focused.every((name) => name === "BODY" || /^[a-z]+$/.test(name)), `focused ${focused}`);
    assert.ok(focused.includes("th"));
    assert.deepEqual(await view.run((h) => h.playback.backend.calls), []);
  });

  it("speaks a sound's example on a press and shows its tip and the slips on hover", async () => {
    const view = await rig.open("pronunciation");
    const { browser } = view;
    const tile = await browser.$("[data-sound=th]");
    await tile.scrollIntoView({ block: "center" });
    await tile.moveTo();
    const tip = await browser.$("[role=tooltip]");
    await tip.waitForExist({ timeout: 2000 });
    const text = await tip.getText();
    for (const part of ["as in “think”", "Needs work", "Tongue tip between your teeth and blow gently.", "Your slips", "think → “sink” ×7", "clothes → “close” ×1"]) {
      assert.ok(text.includes(part), `${part} in ${text}`);
    }
    await tile.click();
    await browser.waitUntil(() => view.run((h) => h.playback.backend.calls.length > 0), { timeout: 2000 });
    assert.deepEqual(await view.run((h) => h.playback.backend.calls), [{ method: "fetchSpeech", arg: "think" }]);
  });
});
