import { describe, expect, it } from "vitest";

// The bootstrap module renders on import; test the pure label switch through a fresh copy.
describe("view switch", () => {
  it.each([
    ["main", "main"],
    ["overlay", "overlay"],
    ["guides", "guides"],
    ["settings", "main"],
    ["", "main"],
  ])("label %j opens the %s view", async (label, view) => {
    const { viewForLabel } = await import("./viewForLabel");
    expect(viewForLabel(label)).toBe(view);
  });
});
