// The held history list and how the backend's `entry` and `page` events change it. Pure: each function answers
// the fields to change, or null when the event changes nothing.
import type { HistoryEntry, HistoryQuery } from "../backend/messages";
import type { DictationState } from "./contract";

type History = Pick<DictationState, "entries" | "recordings" | "hasOlder" | "hasNewer" | "search">;

/**
 * A new or changed entry. A held one is replaced in place; a new one goes before the first held entry with an
 * earlier date, or at the end while nothing older exists beyond the list. While newer entries exist beyond the
 * list's start (after a jump) a new entry is not taken: the list would skip the ones between.
 */
export function applyEntry(history: History, entry: HistoryEntry, recorded: boolean): Partial<History> | null {
  const held = history.entries.findIndex((e) => e.id === entry.id);
  let entries: HistoryEntry[];
  if (held >= 0) {
    entries = history.entries.with(held, entry);
  } else {
    if (history.hasNewer) return null;
    const before = history.entries.findIndex((e) => e.date.getTime() < entry.date.getTime());
    if (before < 0 && history.hasOlder) return null;
    entries = before < 0 ? [...history.entries, entry] : history.entries.toSpliced(before, 0, entry);
  }
  const recordings = recorded && !history.recordings.includes(entry.id) ? [...history.recordings, entry.id] : history.recordings;
  return { entries, recordings };
}

export interface PageEvent {
  query: HistoryQuery;
  entries: HistoryEntry[];
  recordings: string[];
  older: boolean;
  newer: boolean;
}

/** Whether a page starts a list afresh (`latest`, `jump`) rather than extending the held one. */
export function startsList(query: HistoryQuery): boolean {
  return "latest" in query.page || "jump" in query.page;
}

/**
 * A page that answers `older` or `newer` extends the held list with the entries it does not hold yet; one that
 * answers an earlier search than the held list's is dropped (null). `latest` and `jump` pages are not handled
 * here: they replace the list.
 */
export function extendWithPage(history: History, page: PageEvent): Partial<History> | null {
  if (page.query.search !== history.search) return null;
  const held = new Set(history.entries.map((e) => e.id));
  const fresh = page.entries.filter((e) => !held.has(e.id));
  const recordings = [...history.recordings];
  for (const id of page.recordings) if (!recordings.includes(id)) recordings.push(id);
  if ("older" in page.query.page) {
    return { entries: [...history.entries, ...fresh], recordings, hasOlder: page.older };
  }
  return { entries: [...fresh, ...history.entries], recordings, hasNewer: page.newer };
}

/** The fields an entry's removal changes. */
export function removeEntry(history: History, id: string): Partial<History> {
  return { entries: history.entries.filter((e) => e.id !== id), recordings: history.recordings.filter((r) => r !== id) };
}
