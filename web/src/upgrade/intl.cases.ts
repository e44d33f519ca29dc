// The formatting cases that depend on the engine's internationalisation data, as one table: Vitest runs it
// in Node, and the harness view "intl" runs the same table inside WebKitGTK, the engine the program ships on.
// Local dates are built from parts, so the cases hold in any zone; the daylight-saving ones matter in a zone
// that has it (the harness runs in America/New_York).
import { languageName, flagEmoji } from "./coaching";
import { dayLabel, formatCompact, formatNumber, formatRelative, formatTimeOfDay, wordsAndPhrases } from "./format";

export type IntlCase = [name: string, actual: () => string, expected: string];

const at = new Date("2025-03-04T12:00:00Z");
const shifted = (seconds: number) => new Date(at.getTime() + seconds * 1000);
const local = (month: number, day: number, hour: number, minute: number) => new Date(2025, month - 1, day, hour, minute);

export const intlCases: IntlCase[] = [
  ...(
    [
      [0, "0"],
      [999, "999"],
      [12_345, "12,345"],
      [-1_234_567, "-1,234,567"],
      [1_234.5, "1,234.5"],
    ] as const
  ).map(([value, text]): IntlCase => [`formatNumber ${value}`, () => formatNumber(value), text]),
  ...(
    [
      [0, "0"],
      [999, "999"],
      [1_000, "1K"],
      [1_999, "1.9K"],
      [12_345, "12.3K"],
      [999_999, "999.9K"],
      [1_999_999, "1.9M"],
      [2_500_000_000, "2.5B"],
      [-1_999, "-1.9K"],
      [0.5, "0.5"],
    ] as const
  ).map(([value, text]): IntlCase => [`formatCompact ${value}`, () => formatCompact(value), text]),
  ...(
    [
      [0, "now"],
      [-20, "20 seconds ago"],
      [59, "in 59 seconds"],
      [-60, "1 minute ago"],
      [-3_599, "60 minutes ago"],
      [3_600, "in 1 hour"],
      [-86_400, "yesterday"],
      [86_400, "tomorrow"],
      [3 * 86_400, "in 3 days"],
      [-14 * 86_400, "2 weeks ago"],
      [-2_592_000, "last month"],
      [2 * 31_536_000, "in 2 years"],
    ] as const
  ).map(([seconds, text]): IntlCase => [`formatRelative ${seconds} s`, () => formatRelative(shifted(seconds), at), text]),
  ["formatTimeOfDay 9:05", () => formatTimeOfDay(local(3, 4, 9, 5)), "9:05 AM"],
  ["formatTimeOfDay midnight", () => formatTimeOfDay(local(3, 4, 0, 0)), "12:00 AM"],
  ["formatTimeOfDay noon", () => formatTimeOfDay(local(3, 4, 12, 0)), "12:00 PM"],
  ["formatTimeOfDay 23:59", () => formatTimeOfDay(local(3, 4, 23, 59)), "11:59 PM"],
  ["dayLabel same day", () => dayLabel(local(3, 4, 0, 1), local(3, 4, 23, 59)), "Today"],
  ["dayLabel 23:30 yesterday at 00:10", () => dayLabel(local(3, 3, 23, 30), local(3, 4, 0, 10)), "Yesterday"],
  ["dayLabel two days back", () => dayLabel(local(3, 2, 23, 30), local(3, 4, 0, 10)), "Sunday, Mar 2"],
  ["dayLabel across the spring change", () => dayLabel(local(3, 9, 0, 30), local(3, 10, 0, 10)), "Yesterday"],
  ["dayLabel across the autumn change", () => dayLabel(local(11, 2, 0, 30), local(11, 3, 23, 50)), "Yesterday"],
  ["dayLabel a year back", () => dayLabel(local(1, 5, 12, 0), local(3, 4, 12, 0)), "Sunday, Jan 5"],
  ["wordsAndPhrases 2, 1", () => wordsAndPhrases(2, 1), "2 words and 1 phrase"],
  ["wordsAndPhrases 1, 0", () => wordsAndPhrases(1, 0), "1 word"],
  ["wordsAndPhrases 0, 3", () => wordsAndPhrases(0, 3), "3 phrases"],
  ["wordsAndPhrases 0, 0", () => wordsAndPhrases(0, 0), ""],
  ...(
    [
      ["de", "German"],
      ["es", "Spanish"],
      ["pt-BR", "Brazilian Portuguese"],
      ["zh", "Chinese"],
      ["xx", "xx"],
      ["not a code", "not a code"],
    ] as const
  ).map(([code, name]): IntlCase => [`languageName ${code}`, () => languageName(code), name]),
  ...(
    [
      ["en", "🇺🇸"],
      ["de", "🇩🇪"],
      ["ar", "🇪🇬"],
      ["ja", "🇯🇵"],
      ["pt-BR", "🇧🇷"],
      ["not a code", ""],
    ] as const
  ).map(([code, flag]): IntlCase => [`flagEmoji ${code}`, () => flagEmoji(code), flag]),
];

/** Runs every case; answers the ones that failed, with what they gave. */
export function failedIntlCases(): { name: string; actual: string; expected: string }[] {
  return intlCases.flatMap(([name, actual, expected]) => {
    let text: string;
    try {
      text = actual();
    } catch (error) {
      text = `threw ${String(error)}`;
    }
    return text === expected ? [] : [{ name, actual: text, expected }];
  });
}
