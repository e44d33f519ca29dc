// The library the backend keeps for each user, as the client reads it from `library` events and sends parts
// of it back in commands. A record that fails to read fails the whole event.
import { z } from "../kit/schema";
import { date, int, num, opt, uuid } from "./wire";

/** A list that reads absent or null as empty. */
function listOrEmpty<T extends z.ZodType>(item: T) {
  return z.preprocess((value) => value ?? [], z.array(item));
}

export const Term = z.object({
  id: uuid,
  text: z.string(),
  heard: opt(z.string()),
  added: opt(date),
});
export type Term = z.output<typeof Term>;

export const Snippet = z.object({
  id: uuid,
  trigger: z.string(),
  text: z.string(),
});
export type Snippet = z.output<typeof Snippet>;

export const Spelling = z.object({
  id: uuid,
  word: z.string(),
  heard: z.string(),
  reason: z.string(),
  example: opt(z.string()),
});
export type Spelling = z.output<typeof Spelling>;

export const Upgrade = z.object({
  id: uuid,
  plain: z.string(),
  better: z.string(),
  weaker: opt(z.array(z.string())),
  note: z.string(),
  example: z.string(),
  reviews: int,
  dueAt: date,
  shownAt: opt(date),
  startShows: opt(int),
  translations: opt(z.array(z.string())),
});
export type Upgrade = z.output<typeof Upgrade>;

export const WeekStats = z.object({
  words: int,
  fillers: int,
  repetitions: int,
  struggles: int,
  listened: num,
});
export type WeekStats = z.output<typeof WeekStats>;

export const DictationStats = z.object({
  totalWords: int,
  dictations: int,
  spokenSeconds: num,
  wordsPerMinute: num,
  streak: int,
  longestStreak: int,
  days: z.array(z.object({ day: date, words: int, dictations: opt(int) })),
  appUsage: z.array(
    z.object({
      name: z.string(),
      app: opt(z.string()),
      bundleID: opt(z.string()),
      site: opt(z.string()),
      words: int,
    }),
  ),
  languages: opt(z.object({ englishWords: int, englishOnly: int, nativeOnly: int })),
  thisWeek: WeekStats,
  lastWeek: WeekStats,
});
export type DictationStats = z.output<typeof DictationStats>;

/** The statistics of an account that has dictated nothing yet. */
export function emptyStats(): DictationStats {
  const week = { words: 0, fillers: 0, repetitions: 0, struggles: 0, listened: 0 };
  return {
    totalWords: 0,
    dictations: 0,
    spokenSeconds: 0,
    wordsPerMinute: 0,
    streak: 0,
    longestStreak: 0,
    days: [],
    appUsage: [],
    thisWeek: week,
    lastWeek: week,
  };
}

export const VocabularyPoint = z.object({ day: date, words: int, high: opt(int) });
export type VocabularyPoint = z.output<typeof VocabularyPoint>;

export const WordRange = z.object({ low: int, high: int });
export type WordRange = z.output<typeof WordRange>;

export const VocabularyDetail = z.object({
  stretches: z.array(int),
  live: opt(int),
  spans: opt(z.array(z.object({ start: date, end: date }))),
  since: date,
  days: int,
  dictations: int,
  content: int,
  words: opt(int),
  error: num,
  floor: int,
  double: num,
  cap: int,
  window: int,
});
export type VocabularyDetail = z.output<typeof VocabularyDetail>;

export const ActiveVocabulary = z.object({
  points: z.array(VocabularyPoint),
  words: int,
  needed: int,
  neededDays: opt(int),
  early: opt(WordRange),
  likely: opt(WordRange),
  ahead: opt(z.array(VocabularyPoint)),
  pace: opt(num),
  detail: opt(VocabularyDetail),
});
export type ActiveVocabulary = z.output<typeof ActiveVocabulary>;

/**
 * The user's server-kept settings. Sent back whole by the `settings` command, so fields this client does not
 * know are kept: stripping them would erase them on the server at the next change.
 */
export const LibrarySettings = z.looseObject({
  suggestions: z.boolean(),
  triggerPhrases: z.string(),
  format: z.boolean(),
  translation: z.boolean(),
  nativeLanguage: opt(z.string()),
  vocabularyGame: z.boolean(),
  smartMatching: z.boolean(),
  dueTranslations: z.boolean(),
  speedLimit: z.boolean(),
  funnyEvents: opt(z.boolean()),
  advancedFallback: opt(z.boolean()),
  sendIt: opt(z.boolean()),
  saveRecordings: opt(z.boolean()),
  chatNames: opt(z.boolean()),
  chatSuggestions: opt(z.boolean()),
  learnEdits: opt(z.boolean()),
  learning: opt(z.string()),
});
export type LibrarySettings = z.output<typeof LibrarySettings>;

export const DailyWord = z.object({
  day: z.string(),
  term: z.string(),
  kind: z.string(),
  definition: z.string(),
  example: z.string(),
  ipa: opt(z.string()),
  native: opt(z.string()),
});
export type DailyWord = z.output<typeof DailyWord>;

export const Library = z.object({
  terms: z.array(Term),
  snippets: listOrEmpty(Snippet),
  said: z.array(z.object({ term: uuid, count: int, last: opt(date) })),
  suggested: z.array(Upgrade),
  saved: z.array(Upgrade),
  spellings: z.array(Spelling),
  // Not read by this client, but checked like every other record.
  unseen: opt(z.object({ words: int, spellings: int, phrases: opt(int), shows: opt(int) })),
  analyzing: z.boolean(),
  wordsUntilAnalysis: int,
  stats: DictationStats,
  activeVocabulary: opt(ActiveVocabulary),
  wordListMissing: z.boolean(),
  settings: LibrarySettings,
  natives: z.array(z.string()),
  starters: listOrEmpty(z.object({ id: uuid, plain: z.string(), better: z.string() })),
  rules: z.object({ analysisWords: int, speedLimit: num, shownCooldown: num }),
  // The word of the day: not read by this client either.
  daily: opt(DailyWord),
});
export type Library = z.output<typeof Library>;

/** Review intervals in days; only the count matters here: more than 4 reviews means learned. */
export const reviewSteps: readonly number[] = [1, 3, 7, 14];

/**
 * Saved upgrades due for review at `now`: at most `reviewSteps.length` reviews and `dueAt` not after now,
 * never-shown ones first, then by `shownAt`, ties by `dueAt`.
 */
export function dueUpgrades(library: Pick<Library, "saved">, now: Date | number): Upgrade[] {
  const at = typeof now === "number" ? now : now.getTime();
  const shown = (upgrade: Upgrade) => upgrade.shownAt?.getTime() ?? Number.NEGATIVE_INFINITY;
  return library.saved
    .filter((upgrade) => upgrade.reviews <= reviewSteps.length && upgrade.dueAt.getTime() <= at)
    .sort((a, b) => shown(a) - shown(b) || a.dueAt.getTime() - b.dueAt.getTime());
}
