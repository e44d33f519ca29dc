import { describe, expect, it } from "vitest";
import type { DueWord } from "../backend/messages";
import { upgradeFixture } from "../testing/fixtures";
import { arrangeWords, chipWidths, countArrangedWords, countWords } from "./text";

describe("countWords", () => {
  it.each([
    ["um, so uh I think", 3],
    ["", 0],
    ["   \t\n ", 0],
    ["42", 1],
    ["Uh", 0],
    ["UMM", 0],
    ["uh-huh", 1], // both runs are fillers, but 6 bytes is too long for one
    ["hmmm", 1], // not a listed filler
    ["Umm…", 1], // the ellipsis makes it 6 bytes
    ["oh!", 0],
    ["(um)", 1], // does not begin with a filler letter
    ["café au lait", 3],
    ["😀 👍", 0],
    ["a\u00a0b", 1], // a no-break space joins
    ["one\vtwo\fthree\rfour", 4],
    ["ah-eh", 0], // 5 bytes, every run a filler
  ])("%j has %i", (text, count) => {
    expect(countWords(text)).toBe(count);
  });
});

/** Due words whose chip texts measure as given (each character of "w" counts 1 px). */
function due(widths: number[], natives?: (number | undefined)[]): DueWord[] {
  return widths.map((width, i) => ({
    word: upgradeFixture({ better: "w".repeat(width) + `#${i}` }),
    native: natives?.[i] === undefined ? undefined : "n".repeat(natives[i]!),
  }));
}
// "w" × n then "#i": only the w's count, so a word's width is exactly n.
const measure = (text: string) => [...text].filter((c) => c === "w" || c === "n").length;
const names = (rows: DueWord[][]) => rows.map((row) => row.map((word) => Number(word.word.better.split("#")[1])));

describe("chipWidths", () => {
  it("pads words by 31 px without native lines and caps at 360", () => {
    expect(chipWidths(due([50, 400]), measure)).toEqual([81, 360]);
  });

  it("with a native line anywhere: the wider of word + 10 and the native, plus 16", () => {
    expect(chipWidths(due([50, 20, 30], [undefined, 60, 10]), measure)).toEqual([76, 76, 56]);
  });

  it("rounds measured widths up before adding", () => {
    expect(chipWidths(due([1]), () => 10.2)).toEqual([42]);
  });
});

describe("arrangeWords", () => {
  it("gives no rows for no words", () => {
    expect(arrangeWords([], measure)).toEqual([]);
  });

  it("puts one very long word alone in one row", () => {
    const rows = arrangeWords(due([500]), measure);
    expect(names(rows)).toEqual([[0]]);
    expect(chipWidths(rows[0]!, measure)).toEqual([360]);
  });

  it("places six of nine 120 px chips, two to a row", () => {
    const rows = arrangeWords(due(Array(9).fill(89)), measure);
    expect(rows.map((row) => row.length)).toEqual([2, 2, 2]);
    expect(names(rows).flat().sort()).toEqual([0, 1, 2, 3, 4, 5]);
    expect(countArrangedWords(due(Array(9).fill(89)), measure)).toBe(6);
  });

  it("sorts the chosen words narrowest first", () => {
    expect(names(arrangeWords(due([60, 10, 30]), measure))).toEqual([[1, 2, 0]]);
  });

  it("prefers a fuller block, and a smaller one when the fill is close", () => {
    // Chips of 100, 100 and 150 px: one row (362 px) does not fit; 100 | 100 150 fills 350 / 512 = 0.68;
    // three rows fill 350 / 450 = 0.78, more than 0.03 better.
    expect(names(arrangeWords(due([69, 69, 119]), measure))).toEqual([[0], [1], [2]]);
    // Four chips of 80 px: one row of 338 px fills 0.947; two rows of 166 px fill 0.964, not 0.03 better, but
    // within 0.03 and smaller (332 against 338): they win.
    expect(arrangeWords(due([49, 49, 49, 49]), measure).map((row) => row.length)).toEqual([2, 2]);
  });

  it("handles long lists without trying counts that cannot fit", () => {
    const many = due(Array(500).fill(20));
    const started = performance.now();
    const rows = arrangeWords(many, measure);
    expect(performance.now() - started).toBeLessThan(500);
    expect(rows.flat()).toHaveLength(18); // 51 px chips: 6 a row (6 × 51 + 5 × 6 = 336; a 7th makes 393)
  });
});
