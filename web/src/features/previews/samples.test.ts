import { describe, expect, it } from "vitest";
import { dictationStatus, dueTodayCount, latestDictations, markOccurrences, needsWorkCount } from "./samples";

describe("preview samples", () => {
  it.each([
    ["each first occurrence, ignoring case", "Think, then think again", ["THINK", "again"], [[0, 5], [18, 23]]],
    ["empty and absent strings skipped", "very well", ["", null, undefined, "well"], [[5, 9]]],
    ["left to right whatever the order given", "the three options", ["options", "three"], [[4, 9], [10, 17]]],
    ["an overlapping one dropped", "thing", ["thin", "ing"], [[0, 4]]],
    ["not found", "sounds good", ["very"], []],
  ])("marks %s", (_, text, strings, expected) => {
    expect(markOccurrences(text, strings).map(({ start, end }) => [start, end])).toEqual(expected);
  });

  it("derives the headline numbers and each dictation's status", () => {
    expect([needsWorkCount, dueTodayCount]).toEqual([4, 4]);
    expect(latestDictations.map(dictationStatus)).toEqual([{ kind: "checking" }, { kind: "slips", count: 1 }, { kind: "slips", count: 1 }, { kind: "clear" }]);
  });
});
