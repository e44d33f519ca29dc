// Small library fixtures for tests: the wire form the backend sends, and the records the client reads from it.
import { Library, Upgrade } from "../backend/records";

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
