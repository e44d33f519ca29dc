// Library fixtures for tests and harness pages, in one place: the wire form the backend sends, the records the
// client reads from it, and named libraries ("empty", "rich") dated around FIXED_NOW.
import { HistoryEntry } from "../backend/messages";
import { emptyStats, Library, Upgrade } from "../backend/records";
import { daysFromNow } from "./time";

let counter = 0;
/** A fresh, valid, lower-case UUID for a fixture. */
export function fixtureId(): string {
  counter += 1;
  return `00000000-0000-4000-8000-${counter.toString(16).padStart(12, "0")}`;
}

export function wireUpgrade(fields: Record<string, unknown> = {}): Record<string, unknown> {
  return {
    id: fixtureId(),
    plain: "good",
    better: "splendid",
    note: "stronger",
    example: "A splendid idea.",
    reviews: 0,
    dueAt: "2025-01-01T00:00:00Z",
    ...fields,
  };
}

export function upgradeFixture(fields: Partial<Upgrade> = {}): Upgrade {
  return { ...Upgrade.parse(wireUpgrade()), ...fields };
}

const week = { words: 10, fillers: 1, repetitions: 0, struggles: 0, listened: 12.5 };

export function wireLibrary(fields: Record<string, unknown> = {}): Record<string, unknown> {
  return {
    terms: [{ id: fixtureId(), text: "Nestwick" }],
    snippets: [],
    said: [],
    suggested: [wireUpgrade()],
    saved: [],
    spellings: [],
    analyzing: false,
    wordsUntilAnalysis: 120,
    stats: {
      totalWords: 1200,
      dictations: 40,
      spokenSeconds: 600.5,
      wordsPerMinute: 120,
      streak: 2,
      longestStreak: 5,
      days: [{ day: "2025-01-01T00:00:00Z", words: 100 }],
      appUsage: [{ name: "editor", words: 100 }],
      thisWeek: week,
      lastWeek: week,
    },
    wordListMissing: false,
    settings: {
      suggestions: true,
      triggerPhrases: "",
      format: true,
      translation: false,
      vocabularyGame: true,
      smartMatching: true,
      dueTranslations: false,
      speedLimit: false,
    },
    natives: ["de", "es"],
    starters: [],
    rules: { analysisWords: 500, speedLimit: 180, shownCooldown: 3600 },
    ...fields,
  };
}

export function libraryFixture(fields: Record<string, unknown> = {}): Library {
  return Library.parse(wireLibrary(fields));
}

export function historyEntryFixture(fields: Record<string, unknown> = {}): HistoryEntry {
  return HistoryEntry.parse({
    id: fixtureId(),
    date: "2025-03-04T11:30:00Z",
    text: "Let's ship the release on Friday.",
    duration: 3.2,
    app: "editor",
    ...fields,
  });
}

const iso = (date: Date) => date.toISOString();

/** A library a new account starts with: nothing said, saved or suggested yet. */
function emptyLibrary(): Record<string, unknown> {
  return wireLibrary({
    terms: [],
    suggested: [],
    stats: emptyStats(),
    starters: [
      { id: fixtureId(), plain: "good", better: "excellent" },
      { id: fixtureId(), plain: "big", better: "substantial" },
      { id: fixtureId(), plain: "show", better: "demonstrate" },
    ],
  });
}

/** A library in use for weeks: words saved in every review state, suggestions, spellings, snippets, statistics. */
function richLibrary(): Record<string, unknown> {
  return wireLibrary({
    terms: [
      { id: fixtureId(), text: "Nestwick", added: iso(daysFromNow(-20)) },
      { id: fixtureId(), text: "Kubernetes", heard: "cooper nettys", added: iso(daysFromNow(-3)) },
    ],
    snippets: [{ id: fixtureId(), trigger: "my address", text: "12 Harbour Lane, Porthaven" }],
    said: [],
    suggested: [
      wireUpgrade({ plain: "very important", better: "crucial", note: "one strong word", example: "It is crucial." }),
      wireUpgrade({ plain: "think", better: "reckon", note: "more casual", example: "I reckon so." }),
    ],
    saved: [
      wireUpgrade({ plain: "good", better: "splendid", reviews: 1, dueAt: iso(daysFromNow(-1)) }),
      wireUpgrade({ plain: "show", better: "demonstrate", reviews: 2, dueAt: iso(daysFromNow(2)), shownAt: iso(daysFromNow(-1)) }),
      wireUpgrade({ plain: "big", better: "substantial", reviews: 5, dueAt: iso(daysFromNow(-10)) }),
    ],
    spellings: [{ id: fixtureId(), word: "Nestwick", heard: "nest wick", reason: "a name you use" }],
    stats: {
      totalWords: 18_450,
      dictations: 612,
      spokenSeconds: 9_120,
      wordsPerMinute: 142,
      streak: 6,
      longestStreak: 11,
      days: Array.from({ length: 14 }, (_, i) => ({ day: iso(daysFromNow(i - 13)), words: 200 + ((i * 137) % 600) })),
      appUsage: [
        { name: "editor", words: 9_000 },
        { name: "mail", words: 6_200 },
        { name: "chat", words: 3_250 },
      ],
      thisWeek: { words: 2_400, fillers: 31, repetitions: 4, struggles: 2, listened: 1_010 },
      lastWeek: { words: 2_050, fillers: 40, repetitions: 6, struggles: 3, listened: 880 },
    },
    settings: {
      suggestions: true,
      triggerPhrases: "",
      format: true,
      translation: true,
      nativeLanguage: "de",
      vocabularyGame: true,
      smartMatching: true,
      dueTranslations: false,
      speedLimit: false,
      learning: "en",
    },
  });
}

/** The named libraries harness pages and tests ask for. */
export const libraries = {
  empty: () => Library.parse(emptyLibrary()),
  rich: () => Library.parse(richLibrary()),
} satisfies Record<string, () => Library>;
export type LibraryName = keyof typeof libraries;

/** History entries of the rich library's last day, newest first. */
export function historyFixture(): HistoryEntry[] {
  return [
    historyEntryFixture({ date: iso(daysFromNow(0, -1)), text: "I think we should talk about the three options before Friday." }),
    historyEntryFixture({ date: iso(daysFromNow(0, -2)), text: "The build is a little bit slower now, I think.", app: "chat" }),
    historyEntryFixture({ date: iso(daysFromNow(-1, -3)), text: "Please send the notes to the whole team.", app: "mail" }),
  ];
}
