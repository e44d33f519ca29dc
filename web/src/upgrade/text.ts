// Word counting and the packing of due words into chip rows.
import { fontSans } from "../theme/fonts";

export const FILLER_WORDS: ReadonlySet<string> = new Set([
  "ah", "eh", "er", "hm", "hmm", "huh", "mhm", "mm", "mmm", "oh", "uh", "uhm", "um", "umm",
]);

// Only these six: a no-break space joins, it does not separate.
const separators = /[ \t\n\v\f\r]+/;
const letterOrDigit = /[\p{L}\p{N}]/u;
const letterRuns = /\p{L}+/gu;
const utf8 = new TextEncoder();

function isFiller(token: string): boolean {
  if (utf8.encode(token).length > 5 || !/^[aehmou]/i.test(token)) return false;
  return (token.match(letterRuns) ?? []).every((run) => FILLER_WORDS.has(run.toLowerCase()));
}

/** Tokens with a letter or digit that are not fillers: "um, so uh I think" has 3. */
export function countWords(text: string): number {
  let count = 0;
  for (const token of text.split(separators)) {
    if (letterOrDigit.test(token) && !isFiller(token)) count += 1;
  }
  return count;
}

let canvasContext: CanvasRenderingContext2D | null | undefined;

/** The rendered width of `text` in `font` (CSS font shorthand); 7 px a character where nothing can measure. */
export function measureTextWidth(text: string, font: string): number {
  if (canvasContext === undefined) {
    canvasContext = null;
    try {
      canvasContext = typeof document === "undefined" ? null : document.createElement("canvas").getContext("2d");
    } catch {
      // a document without canvas support: keep the estimate
    }
  }
  if (!canvasContext) return text.length * 7;
  canvasContext.font = font;
  return canvasContext.measureText(text).width;
}

export type MeasureText = (text: string, font: string) => number;

/** What the packing reads of a due word: its shown text and its translation line, if any. */
export interface PackedWord {
  word: { better: string };
  native?: string | undefined;
}


const maxRowWidth = 360;
const gap = 6;
const maxRows = 3;
const fillTolerance = 0.03;

/** Each due word's chip width in pixels, in the given order. */
export function chipWidths(due: readonly PackedWord[], measure: MeasureText = measureTextWidth): number[] {
  const natives = due.some((word) => word.native !== undefined);
  // Measured in the stack the chips are drawn in, so the widths are the drawn widths.
  const wordFont = `500 ${natives ? 12 : 13}px ${fontSans}`;
  const nativeFont = `400 10px ${fontSans}`;
  return due.map((word) => {
    const text = Math.ceil(measure(word.word.better, wordFont));
    const width = natives ? Math.max(text + 10, Math.ceil(measure(word.native ?? "", nativeFont))) + 16 : text + 31;
    return Math.min(width, maxRowWidth);
  });
}

interface Split {
  rows: number[];
  fill: number;
  area: number;
}

/** Every way of cutting `count` sorted chips into one, two or three consecutive rows, as row lengths. */
function* rowSplits(count: number): Generator<number[]> {
  yield [count];
  for (let k = 1; k <= Math.floor(count / 2); k++) yield [k, count - k];
  for (let a = 1; a <= Math.floor(count / 3); a++) {
    for (let b = a; b <= Math.floor((count - a) / 2); b++) yield [a, b, count - a - b];
  }
}

function bestSplit(widths: readonly number[]): Split | undefined {
  let best: Split | undefined;
  const total = widths.reduce((sum, width) => sum + width, 0);
  for (const rows of rowSplits(widths.length)) {
    let start = 0;
    let widest = 0;
    for (const length of rows) {
      const row = widths.slice(start, start + length);
      widest = Math.max(widest, row.reduce((sum, width) => sum + width, 0) + gap * (length - 1));
      start += length;
    }
    if (widest > maxRowWidth) continue;
    const area = widest * rows.length;
    const split = { rows, fill: total / area, area };
    if (
      !best ||
      split.fill > best.fill + fillTolerance ||
      (split.fill > best.fill - fillTolerance && split.area < best.area)
    ) {
      best = split;
    }
  }
  return best;
}

/**
 * Packs due words into at most three rows of chips no wider than 360 px: the most words that fit, in the
 * given order of preference, arranged narrowest first in the fullest, then smallest, block.
 */
export function arrangeWords<T extends PackedWord>(due: readonly T[], measure: MeasureText = measureTextWidth): T[][] {
  const widths = chipWidths(due, measure);
  // No row holds more chips than the narrowest chips can fill, so larger counts cannot fit: skip them.
  const narrowest = Math.min(...widths);
  const ceiling = Math.min(due.length, maxRows * Math.floor((maxRowWidth + gap) / (narrowest + gap)));
  for (let count = ceiling; count >= 1; count--) {
    const chosen = due
      .slice(0, count)
      .map((word, index) => ({ word, width: widths[index]! }))
      .sort((a, b) => a.width - b.width);
    const split = bestSplit(chosen.map((chip) => chip.width));
    if (!split) continue;
    const rows: T[][] = [];
    let start = 0;
    for (const length of split.rows) {
      rows.push(chosen.slice(start, start + length).map((chip) => chip.word));
      start += length;
    }
    return rows;
  }
  return [];
}

/** How many due words `arrangeWords` places: what the overlay is showing. */
export function countArrangedWords(due: readonly PackedWord[], measure: MeasureText = measureTextWidth): number {
  return arrangeWords(due, measure).reduce((sum, row) => sum + row.length, 0);
}
