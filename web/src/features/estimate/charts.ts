// The geometry of the estimate's two charts: where every line, dot and label goes, from the points the server
// sends and the chart's width.
import type { VocabularyPoint, WordRange } from "../../backend/records";
import { startOfDay } from "../../upgrade";
import { addDays } from "../insights/maths";
import { niceTicks, type Point } from "./curve";
import { levelIndexOf, levels } from "./levels";

const dayMillis = 86_400_000;

/** Width of the value labels right of the plot, px. */
export const labelGutter = 44;
/** The reference line of an eloquent native speaker, words. */
export const eloquentNative = 27_000;
/** Month marks of the projection. */
export const monthMarks = [3, 6, 12] as const;
/** Days the projection spans. */
const futureDays = 360;

export function midpoint(point: Pick<VocabularyPoint, "words" | "high">): number {
  return Math.trunc((point.words + (point.high ?? point.words)) / 2);
}

export const round100 = (value: number) => Math.round(value / 100) * 100;

/** A y scale's domain; an empty one (all values equal) is widened upwards so the axis still reads. */
function domain(low: number, high: number): { low: number; high: number } {
  return high > low ? { low, high } : { low, high: low + 1000 };
}

/** "Jan 5", or "Jan 5, 2025" with the year. */
export function shortDate(date: Date, withYear = false): string {
  return date.toLocaleDateString("en-US", { month: "short", day: "numeric", ...(withYear && { year: "numeric" }) });
}

/** Words saved a week at `pace` a day: "7", or "10–11" between two whole numbers. */
export function wordsPerWeek(pace = 1): string {
  const week = pace * 7;
  if (Math.abs(week - Math.round(week)) < 1e-9) return String(Math.round(week));
  return `${Math.floor(week)}–${Math.ceil(week)}`;
}

// ---------------------------------------------------------------------------------------------------------------
// Projection

export const projectionHeight = 180;
const plotTop = 8;
const plotBottom = 160;
export const axisLabelY = 176;
/** Pointer distance, px, within which today is picked. */
const todaySnap = 12;

export interface ProjectionInput {
  points: readonly VocabularyPoint[];
  ahead: readonly VocabularyPoint[];
  likely?: WordRange;
  width: number;
  now: Date;
}

export interface FuturePoint {
  day: Date;
  words: number;
  high: number;
  mid: number;
  x: number;
}

export interface ProjectionGeometry {
  plotWidth: number;
  today: Date;
  todayX: number;
  /** Today's words: the last point's. */
  current: number;
  /** Maps an axis value (−1 history start, 0 today, 1 a year on) and a date to x. */
  axisX(t: number): number;
  dayAxis(day: Date): number;
  y(value: number): number;
  low: number;
  high: number;
  ticks: number[];
  history: { day: Date; words: number; x: number; y: number }[];
  /** The today point, then the months ahead. */
  future: FuturePoint[];
  end: FuturePoint;
  /** The month marks the projection reaches, with their point. */
  marks: { month: number; x: number; point: FuturePoint; onEnd: boolean }[];
  firstDay: Date;
  /** The first day's label carries the year when the history spans more than a year. */
  firstDayWithYear: boolean;
  eloquentLine: boolean;
  /** The next level that the projection reaches past today's high. */
  nextLevel?: { index: number; y: number };
}

export function projectionGeometry({ points, ahead, likely, width, now }: ProjectionInput): ProjectionGeometry {
  const plotWidth = Math.max(1, width - labelGutter);
  const today = startOfDay(now);
  const firstDay = points.length > 0 ? startOfDay(points[0]!.day) : today;
  const pastSpan = Math.max(dayMillis, today.getTime() - firstDay.getTime());
  const futureSpan = addDays(today, futureDays).getTime() - today.getTime();
  const dayAxis = (day: Date) => {
    const offset = day.getTime() - today.getTime();
    return offset <= 0 ? offset / pastSpan : offset / futureSpan;
  };
  const axisX = (t: number) => ((t + 1) / 2) * plotWidth;

  const current = points.at(-1)?.words ?? 0;
  const first = ahead[0];
  const firstHigh = first?.high ?? first?.words ?? 0;
  const spread = first && firstHigh + first.words > 0 ? (firstHigh - first.words) / (firstHigh + first.words) : 0;
  const futureRaw = [
    { day: today, words: Math.round(current * (1 - spread)), high: Math.round(current * (1 + spread)) },
    ...ahead.slice(0, 12).map((point) => ({ day: point.day, words: point.words, high: point.high ?? point.words })),
  ];

  const values = [
    ...points.map((point) => point.words),
    ...futureRaw.flatMap((point) => [point.words, point.high]),
    ...(likely ? [likely.low, likely.high] : []),
  ];
  let low = Math.floor((Math.min(...values) * 0.92) / 1000) * 1000;
  let high = Math.ceil((Math.max(...values) * 1.08) / 1000) * 1000;
  if (eloquentNative <= high * 1.12) high = Math.max(high, 29_000);
  ({ low, high } = domain(low, high));
  const y = (value: number) => plotBottom - ((value - low) / (high - low)) * (plotBottom - plotTop);

  const future = futureRaw.map((point) => ({ ...point, mid: midpoint(point), x: axisX(dayAxis(point.day)) }));
  const end = future.at(-1)!;
  const reached = ahead.length;
  const marks = monthMarks
    .filter((month) => month <= reached)
    .map((month) => ({ month, x: axisX(month / 12), point: future[month]!, onEnd: future[month] === end }));

  const todayHigh = future[0]!.high;
  const above = levelIndexOf(todayHigh) + 1;
  const nextLevel = above < levels.length && end.high >= levels[above]!.from ? { index: above, y: y(levels[above]!.from) } : undefined;

  return {
    plotWidth,
    today,
    todayX: axisX(0),
    current,
    axisX,
    dayAxis,
    y,
    low,
    high,
    ticks: niceTicks(low, high, 4),
    history: points.map((point) => ({ day: point.day, words: point.words, x: axisX(dayAxis(point.day)), y: y(point.words) })),
    future,
    end,
    marks,
    firstDay,
    firstDayWithYear: today.getTime() - firstDay.getTime() > 365 * dayMillis,
    eloquentLine: high >= eloquentNative,
    nextLevel,
  };
}

/** What the pointer at `x` picks: a day (today is the last point's day) or a month mark. */
export function projectionPick(geometry: ProjectionGeometry, x: number): { day: Date | null; month: number | null } {
  const last = geometry.history.at(-1)?.day ?? geometry.today;
  if (Math.abs(x - geometry.todayX) <= todaySnap) return { day: last, month: null };
  const t = (x / geometry.plotWidth) * 2 - 1;
  const candidates: { t: number; day: Date | null; month: number | null }[] = [
    ...geometry.history.map((point) => ({ t: geometry.dayAxis(point.day), day: point.day, month: null })),
    { t: 0, day: last, month: null },
    ...geometry.marks.map((mark) => ({ t: mark.month / 12, day: null, month: mark.month })),
  ];
  let best = candidates[0]!;
  for (const candidate of candidates) if (Math.abs(candidate.t - t) < Math.abs(best.t - t)) best = candidate;
  return { day: best.day, month: best.month };
}

// ---------------------------------------------------------------------------------------------------------------
// History

export const historyHeight = 140;
const historyTop = 6;
const historyBottom = 120;
const historyInset = 6;
export const historyLabelY = 136;
/** The span shown is at least two weeks. */
const minimumSpanDays = 13;
const trailingDays = 14;

export interface HistoryGeometry {
  plotWidth: number;
  x(date: Date): number;
  y(value: number): number;
  /** The time at pointer x, within the span. */
  timeAt(x: number): Date;
  ticks: number[];
  points: (Point & { day: Date; words: number })[];
  /** Faint dots at the last value on the days after it within the span. */
  trailing: Point[];
  /** Date labels at 0, 1/3, 2/3 and the whole span. */
  labels: { x: number; text: string }[];
}

export function historyGeometry(points: readonly VocabularyPoint[], width: number): HistoryGeometry {
  const plotWidth = Math.max(1, width - labelGutter);
  const first = startOfDay(points[0]?.day ?? new Date(0));
  const lastDay = startOfDay(points.at(-1)?.day ?? first);
  const endTime = Math.max(lastDay.getTime(), addDays(first, minimumSpanDays).getTime());
  const span = endTime - first.getTime();
  const left = historyInset;
  const right = plotWidth - historyInset;
  const x = (date: Date) => left + ((date.getTime() - first.getTime()) / span) * (right - left);
  const timeAt = (px: number) => new Date(first.getTime() + ((Math.min(right, Math.max(left, px)) - left) / (right - left)) * span);

  const words = points.map((point) => point.words);
  const { low, high } = domain(Math.floor((Math.min(...words) * 0.85) / 1000) * 1000, Math.ceil((Math.max(...words) * 1.15) / 1000) * 1000);
  const y = (value: number) => historyBottom - ((value - low) / (high - low)) * (historyBottom - historyTop);

  const lastWords = words.at(-1) ?? 0;
  const trailing: Point[] = [];
  for (let day = 1; day <= trailingDays; day++) {
    const date = addDays(lastDay, day);
    if (date.getTime() > endTime) break;
    trailing.push({ x: x(date), y: y(lastWords) });
  }
  const spanDays = Math.round(span / dayMillis);
  const labels = [0, 1 / 3, 2 / 3, 1].map((share) => {
    const date = addDays(first, Math.round(spanDays * share));
    return { x: x(date), text: shortDate(date) };
  });
  return {
    plotWidth,
    x,
    y,
    timeAt,
    ticks: niceTicks(low, high, 4),
    points: points.map((point) => ({ x: x(point.day), y: y(point.words), day: point.day, words: point.words })),
    trailing,
    labels,
  };
}

/** The last point on or before a day's end; none before the first. */
export function pointOn<T extends { day: Date }>(points: readonly T[], day: Date): T | undefined {
  const end = addDays(day, 1).getTime();
  let found: T | undefined;
  for (const point of points) if (point.day.getTime() < end) found = point;
  return found;
}
