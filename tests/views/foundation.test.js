// The theme, the kit and the formatting utilities in WebKitGTK.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { viewRig } from "./lib/harness.js";

const rig = viewRig();

describe("foundation", () => {
  it("draws the gallery as its baseline: every component, every icon, both overlay schemes", async () => {
    const view = await rig.open("gallery");
    await view.matchesBaseline("gallery");
  });

  it("formats numbers, dates and languages as Node does", async () => {
    const view = await rig.open("intl");
    const [count, failed] = await view.run(() => {
      const pre = document.getElementById("intl-results");
      return [Number(pre.dataset.count), JSON.parse(pre.textContent)];
    });
    assert.ok(count > 50);
    assert.deepEqual(failed, []);
  });
});
