// The figures the Insights screen derives from the server's statistics: speed bands and percentiles, time saved,
// weekly rates, the heat map's geometry, the language split and the places bars. Pure, so the tables of the
// tests can pin them down.
import type { DictationStats, WeekStats } from "../../backend/records";
import { formatNumber, startOfDay } from "../../upgrade";

// ---------------------------------------------------------------------------------------------------------------
// Speed

export interface SpeedBand {
  name: string;
  /** Lower bound, words per minute. */
  from: number;
  color: string;
}

export const speedBands: readonly SpeedBand[] = [
  { name: "Steady", from: 0, color: "#00c7be" },
  { name: "Fluent", from: 110, color: "#34c759" },
  { name: "Quick", from: 140, color: "#ffcc00" },
  { name: "Rapid", from: 170, color: "#ff9500" },
  { name: "Auctioneer", from: 200, color: "#ff3b30" },
];

/** Index of the last band whose lower bound is at most the speed. */
export function bandIndexOf(speed: number): number {
  let found = 0;
  speedBands.forEach((band, index) => {
    if (band.from <= speed) found = index;
  });
  return found;
}

/** The band after the given one, if any. */
export function nextBand(index: number): SpeedBand | undefined {
  return speedBands[index + 1];
}

/** "Under 110 wpm", "110–140 wpm", "200+ wpm". */
export function bandRangeText(index: number): string {
  const band = speedBands[index]!;
  const next = nextBand(index);
  if (!next) return `${band.from}+ wpm`;
  if (index === 0) return `Under ${next.from} wpm`;
  return `${band.from}–${next.from} wpm`;
}

const scaleLow = 60;
const scaleHigh = 240;

/** Where a speed sits on the bar, 0 to 1: the bar spans 60 to 240 words per minute. */
export function speedScale(speed: number): number {
  return (Math.min(Math.max(speed, scaleLow), scaleHigh) - scaleLow) / (scaleHigh - scaleLow);
}

export interface BandSegment {
  index: number;
  /** Start and width on the bar's scale, 0 to 1. */
  start: number;
  share: number;
  /** The part of the segment that the speed covers, 0 to 1. */
  filled: number;
  /** At or past the pace coach's cap. */
  hatched: boolean;
}

/** The bar's five segments for speed `w` (0: nothing filled) and the coach's cap, if any. */
export function bandSegments(w: number, cap: number | undefined): BandSegment[] {
  const at = speedScale(w);
  return speedBands.map((band, index) => {
    const start = speedScale(band.from);
    const next = nextBand(index);
    const share = (next ? speedScale(next.from) : 1) - start;
    const filled = w > 0 && share > 0 ? Math.min(1, Math.max(0, (at - start) / share)) : 0;
    return { index, start, share, filled, hatched: cap !== undefined && band.from >= cap };
  });
}

/** Gap between the bar's segments, px. */
export const segmentGap = 4;

/**
 * A speed's place on the bar as a CSS length: the segments share the bar's width less the gaps, so a point at
 * scale share s inside segment i lies at s of (width − 4 gaps) plus i gaps.
 */
export function barOffset(speed: number): string {
  const at = speedScale(speed);
  const gaps = speedBands.length - 1;
  // The segment the point lies in; the right end of a segment belongs to it.
  let index = 0;
  bandSegments(0, undefined).forEach((segment) => {
    if (at > segment.start) index = segment.index;
  });
  const px = index * segmentGap - at * gaps * segmentGap;
  return `calc(${round4(at * 100)}% ${px < 0 ? "-" : "+"} ${round4(Math.abs(px))}px)`;
}

function round4(value: number): number {
  return Math.round(value * 1e4) / 1e4;
}

/** What the speed card says: its headline and the muted text beside it. */
export function speedTexts(w: number, hovered: number | null, cap: number | undefined): { headline: string; detail: string } {
  const current = w > 0 ? bandIndexOf(w) : null;
  const named = hovered ?? current;
  const headline = named === null ? "—" : speedBands[named]!.name;
  if (hovered !== null) {
    const past = cap !== undefined && speedBands[hovered]!.from >= cap;
    return { headline, detail: bandRangeText(hovered) + (past ? " · past the coach's cap" : "") };
  }
  if (w === 0) return { headline, detail: "Your pace shows after a dictation" };
  const next = nextBand(current!);
  return { headline, detail: `${formatNumber(w)} wpm` + (next ? ` · ${formatNumber(next.from - w)} to ${next.name}` : "") };
}

// ---------------------------------------------------------------------------------------------------------------
// Percentiles

/** The complementary error function, Abramowitz and Stegun 7.1.26 (error below 1.5e-7). */
export function erfc(x: number): number {
  if (x < 0) return 2 - erfc(-x);
  const t = 1 / (1 + 0.3275911 * x);
  const poly = t * (0.254829592 + t * (-0.284496736 + t * (1.421413741 + t * (-1.453152027 + t * 1.061405429))));
  return poly * Math.exp(-x * x);
}

/** The share, in percent, of speakers faster than `w`: normal with mean 110 and deviation 25; 1 to 99, whole. */
export function speedPercentile(w: number): number {
  const p = 50 * erfc((w - 110) / (25 * Math.SQRT2));
  return Math.min(99, Math.max(1, Math.round(p)));
}

const wordKnots: readonly (readonly [words: number, percent: number])[] = [
  [1_000, 99],
  [90_000, 17],
  [1_100_000, 5],
  [2_300_000, 1],
];

/** The share, in percent, of users who dictated more: log-log interpolation between the knots; 0.01 to 99. */
export function wordsPercentile(total: number): number {
  let k = 0;
  wordKnots.forEach(([words], index) => {
    if (words <= total) k = index;
  });
  k = Math.min(k, wordKnots.length - 2);
  const [w0, p0] = wordKnots[k]!;
  const [w1, p1] = wordKnots[k + 1]!;
  const log = Math.log(p0) + ((Math.log(Math.max(total, 1)) - Math.log(w0)) * (Math.log(p1) - Math.log(p0))) / (Math.log(w1) - Math.log(w0));
  return Math.min(99, Math.max(0.01, Math.exp(log)));
}

function fixed(value: number, digits: number): string {
  return value.toLocaleString("en-US", { minimumFractionDigits: digits, maximumFractionDigits: digits });
}

/**
 * The badge's percent: two decimals below 1, one decimal up to 5, none above. 5 itself takes a decimal so that
 * the knot at 1,100,000 words reads "5.0" like the values just under it, which round to 5.0 as well.
 */
export function percentText(percent: number): string {
  if (percent < 1) return fixed(percent, 2);
  if (percent <= 5) return fixed(percent, 1);
  return fixed(percent, 0);
}

// ---------------------------------------------------------------------------------------------------------------
// Time saved

/** Typing speed the time saved is measured against, words per minute. */
export const typingSpeed = 40;

/** Seconds saved against typing the same words: at least 0, whole. */
export function secondsSaved(stats: Pick<DictationStats, "totalWords" | "spokenSeconds">): number {
  return Math.max(0, Math.floor((stats.totalWords / typingSpeed) * 60 - stats.spokenSeconds));
}

/**
 * The two largest non-zero units of hours, minutes and seconds ("1h 5s", "1h 32m"); hours and minutes are
 * rounded by the seconds first, half to the even minute, carrying into the hours ("3h 0m"). "0s" for nothing.
 */
export function durationText(seconds: number): string {
  let h = Math.floor(seconds / 3600);
  let m = Math.floor(seconds / 60) % 60;
  const s = seconds % 60;
  const parts = (
    [
      [h, "h"],
      [m, "m"],
      [s, "s"],
    ] as const
  ).filter(([value]) => value > 0);
  const kept = parts.slice(0, 2);
  if (kept.length === 0) return "0s";
  if (kept.length === 2 && kept[0]![1] === "h" && kept[1]![1] === "m") {
    if (s > 30 || (s === 30 && m % 2 === 1)) m += 1;
    if (m === 60) {
      h += 1;
      m = 0;
    }
    return `${h}h ${m}m`;
  }
  return kept.map(([value, unit]) => `${value}${unit}`).join(" ");
}

// ---------------------------------------------------------------------------------------------------------------
// Fluency

/** Listening below this many seconds gives no struggle rate. */
export const minimumListening = 60;

export interface FluencyStat {
  label: string;
  value: string;
  change?: string;
}

type Rate = number | null;

const rateChange = 0.0005;
const struggleChange = 0.05;
// Differences are compared with a little room, so a difference of exactly a threshold counts.
const slack = 1e-12;

function change(now: Rate, before: Rate, threshold: number, text: (difference: number) => string): string | undefined {
  if (now === null || before === null) return undefined;
  const difference = Math.abs(now - before);
  if (difference + slack < threshold) return undefined;
  return (now < before ? "↓" : "↑") + text(difference);
}

export function weekRates(week: WeekStats): { fillers: Rate; repeats: Rate; struggles: Rate } {
  return {
    fillers: week.words > 0 ? week.fillers / week.words : null,
    repeats: week.words > 0 ? week.repetitions / week.words : null,
    struggles: week.listened >= minimumListening ? (week.struggles / week.listened) * 60 : null,
  };
}

const percentOf = (rate: number) => `${fixed(rate * 100, 1)}%`;

/** The fluency card's three stats, this week against last. */
export function fluencyStats(thisWeek: WeekStats, lastWeek: WeekStats): FluencyStat[] {
  const now = weekRates(thisWeek);
  const before = weekRates(lastWeek);
  const rate = (label: string, key: "fillers" | "repeats"): FluencyStat => ({
    label,
    value: now[key] === null ? "—" : percentOf(now[key]),
    change: change(now[key], before[key], rateChange, percentOf),
  });
  return [
    rate("fillers", "fillers"),
    rate("repeats", "repeats"),
    {
      label: "struggles/min",
      value: fixed(now.struggles ?? 0, 1),
      change: change(now.struggles, before.struggles, struggleChange, (difference) => fixed(difference, 1)),
    },
  ];
}

// ---------------------------------------------------------------------------------------------------------------
// Heat map

/** Width of the weekday label column, px. */
export const labelColumn = 26;
export const cellGap = 4;

/** Columns (weeks) and cell size for a width; no columns while the width is unknown. */
export function heatMapGrid(width: number): { columns: number; cell: number } {
  if (width <= 0) return { columns: 0, cell: 0 };
  const columns = Math.max(1, Math.floor((width - labelColumn) / 18));
  return { columns, cell: Math.max(12, (width - labelColumn) / columns - cellGap) };
}

/** The first day of the week in the system's language: 0 Sunday … 6 Saturday; Sunday when it does not say. */
export function systemWeekStart(language: string = globalThis.navigator?.language ?? "en-US"): number {
  try {
    const locale = new Intl.Locale(language) as Intl.Locale & {
      getWeekInfo?: () => { firstDay: number };
      weekInfo?: { firstDay: number };
    };
    const firstDay = (locale.getWeekInfo?.() ?? locale.weekInfo)?.firstDay;
    return typeof firstDay === "number" ? firstDay % 7 : 0;
  } catch {
    return 0;
  }
}

/** The local day `days` after `date`'s day (calendar days, so a daylight-saving change moves nothing). */
export function addDays(date: Date, days: number): Date {
  return new Date(date.getFullYear(), date.getMonth(), date.getDate() + days);
}

/** Words per local day, by the day's local midnight in milliseconds. */
export function wordsByDay(days: DictationStats["days"]): Map<number, number> {
  const counts = new Map<number, number>();
  for (const day of days) {
    const key = startOfDay(day.day).getTime();
    counts.set(key, (counts.get(key) ?? 0) + day.words);
  }
  return counts;
}

export interface HeatCell {
  day: Date;
  /** Words that day; null after today (an empty slot). */
  count: number | null;
  today: boolean;
}

export interface HeatMapLayout {
  /** columns[week][weekday row] */
  columns: HeatCell[][];
  /** Month labels: the column and the short month name. */
  months: { column: number; text: string }[];
  /** Weekday labels by row; "" on rows without one. */
  weekdays: string[];
  /** The largest count of all days (not only the shown ones), at least 1. */
  max: number;
}

const shortMonths = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
const shortWeekdays = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"];

/** The grid of `columns` weeks ending with the current week, starting on `weekStart`. */
export function heatMap(counts: Map<number, number>, columns: number, now: Date, weekStart: number): HeatMapLayout {
  const today = startOfDay(now);
  const currentWeek = addDays(today, -((today.getDay() - weekStart + 7) % 7));
  const first = addDays(currentWeek, -7 * (columns - 1));
  const grid: HeatCell[][] = [];
  // Shading scales to the largest count of all, so a day keeps its shade whatever the card's width.
  let max = 1;
  for (const count of counts.values()) max = Math.max(max, count);
  for (let column = 0; column < columns; column++) {
    const cells: HeatCell[] = [];
    for (let row = 0; row < 7; row++) {
      const day = addDays(first, column * 7 + row);
      const future = day.getTime() > today.getTime();
      const count = future ? null : (counts.get(day.getTime()) ?? 0);
      cells.push({ day, count, today: day.getTime() === today.getTime() });
    }
    grid.push(cells);
  }
  const changed = (column: number) =>
    column >= 1 && grid[column]![0]!.day.getMonth() !== grid[column - 1]![0]!.day.getMonth();
  const months: HeatMapLayout["months"] = [];
  for (let column = 1; column < columns - 2; column++) {
    if (changed(column) && !changed(column - 1) && !changed(column - 2)) {
      months.push({ column, text: shortMonths[grid[column]![0]!.day.getMonth()]! });
    }
  }
  const weekdays = Array.from({ length: 7 }, (_, row) => (row % 2 === 1 ? shortWeekdays[(weekStart + row) % 7]! : ""));
  return { columns: grid, months, weekdays, max };
}

/** How much of the accent colour a day's cell takes, percent with one decimal; null for the neutral fill. */
export function heatStrength(count: number, max: number): number | null {
  if (count <= 0) return null;
  return Math.round((30 + (70 * count) / Math.max(1, max)) * 10) / 10;
}

/** The legend's five swatch counts. */
export function legendCounts(max: number): number[] {
  return [0, 1, 2, 3, 4].map((k) => Math.floor((k * max) / 4));
}

const hoverFormat = new Intl.DateTimeFormat("en-US", { weekday: "short", month: "short", day: "numeric" });

/** "Tue, Mar 4 · 1,234 words". */
export function hoveredDayText(cell: HeatCell): string {
  return `${hoverFormat.format(cell.day)} · ${formatNumber(cell.count ?? 0)} words`;
}

// ---------------------------------------------------------------------------------------------------------------
// Languages and places

export const englishColor = "#155dfc";
export const nativeColors = ["#af52de", "#ff9500", "#34c759", "#ff3b30", "#30b0c7", "#ff2d55", "#5856d6", "#00c7be"];

/** The English share of the words, 0 to 1. */
export function englishShare(englishWords: number, words: number): number {
  return words > 0 ? Math.min(1, englishWords / words) : 0;
}

/** "50%", with one decimal near the ends: "99.5%", "0.4%". */
export function shareText(share: number): string {
  return `${fixed(share * 100, share > 0.99 || share < 0.01 ? 1 : 0)}%`;
}

/** The native language's colour: by the sum of its code's code points; the first without a language. */
export function nativeColor(code: string | undefined): string {
  if (!code) return nativeColors[0]!;
  let sum = 0;
  for (const char of code) sum += char.codePointAt(0)!;
  return nativeColors[sum % nativeColors.length]!;
}

export const placeColors = ["#155dfc", "#2b7fff", "#5ea0ff", "#93c1ff"];
export const placesShown = 6;

export interface PlaceRow {
  name: string;
  /** " · " + the app, when both a site and an app are given. */
  app?: string;
  bundleID?: string;
  site?: string;
  color: string;
  /** Bar width as a CSS length. */
  width: string;
  percent: string;
}

export function placeRows(usage: DictationStats["appUsage"], total: number): PlaceRow[] {
  const largest = Math.max(1, ...usage.map((row) => row.words));
  return usage.slice(0, placesShown).map((row, index) => ({
    name: row.name,
    app: row.site && row.app ? row.app : undefined,
    bundleID: row.bundleID,
    site: row.site,
    color: placeColors[Math.min(index, placeColors.length - 1)]!,
    width: `max(40px, ${round4((row.words / largest) * 55)}%)`,
    percent: `${total > 0 ? Math.round((row.words / total) * 100) : 0}%`,
  }));
}
