// The Home screen's rules for showing the history: day groups, their summaries, the greeting, and how a search
// match is found, cut out and marked.
import type { HistoryEntry } from "../../backend/messages";
import type { DictationStats } from "../../backend/records";
import { containsIgnoringCase, matchPattern } from "../../kit/textSearch";
import { countWords, formatNumber, startOfDay } from "../../upgrade";

export interface DayGroup {
  /** Local midnight of the group's day. */
  day: Date;
  entries: HistoryEntry[];
}

/** Consecutive entries of one local day form a group, in the order given. */
export function groupByDay(entries: readonly HistoryEntry[]): DayGroup[] {
  const groups: DayGroup[] = [];
  for (const entry of entries) {
    const day = startOfDay(entry.date);
    const last = groups.at(-1);
    if (last && last.day.getTime() === day.getTime()) last.entries.push(entry);
    else groups.push({ day, entries: [entry] });
  }
  return groups;
}

/** A day's totals as the backend counts them over the whole history. */
export interface DayTotals {
  dictations: number;
  words: number;
}

/** The statistics' per-day totals by local midnight (ms); days without a dictation count are left out. */
export function totalsByDay(days: DictationStats["days"]): Map<number, DayTotals> {
  const totals = new Map<number, DayTotals>();
  for (const { day, words, dictations } of days) {
    if (dictations === undefined) continue;
    const key = startOfDay(day).getTime();
    const held = totals.get(key) ?? { dictations: 0, words: 0 };
    totals.set(key, { dictations: held.dictations + dictations, words: held.words + words });
  }
  return totals;
}

/**
 * "3 dictations · 1,204 words": one form for every count. The day's own totals when the backend has them (and
 * they are not behind what is loaded); otherwise the loaded entries, marked "+" when more of the day may lie
 * beyond the loaded page.
 */
export function daySummary(entries: readonly HistoryEntry[], totals?: DayTotals, partial = false): string {
  if (totals && totals.dictations >= entries.length) {
    return `${formatNumber(totals.dictations)} dictations · ${formatNumber(totals.words)} words`;
  }
  const words = entries.reduce((sum, entry) => sum + countWords(entry.text), 0);
  const more = partial ? "+" : "";
  return `${formatNumber(entries.length)}${more} dictations · ${formatNumber(words)}${more} words`;
}

export function greeting(now: Date): string {
  const hour = now.getHours();
  if (hour >= 5 && hour < 12) return "Good morning";
  if (hour >= 12 && hour < 18) return "Good afternoon";
  return "Good evening";
}

/** The local date as "2025-03-04". */
export function isoDay(date: Date): string {
  const pad = (n: number, width: number) => String(n).padStart(width, "0");
  return `${pad(date.getFullYear(), 4)}-${pad(date.getMonth() + 1, 2)}-${pad(date.getDate(), 2)}`;
}

/** Local midnight of a date field's "2025-03-04"; null for anything else. */
export function dayOfIso(text: string): Date | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (!match) return null;
  const day = new Date(Number(match[1]), Number(match[2]) - 1, Number(match[3]));
  return Number.isNaN(day.getTime()) ? null : day;
}

/** Local midnight of the day after. */
export function nextMidnight(day: Date): Date {
  return new Date(day.getFullYear(), day.getMonth(), day.getDate() + 1);
}

const lineBreaks = /[\n\v\f\r\u0085\u2028\u2029]+/g;
/** A match ending this far in shows the text from its start. */
const excerptStart = 120;
/** Context kept before a match further in. */
const excerptLead = 40;

/**
 * The text on one line, cut to start shortly before the first match when that match lies beyond the first 120
 * characters: at most 40 characters before it, from just after the first space among them, behind "…".
 */
export function excerptAroundMatch(text: string, query: string): string {
  const line = text.replace(lineBreaks, " ");
  if (!query) return line;
  const match = matchPattern(query).exec(line);
  if (!match || match.index + match[0].length <= excerptStart) return line;
  let start = Math.max(0, match.index - excerptLead);
  const space = line.slice(start, match.index).indexOf(" ");
  if (space >= 0) start += space + 1;
  return `…${line.slice(start)}`;
}

export interface TextPiece {
  text: string;
  match: boolean;
}

/** The text cut into matches of the query and what lies between them. */
export function splitMatches(text: string, query: string): TextPiece[] {
  if (!query) return [{ text, match: false }];
  const pieces: TextPiece[] = [];
  const pattern = matchPattern(query);
  let at = 0;
  for (let found = pattern.exec(text); found; found = pattern.exec(text)) {
    if (found[0].length === 0) {
      pattern.lastIndex++;
      continue;
    }
    if (found.index > at) pieces.push({ text: text.slice(at, found.index), match: false });
    pieces.push({ text: found[0], match: true });
    at = found.index + found[0].length;
  }
  if (at < text.length || pieces.length === 0) pieces.push({ text: text.slice(at), match: false });
  return pieces;
}

/**
 * The entries to list while the typed search may not have been answered yet: a typed search the controller does
 * not hold yet filters its entries here at once.
 */
export function entriesToShow(typed: string, held: { search: string; entries: HistoryEntry[] }): HistoryEntry[] {
  if (typed === "" || typed === held.search) return held.entries;
  return held.entries.filter((entry) => containsIgnoringCase(entry.text, typed));
}

export type EmptyKind = "none" | "noResults" | "noDictations" | "pending";

/** What shows when no entry is listed: nothing while a query is on its way. */
export function emptyKind(shown: number, typed: string, search: string): EmptyKind {
  if (shown > 0) return "none";
  if (typed !== search) return "pending";
  return search === "" ? "noDictations" : "noResults";
}
