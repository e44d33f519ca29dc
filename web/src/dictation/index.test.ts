import { describe, expect, it } from "vitest";
import { initialDictationState, screenState } from ".";

describe("the screens' state", () => {
  it("stays the same record while only the levels change, and follows any other change", () => {
    const first = initialDictationState({ enabled: true, shortcut: "rightControl" });
    expect(screenState(null, first)).toBe(first);
    expect(screenState(first, { ...first, levels: first.levels.map(() => 0.5) })).toBe(first);
    const recording = { ...first, levels: first.levels.map(() => 0.7), phase: { type: "recording" as const, handsFree: false } };
    expect(screenState(first, recording)).toBe(recording);
  });
});
