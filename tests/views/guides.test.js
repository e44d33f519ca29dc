// The guides window's page in WebKitGTK: four docking targets, the one named by the "guides" event highlighted.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { viewRig } from "./lib/harness.js";

const rig = viewRig();

/** Each target's centre, scale and whether its fill and dashed outline show. */
const targets = (view) =>
  view.run(() =>
    Object.fromEntries(
      [...document.querySelectorAll("[data-target]")].map((target) => {
        const r = target.getBoundingClientRect();
        const opacity = (selector) => Number(getComputedStyle(target.querySelector(selector)).opacity);
        return [
          target.dataset.target,
          {
            // The scaled target keeps its centre, to within layout rounding.
            centre: [r.left + r.width / 2, r.top + r.height / 2].map((v) => Math.round(v * 100) / 100),
            scale: new DOMMatrix(getComputedStyle(target).transform).a,
            fill: opacity(".gd-fill"),
            outline: opacity(".gd-outline"),
          },
        ];
      }),
    ),
  );

async function guide(view, payload) {
  await view.run((h, payload) => h.shell.emit("guides", payload), payload);
  // A round trip through the page's event queue before looking.
  await view.browser.executeAsync((done) => setTimeout(done, 30));
}

describe("guides page", () => {
  it("places the four targets 36 px inside the edges' middles and highlights the named one", async () => {
    const view = await rig.open("guides");
    await view.browser.waitUntil(() => view.run((h) => h.shell.listening.has("guides")));
    const plain = { scale: 1, fill: 0, outline: 0.35 };
    const lit = { scale: 1.06, fill: 1, outline: 0 };
    const at = { top: [480, 36], bottom: [480, 504], left: [36, 270], right: [924, 270] };
    const expect = (highlighted) =>
      Object.fromEntries(Object.entries(at).map(([slot, centre]) => [slot, { centre, ...(slot === highlighted ? lit : plain) }]));

    assert.deepEqual(await targets(view), expect(null));
    await guide(view, "left");
    assert.deepEqual(await targets(view), expect("left"));
    // Payloads that are no edge are dropped: the highlight stays.
    for (const payload of ["middle", 3, { slot: "top" }]) await guide(view, payload);
    assert.deepEqual(await targets(view), expect("left"));
    await guide(view, null);
    assert.deepEqual(await targets(view), expect(null));
  });

  it("draws its frame with the bottom target highlighted", async () => {
    const view = await rig.open("guides");
    await view.browser.waitUntil(() => view.run((h) => h.shell.listening.has("guides")));
    await guide(view, "bottom");
    await view.matchesBaseline("guides");
  });
});
