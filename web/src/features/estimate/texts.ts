// What the estimate card and its developer panel say: the headline, the caption, the settling sentence, and the
// sums behind the number.
import type { ActiveVocabulary, VocabularyDetail } from "../../backend/records";
import { formatNumber } from "../../upgrade";
import { midpoint, pointOn, round100, shortDate } from "./charts";

/** The estimate settles after this many days… */
export const settleDays = 14;
/** …and this many words. */
export const settleWords = 25_000;
/** Words a minute of dictation brings, for the time to a first range. */
export const dictationPace = 133;

/** With a fixed number of fraction digits, or between two bounds of them. */
export function decimals(value: number, min: number, max = min): string {
  return value.toLocaleString("en-US", { minimumFractionDigits: min, maximumFractionDigits: max });
}

export type EstimateView =
  | { kind: "points"; shown: number; headline: string; caption: string }
  | { kind: "early"; headline: string; caption: string; sentence: string; progress: number }
  | { kind: "toGo"; headline: string; caption: string; sentence: string; progress: number; done: string; remaining: string }
  | { kind: "missing" }
  | { kind: "loading" };

const clamp01 = (value: number) => Math.min(1, Math.max(0, Number.isFinite(value) ? value : 0));

function settleSentence(): string {
  return `Your estimate settles after ${settleDays} days and ${formatNumber(settleWords)} words`;
}

/** What the card shows for the estimate, with the pointer on a day or a month mark of the chart (or neither). */
export function estimateView(
  estimate: ActiveVocabulary | undefined,
  wordListMissing: boolean,
  hovered: { day: Date | null; month: number | null },
): EstimateView {
  if (!estimate) return wordListMissing ? { kind: "missing" } : { kind: "loading" };
  const { points, words, needed } = estimate;
  const last = points.at(-1);
  if (last) {
    const month = hovered.month !== null ? estimate.ahead?.[hovered.month - 1] : undefined;
    const day = hovered.day !== null ? pointOn(points, hovered.day) : undefined;
    const shown = month ? round100(midpoint(month)) : (day ?? last).words;
    let caption: string;
    if (month) {
      const when = hovered.month === 12 ? "in a year" : `in ${hovered.month} months`;
      caption = `words ${when}, likely ${formatNumber(round100(month.words))}–${formatNumber(round100(month.high ?? month.words))}`;
    } else if (hovered.day !== null) {
      caption = `words on ${shortDate(hovered.day, true)}`;
    } else if (estimate.likely) {
      caption = `words, likely ${formatNumber(estimate.likely.low)}–${formatNumber(estimate.likely.high)}, from how you naturally speak`;
    } else {
      caption = "words, estimated from how you naturally speak";
    }
    return { kind: "points", shown, headline: `≈ ${formatNumber(shown)}`, caption };
  }
  const remaining = Math.max(0, needed - words);
  if (estimate.early) {
    const daysToGo = Math.max(0, estimate.neededDays ?? 0);
    const parts: string[] = [];
    if (daysToGo > 0) parts.push(`${formatNumber(daysToGo)} ${daysToGo === 1 ? "day" : "days"}`);
    if (remaining > 0) parts.push(`${formatNumber(remaining)} words`);
    const togo = parts.length > 0 ? `: ${parts.join(" and ")} to go.` : ".";
    return {
      kind: "early",
      headline: `≈ ${formatNumber(estimate.early.low)}–${formatNumber(estimate.early.high)}`,
      caption: "words, a first range",
      sentence: `${settleSentence()}${togo} Until then it narrows as you dictate, and using the words you save raises it.`,
      progress: clamp01(Math.min(needed > 0 ? words / needed : 1, (settleDays - daysToGo) / settleDays)),
    };
  }
  return {
    kind: "toGo",
    headline: formatNumber(remaining),
    caption: "words to a first range",
    sentence: `${settleSentence()}; a first range shows from ${formatNumber(needed)}.`,
    progress: clamp01(needed > 0 ? words / needed : 1),
    done: `${formatNumber(words)} of ${formatNumber(needed)}`,
    remaining: `about ${formatNumber(Math.max(1, Math.ceil(remaining / dictationPace)))} min of dictation`,
  };
}

// ---------------------------------------------------------------------------------------------------------------
// The developer panel

/** A stretch is this many content words. */
const stretchWords = 1000;

export interface EstimateSums {
  stretches: number[];
  /** The unfinished stretch's content words (content mod 1,000). */
  said: number;
  /** Rare words of the unfinished stretch, counted when it has words and full stretches exist. */
  live?: number;
  weight: number;
  fullMean: number;
  mean: number;
  median: number;
  /** The number the formula gives today. */
  words: number;
}

export function estimateSums(detail: VocabularyDetail, shown: number): EstimateSums {
  const stretches = detail.stretches;
  const n = stretches.length;
  const said = detail.content % stretchWords;
  const live = said > 0 && n > 0 ? detail.live : undefined;
  const weight = live !== undefined ? said / stretchWords : 0;
  const sum = stretches.reduce((a, b) => a + b, 0);
  const sorted = [...stretches].sort((a, b) => a - b);
  const middle = Math.floor(n / 2);
  const median = n === 0 ? 0 : n % 2 === 1 ? sorted[middle]! : (sorted[middle - 1]! + sorted[middle]!) / 2;
  return {
    stretches,
    said,
    live,
    weight,
    fullMean: n > 0 ? sum / n : 0,
    mean: n + weight > 0 ? (sum + (live ?? 0)) / (n + weight) : 0,
    median,
    words: detail.words ?? shown,
  };
}

/** "12 Feb" or "12 Feb – 19 Feb" for a stretch's dates. */
function spanText(span: { start: Date; end: Date } | undefined): string {
  if (!span) return "";
  const start = shortDate(span.start);
  const end = shortDate(span.end);
  return ` · ${start === end ? start : `${start} – ${end}`}`;
}

/** The bar chart's caption: the hovered bar's story, or the spread of the stretches. */
export function barCaption(detail: VocabularyDetail, sums: EstimateSums, hovered: number | null): string {
  const n = sums.stretches.length;
  if (hovered !== null && hovered >= n && sums.live !== undefined) {
    return `live · ${formatNumber(sums.live)} rare words in ${formatNumber(sums.said)}/${formatNumber(stretchWords)} words${spanText(detail.spans?.[hovered])}`;
  }
  if (hovered !== null && hovered < n) {
    return `stretch ${hovered + 1} of ${n} · ${formatNumber(sums.stretches[hovered]!)} rare words${spanText(detail.spans?.[hovered])}`;
  }
  return `min ${formatNumber(Math.min(...sums.stretches))} · median ${decimals(sums.median, 0, 1)} · max ${formatNumber(Math.max(...sums.stretches))} rare words per stretch`;
}

export interface BarChartGeometry {
  bars: { value: number; live: boolean; height: number }[];
  meanHeight: number;
}

/** Bar heights over the chart's 92 px: the domain runs from a ten below the least to twenty above the most. */
export function barChart(sums: EstimateSums, barsHeight = 92): BarChartGeometry {
  const values = [...sums.stretches, ...(sums.live !== undefined ? [sums.live] : [])];
  const low = Math.floor(Math.min(...values) / 10) * 10 - 10;
  const high = Math.floor(Math.max(...values) / 10) * 10 + 20;
  const height = (value: number) => Math.max(0, ((value - low) / (high - low)) * barsHeight);
  return {
    bars: values.map((value, index) => ({ value, live: index >= sums.stretches.length, height: height(value) })),
    meanHeight: height(sums.fullMean),
  };
}

export { stretchWords };
