// @vitest-environment happy-dom
import { renderHook } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { initialDictationState } from "../../dictation";
import { useScreenState } from "./AppRoot";

describe("the pages' state", () => {
  it("stays the same record while only the levels change, and follows any other change", () => {
    const first = initialDictationState({ enabled: true, shortcut: "rightControl" });
    const { result, rerender } = renderHook(({ state }) => useScreenState(state), { initialProps: { state: first } });
    rerender({ state: { ...first, levels: first.levels.map(() => 0.5) } });
    expect(result.current).toBe(first);
    const recording = { ...first, levels: first.levels.map(() => 0.7), phase: { type: "recording" as const, handsFree: false } };
    rerender({ state: recording });
    expect(result.current).toBe(recording);
  });
});
