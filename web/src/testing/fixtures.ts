// Library fixtures for tests and harness pages, in one place: the wire form the backend sends, the records the
// client reads from it, and named libraries ("empty", "rich") dated around FIXED_NOW.
import { HistoryEntry } from "../backend/messages";
import { ActiveVocabulary, DictationStats, emptyStats, Library, Snippet, Spelling, Term, Upgrade } from "../backend/records";
import { daysFromNow, FIXED_NOW } from "./time";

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

export function spellingFixture(fields: Partial<Spelling> = {}): Spelling {
  return { ...Spelling.parse({ id: fixtureId(), word: "Nestwick", heard: "nest wick", reason: "a name you use" }), ...fields };
}

export function termFixture(fields: Partial<Term> = {}): Term {
  return { ...Term.parse({ id: fixtureId(), text: "Nestwick" }), ...fields };
}

export function snippetFixture(fields: Partial<Snippet> = {}): Snippet {
  return { ...Snippet.parse({ id: fixtureId(), trigger: "my email", text: "ann@example.com" }), ...fields };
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

/** A record's wire form: its dates as ISO text. */
function wireOf(record: unknown): unknown {
  return JSON.parse(JSON.stringify(record));
}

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
      languages: { englishWords: 16_020, englishOnly: 540, nativeOnly: 31 },
      thisWeek: { words: 2_400, fillers: 31, repetitions: 4, struggles: 2, listened: 1_010 },
      lastWeek: { words: 2_050, fillers: 40, repetitions: 6, struggles: 3, listened: 880 },
    },
    activeVocabulary: wireOf(activeVocabularyFixture()),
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

/** Local midnight `days` from FIXED_NOW's day (negative: earlier), as the backend dates its days. */
export function fixtureDay(days: number): Date {
  return new Date(FIXED_NOW.getFullYear(), FIXED_NOW.getMonth(), FIXED_NOW.getDate() + days);
}

/**
 * Statistics of two months of dictation: gaps in the days, a five-day streak, seven places (three of them web
 * sites), English and German, and a week better than the one before.
 */
export function statsFixture(fields: Partial<Record<keyof DictationStats, unknown>> = {}): DictationStats {
  const quiet = new Set([5, 6, 12, 19, 20, 26, 33, 34, 40, 47, 48, 55]);
  const days = Array.from({ length: 60 }, (_, i) => 59 - i)
    .filter((back) => !quiet.has(back))
    .map((back) => ({ day: iso(fixtureDay(-back)), words: 120 + ((back * 97) % 23) * 41, dictations: 4 + (back % 7) }));
  return DictationStats.parse({
    totalWords: 48_210,
    dictations: 1_873,
    spokenSeconds: 20_400,
    wordsPerMinute: 131.6,
    streak: 5,
    longestStreak: 17,
    days,
    appUsage: [
      { name: "code", app: "code", bundleID: "code", words: 17_400 },
      { name: "mail.example.com", app: "firefox", bundleID: "firefox", site: "mail.example.com", words: 11_950 },
      { name: "slack", app: "slack", bundleID: "slack", words: 8_020 },
      { name: "docs.example.com", app: "firefox", bundleID: "firefox", site: "docs.example.com", words: 5_310 },
      { name: "gedit", app: "gedit", bundleID: "gedit", words: 3_480 },
      { name: "terminal", app: "kitty", bundleID: "net.kovidgoyal.kitty", words: 1_640 },
      { name: "notes.example.com", app: "firefox", bundleID: "firefox", site: "notes.example.com", words: 410 },
    ],
    languages: { englishWords: 41_930, englishOnly: 1_512, nativeOnly: 96 },
    thisWeek: { words: 3_310, fillers: 41, repetitions: 9, struggles: 14, listened: 1_502 },
    lastWeek: { words: 2_870, fillers: 52, repetitions: 7, struggles: 16, listened: 1_318 },
    ...fields,
  });
}

/**
 * A settled estimate: 24 points over six weeks from about 9,800 words to 11,240, a likely range, a year's
 * projection a month at a time (dated every 30 days) and the developer detail.
 */
export function activeVocabularyFixture(fields: Partial<Record<keyof ActiveVocabulary, unknown>> = {}): ActiveVocabulary {
  const points = Array.from({ length: 24 }, (_, i) => {
    const back = 41 - Math.round((i * 41) / 23);
    return { day: iso(fixtureDay(-back)), words: 9_800 + Math.round(i * 62.6 + ((i * 37) % 5) * 18) };
  });
  const last = points.at(-1)!.words;
  const ahead = Array.from({ length: 12 }, (_, m) => {
    const words = last + 210 * (m + 1);
    return { day: iso(fixtureDay(30 * (m + 1))), words, high: Math.round(words * (1.03 + 0.012 * m)) };
  });
  return ActiveVocabulary.parse({
    points,
    words: last,
    needed: 25_000,
    likely: { low: last - 640, high: last + 590 },
    ahead,
    pace: 1.5,
    detail: {
      stretches: [52, 61, 58, 66, 49, 71, 63, 60],
      live: 38,
      spans: [
        { start: iso(fixtureDay(-40)), end: iso(fixtureDay(-36)) },
        { start: iso(fixtureDay(-35)), end: iso(fixtureDay(-30)) },
        { start: iso(fixtureDay(-29)), end: iso(fixtureDay(-24)) },
        { start: iso(fixtureDay(-23)), end: iso(fixtureDay(-19)) },
        { start: iso(fixtureDay(-18)), end: iso(fixtureDay(-14)) },
        { start: iso(fixtureDay(-13)), end: iso(fixtureDay(-9)) },
        { start: iso(fixtureDay(-8)), end: iso(fixtureDay(-4)) },
        { start: iso(fixtureDay(-3)), end: iso(fixtureDay(-3)) },
      ],
      since: iso(fixtureDay(-40)),
      days: 31,
      dictations: 1_240,
      content: 8_620,
      words: last,
      error: 0.054,
      floor: 2_400,
      double: 41.5,
      cap: 40_000,
      window: 42,
    },
    ...fields,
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

const sampleTexts = [
  "Please send the quarterly report to the marketing team before Friday.",
  "Thanks for the update, I will review the draft tonight.",
  "Can we move the meeting to three o'clock?",
  "The build is green again after the fix landed.",
  "Let's schedule a quick call tomorrow morning.",
  "I think the new design looks great.",
];

/** A longer history, newest first: `perDay` entries on each of `days` days back from FIXED_NOW. */
export function longHistoryFixture(days: number, perDay: number): HistoryEntry[] {
  const entries: HistoryEntry[] = [];
  for (let day = 0; day < days; day++) {
    for (let i = 0; i < perDay; i++) {
      entries.push(
        historyEntryFixture({
          date: iso(daysFromNow(-day, -1 - i)),
          text: sampleTexts[(day * perDay + i) % sampleTexts.length],
          app: "editor",
        }),
      );
    }
  }
  return entries;
}

// ---- overlay snapshots ----
// The main window's snapshots as the overlay receives them (JSON), with named scenes for tests and pictures.

type Fields = Record<string, unknown>;

/** A level window that rises and falls, the same every time. */
export const speechLevels = [0.05, 0.2, 0.45, 0.7, 0.35, 0.9, 0.6, 0.3, 0.75, 0.5, 0.15, 0.4];

export function calloutFixture(kind: string, fields: Fields = {}): Fields {
  return { id: fixtureId(), kind, text: "splendid", detail: "", reviews: 0, end: 0, said: false, ...fields };
}

export function dueWordFixture(better: string, native?: string): Fields {
  return { word: wireUpgrade({ better }), ...(native === undefined ? {} : { native }) };
}

export function sessionFixture(fields: Fields = {}): Fields {
  return {
    session: fixtureId(),
    callouts: [],
    chips: [],
    struggling: false,
    heard: "",
    due: [],
    news: false,
    ...fields,
  };
}

export function overlaySnapshotFixture(fields: Fields = {}): Fields {
  return {
    phase: { type: "idle" },
    levels: Array<number>(12).fill(0),
    expanded: false,
    session: null,
    online: true,
    status: { speech: { ready: {} }, suggestions: { ready: {} } },
    dismissAt: null,
    learned: null,
    known: ["splendid", "demonstrate"],
    savedIds: { splendid: "00000000-0000-4000-8000-00000000a001", demonstrate: "00000000-0000-4000-8000-00000000a002" },
    suggested: ["utilize", "make do", "apt"],
    spellings: ["Nestwick"],
    debug: false,
    ...fields,
  };
}

export const dictatedText = "Let's move the review to Thursday afternoon and invite the whole design team.";

/** Named overlay scenes: one per phase, and the ways a phase can look. */
export const overlayScenes = {
  idle: () => overlaySnapshotFixture(),
  recording: () => overlaySnapshotFixture({ phase: { type: "recording", handsFree: false }, levels: speechLevels }),
  handsFree: () =>
    overlaySnapshotFixture({ phase: { type: "recording", handsFree: true }, levels: speechLevels, expanded: true }),
  waking: () => overlaySnapshotFixture({ phase: { type: "waking" } }),
  offline: () => overlaySnapshotFixture({ phase: { type: "offline" } }),
  transcribing: () => overlaySnapshotFixture({ phase: { type: "transcribing" } }),
  transcribingOffline: () => overlaySnapshotFixture({ phase: { type: "transcribing" }, online: false }),
  transcribingWaking: () =>
    overlaySnapshotFixture({ phase: { type: "transcribing" }, status: { speech: { loading: { progress: 0.4 } }, suggestions: { off: {} } } }),
  result: () => overlaySnapshotFixture({ phase: { type: "result", text: dictatedText } }),
  resultLate: () => overlaySnapshotFixture({ phase: { type: "result", text: dictatedText, late: { count: 3, offline: false } } }),
  resultOffline: () => overlaySnapshotFixture({ phase: { type: "result", text: dictatedText, late: { count: 1, offline: true } } }),
  calloutIdle: () =>
    overlaySnapshotFixture({ session: sessionFixture({ callouts: [calloutFixture("remembered", { reviews: 2 })] }) }),
  learnedIdle: () => overlaySnapshotFixture({ learned: { id: fixtureId(), text: "Nestwick" } }),
} satisfies Record<string, () => Fields>;
export type OverlaySceneName = keyof typeof overlayScenes;

/** One session with every coaching element the recording view shows. */
export function coachingSessionFixture(fields: Fields = {}): Fields {
  return sessionFixture({
    callouts: [
      calloutFixture("remembered", { text: "splendid", reviews: 2 }),
      calloutFixture("misused", { text: "literally" }),
      calloutFixture("upgrade", { text: "crucial", detail: "very important", suggestion: "crucial" }),
      calloutFixture("translated", { text: "nevertheless", detail: "trotzdem" }),
      calloutFixture("daily", { text: "meticulous" }),
      calloutFixture("milestone", { text: "10,000", detail: "" }),
      calloutFixture("streak", { text: "12" }),
    ],
    chips: [
      { id: fixtureId(), text: "resilient" },
      { id: fixtureId(), text: "robust" },
      { id: fixtureId(), text: "sturdy" },
    ],
    heard: "so I think the plan for the launch is mostly settled and we only need",
    names: ["Ann Example", "Bo Lindqvist"],
    due: [dueWordFixture("demonstrate"), dueWordFixture("substantial"), dueWordFixture("splendid")],
    speed: 212.4,
    ...fields,
  });
}
