// The fixed sample data of the two preview pages: user-visible copy, kept verbatim in one place.

export type Grade = "solid" | "inconsistent" | "needsWork" | "unknown";

export const grades: readonly { key: Grade; title: string; color: string }[] = [
  { key: "solid", title: "Solid", color: "var(--color-success)" },
  { key: "inconsistent", title: "Inconsistent", color: "var(--color-yellow)" },
  { key: "needsWork", title: "Needs work", color: "var(--color-alert)" },
  { key: "unknown", title: "Too little data", color: "var(--color-faint)" },
];

export interface SampleSound {
  id: string;
  example: string;
  grade: Grade;
  tip: string;
}

const sound = (id: string, example: string, grade: Grade, tip: string): SampleSound => ({ id, example, grade, tip });

export const sampleSounds: readonly SampleSound[] = [
  sound("p", "pen", "solid", "Lips together, release a puff of air."),
  sound("b", "bat", "solid", "Like p, with your voice on."),
  sound("t", "top", "solid", "Tongue tip taps the ridge behind your teeth."),
  sound("d", "dog", "solid", "Like t, with your voice on."),
  sound("k", "cat", "solid", "Back of the tongue against the soft palate."),
  sound("g", "go", "solid", "Like k, with your voice on."),
  sound("f", "fish", "solid", "Top teeth rest on the lower lip, blow."),
  sound("s", "sun", "solid", "A thin stream of air over the tongue."),
  sound("sh", "ship", "solid", "Round your lips and pull the tongue back."),
  sound("m", "man", "solid", "Lips together, hum."),
  sound("n", "net", "solid", "Tongue on the ridge, hum through the nose."),
  sound("l", "light", "solid", "Tongue tip up, air flows around the sides."),
  sound("y", "yes", "solid", "Tongue high like ee, then glide."),
  sound("h", "hat", "solid", "Just breath, like fogging a mirror."),
  sound("r", "red", "inconsistent", "Curl the tongue back without touching the roof of the mouth."),
  sound("w", "water", "inconsistent", "Round your lips tightly, then open."),
  sound("z", "zoo", "inconsistent", "Like s, with a buzz from your voice."),
  sound("th", "think", "needsWork", "Tongue tip between your teeth and blow gently."),
  sound("dh", "this", "needsWork", "Like th, with your voice on."),
  sound("v", "van", "needsWork", "Top teeth touch the lower lip, voice on."),
  sound("ng", "sing", "needsWork", "Back of the tongue up, no g at the end."),
  sound("ch", "chair", "unknown", "Start like t, release into sh."),
  sound("j", "jump", "unknown", "Like ch, with your voice on."),
  sound("zh", "measure", "unknown", "Like sh, with your voice on."),
];

export type Stage = { kind: "new" } | { kind: "learning"; progress: number } | { kind: "mastered" };

export interface PracticeWord {
  word: string;
  sound: string;
  heard: string;
  tip: string;
  times: number;
  stage: Stage;
  dueToday: boolean;
}

const tipOf = (id: string) => sampleSounds.find((entry) => entry.id === id)!.tip;

export const practiceWords: readonly PracticeWord[] = [
  { word: "think", sound: "th", heard: "sink", tip: tipOf("th"), times: 7, stage: { kind: "new" }, dueToday: true },
  { word: "three", sound: "th", heard: "tree", tip: tipOf("th"), times: 4, stage: { kind: "learning", progress: 0.25 }, dueToday: true },
  { word: "very", sound: "v", heard: "wery", tip: tipOf("v"), times: 5, stage: { kind: "learning", progress: 0.5 }, dueToday: true },
  { word: "world", sound: "r", heard: "wold", tip: tipOf("r"), times: 3, stage: { kind: "learning", progress: 0.75 }, dueToday: false },
  { word: "thing", sound: "ng", heard: "thin", tip: tipOf("ng"), times: 2, stage: { kind: "new" }, dueToday: true },
  {
    word: "clothes",
    sound: "th",
    heard: "close",
    tip: "Voiced th: tongue between teeth with your voice on.",
    times: 1,
    stage: { kind: "mastered" },
    dueToday: false,
  },
];

/** `slips` null: still being checked. */
export interface SampleDictation {
  time: string;
  text: string;
  slips: readonly string[] | null;
}

export const latestDictations: readonly SampleDictation[] = [
  { time: "19:42", text: "I think we should talk about the three options before Friday.", slips: null },
  { time: "19:30", text: "It's very important that we ship this week, so make sure the tests pass.", slips: ["very"] },
  { time: "19:12", text: "The build is a little bit slower now, I think.", slips: ["think"] },
  { time: "18:55", text: "Sounds good, see you tomorrow.", slips: [] },
];

export interface SampleNote {
  title: string;
  time: string;
  duration: string;
  summary: string;
  actions: readonly string[];
}

export const sampleNotes: readonly SampleNote[] = [
  {
    title: "Weekly product sync",
    time: "Today 11:00",
    duration: "42 min",
    summary: "Agreed to ship the new onboarding on Friday and move the pricing test to next sprint.",
    actions: ["Maya: finish the onboarding copy by Thursday", "Jonas: set up the pricing experiment", "You: send the recap to the team"],
  },
  {
    title: "Call with Priya",
    time: "Yesterday 16:30",
    duration: "25 min",
    summary: "Priya wants weekly reports instead of monthly ones and asked for access to the dashboard.",
    actions: ["You: share dashboard access", "You: draft the first weekly report"],
  },
];

export type DictationStatus = { kind: "checking" } | { kind: "clear" } | { kind: "slips"; count: number };

export function dictationStatus(dictation: SampleDictation): DictationStatus {
  if (dictation.slips === null) return { kind: "checking" };
  return dictation.slips.length === 0 ? { kind: "clear" } : { kind: "slips", count: dictation.slips.length };
}

/** The headline numbers: sounds that need work, practice words due today. */
export const needsWorkCount = sampleSounds.filter((entry) => entry.grade === "needsWork").length;
export const dueTodayCount = practiceWords.filter((word) => word.dueToday).length;

export interface Mark {
  start: number;
  end: number;
}

/**
 * Where to mark `strings` in `text`: each one's first occurrence ignoring case (empty or absent ones skipped),
 * left to right, dropping one that overlaps the one before.
 */
export function markOccurrences(text: string, strings: readonly (string | null | undefined)[]): Mark[] {
  const lower = text.toLowerCase();
  const found: Mark[] = [];
  for (const value of strings) {
    if (!value) continue;
    const start = lower.indexOf(value.toLowerCase());
    if (start >= 0) found.push({ start, end: start + value.length });
  }
  found.sort((a, b) => a.start - b.start);
  const marks: Mark[] = [];
  for (const mark of found) {
    const previous = marks.at(-1);
    if (previous && mark.start < previous.end) continue;
    marks.push(mark);
  }
  return marks;
}
