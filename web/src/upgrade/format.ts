// Numbers, dates and times as the interface shows them: always United States English, whatever the
// system language.

const locale = "en-US";
const numberFormat = new Intl.NumberFormat(locale);
const mantissaFormat = new Intl.NumberFormat(locale, { maximumFractionDigits: 1 });
const relativeFormat = new Intl.RelativeTimeFormat(locale, { numeric: "auto" });
const timeFormat = new Intl.DateTimeFormat(locale, { hour: "numeric", minute: "2-digit", hour12: true });
const dayFormat = new Intl.DateTimeFormat(locale, { weekday: "long", month: "short", day: "numeric" });

/** Newer ICU puts a narrow no-break space before "AM"/"PM", older ICU a plain space: one form everywhere. */
function plainSpaces(text: string): string {
  return text.replace(/[\u202f\u00a0]/g, " ");
}

/** Grouped digits: 12,345. */
export function formatNumber(value: number): string {
  return numberFormat.format(value);
}

const compactUnits: readonly [number, string][] = [
  [1e12, "T"],
  [1e9, "B"],
  [1e6, "M"],
  [1e3, "K"],
];

/**
 * Compact notation with at most one fraction digit, truncated toward zero so a figure is never shown larger
 * than it is: 1,999 → 1.9K, 1,999,999 → 1.9M, 999 → 999. Done by hand: engines differ in their support of
 * truncating compact formats.
 */
export function formatCompact(value: number): string {
  if (!Number.isFinite(value)) return formatNumber(value);
  const sign = value < 0 ? "-" : "";
  const size = Math.abs(value);
  const [unit, suffix] = compactUnits.find(([unit]) => size >= unit) ?? [1, ""];
  // Scale by ten before dividing: 12,345 * 10 / 1,000 is exact where 12.345 * 10 is not.
  const tenths = Math.trunc((size * 10) / unit);
  if (tenths === 0) return "0";
  return sign + mantissaFormat.format(tenths / 10) + suffix;
}

const relativeUnits: readonly [number, Intl.RelativeTimeFormatUnit][] = [
  [31_536_000, "year"],
  [2_592_000, "month"],
  [604_800, "week"],
  [86_400, "day"],
  [3_600, "hour"],
  [60, "minute"],
];

/** "yesterday", "in 3 days", "2 weeks ago", "now": the largest unit the difference reaches, rounded. */
export function formatRelative(date: Date, now: Date): string {
  const seconds = (date.getTime() - now.getTime()) / 1000;
  const size = Math.abs(seconds);
  for (const [length, unit] of relativeUnits) {
    if (size >= length) return relativeFormat.format(roundHalfAway(seconds / length), unit);
  }
  return relativeFormat.format(roundHalfAway(seconds), "second");
}

/** Rounds halves away from zero, so past and future read alike, and never gives -0 ("0 seconds ago"). */
function roundHalfAway(value: number): number {
  const rounded = Math.sign(value) * Math.round(Math.abs(value));
  return rounded === 0 ? 0 : rounded;
}

/** Hour and two-digit minute on a 12-hour clock: 9:05 AM. */
export function formatTimeOfDay(date: Date): string {
  return plainSpaces(timeFormat.format(date));
}

/** Local midnight of the date's day. */
export function startOfDay(date: Date): Date {
  return new Date(date.getFullYear(), date.getMonth(), date.getDate());
}

const dayMillis = 86_400_000;

/** "Today", "Yesterday", or the long weekday, short month and day: Monday, Jan 5. */
export function dayLabel(date: Date, now: Date): string {
  const day = startOfDay(date);
  const today = startOfDay(now);
  if (day.getTime() === today.getTime()) return "Today";
  const yesterday = new Date(today.getFullYear(), today.getMonth(), today.getDate() - 1);
  // Across a daylight-saving change a day is 23 or 25 hours: the rounded difference still says one day.
  if (day.getTime() === yesterday.getTime() || Math.round((today.getTime() - day.getTime()) / dayMillis) === 1) {
    return "Yesterday";
  }
  return plainSpaces(dayFormat.format(date));
}

function counted(count: number, one: string, many: string): string {
  return `${count} ${count === 1 ? one : many}`;
}

/** "2 words and 1 phrase"; a part only when its count is above 0; "" when both are 0. */
export function wordsAndPhrases(words: number, phrases: number): string {
  const parts: string[] = [];
  if (words > 0) parts.push(counted(words, "word", "words"));
  if (phrases > 0) parts.push(counted(phrases, "phrase", "phrases"));
  return parts.join(" and ");
}
