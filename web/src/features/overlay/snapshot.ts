// The overlay's reading of the main window's snapshot. Read leniently: a field of the wrong shape takes its
// empty value and a list keeps the entries that read, so one bad value never breaks the overlay's drawing.
// A payload that is not a snapshot at all (no readable phase) is dropped and the last one stays on screen.
import { z } from "../../kit/schema";
import { calloutKinds } from "../../backend/messages";

/** The level window's length: the pill's bars. */
const levelCount = 12;

/** A list whose unreadable entries are dropped; anything but a list reads as empty. */
function entries<T extends z.ZodType>(item: T) {
  return z
    .array(z.unknown())
    .catch([])
    .transform((values) =>
      values.flatMap((value) => {
        const read = item.safeParse(value);
        return read.success ? [read.data as z.output<T>] : [];
      }),
    );
}

const text = z.string().catch("");
const flag = (fallback: boolean) => z.boolean().catch(fallback);
/** Absent, null or not a string: absent. */
const optionalText = z.string().optional().catch(undefined);
const optionalNumber = z.number().optional().catch(undefined);

const Phase = z.discriminatedUnion("type", [
  z.object({ type: z.literal("idle") }),
  z.object({ type: z.literal("recording"), handsFree: flag(false) }),
  z.object({ type: z.literal("waking") }),
  z.object({ type: z.literal("offline") }),
  z.object({ type: z.literal("transcribing") }),
  z.object({
    type: z.literal("result"),
    text,
    late: z
      .object({ count: z.number().catch(1), offline: flag(false) })
      .optional()
      .catch(undefined),
  }),
]);
export type ShownPhase = z.output<typeof Phase>;

const Callout = z.object({
  id: z.string(),
  kind: z.enum(calloutKinds),
  text,
  detail: text,
  reviews: z.number().catch(0),
  suggestion: optionalText,
  said: flag(false),
});
export type ShownCallout = z.output<typeof Callout>;

const Chip = z.object({ id: z.string(), text: z.string() });
export type ShownChip = z.output<typeof Chip>;

const DueWord = z.object({
  word: z.object({ id: z.string(), better: z.string() }),
  native: optionalText,
});
export type ShownDueWord = z.output<typeof DueWord>;

const Session = z.object({
  callouts: entries(Callout),
  chips: entries(Chip),
  spoken: optionalText,
  struggling: flag(false),
  speed: optionalNumber,
  fun: optionalText,
  heard: text,
  names: entries(z.string()),
  due: entries(DueWord),
  news: flag(false),
});
export type ShownSession = z.output<typeof Session>;

const Term = z.object({ id: z.string(), text: z.string() });

const level = z.number().catch(0).transform((value) => Math.min(1, Math.max(0, value)));

const Snapshot = z.object({
  phase: Phase,
  levels: z
    .array(level)
    .catch([])
    .transform((values) => [...Array<number>(Math.max(0, levelCount - values.length)).fill(0), ...values].slice(-levelCount)),
  expanded: flag(false),
  session: Session.nullable().catch(null),
  online: flag(true),
  /** Only whether the speech engine is loading matters here. */
  status: z
    .object({ speech: z.record(z.string(), z.unknown()).catch({}) })
    .catch({ speech: {} })
    .transform((status) => ({ speechLoading: "loading" in status.speech })),
  dismissAt: z.number().nullable().catch(null),
  learned: Term.nullable().catch(null),
  known: entries(z.string()),
  savedIds: z.record(z.string(), z.string()).catch({}),
  suggested: entries(z.string()),
  spellings: entries(z.string()),
  debug: flag(false),
});

/** What the overlay draws from. */
export type ShownSnapshot = z.output<typeof Snapshot>;

/**
 * The snapshot the overlay shows after `payload` arrives: its reading, or `previous` when the payload has no
 * readable phase.
 */
export function readSnapshot(payload: unknown, previous: ShownSnapshot | null): ShownSnapshot | null {
  const read = Snapshot.safeParse(payload);
  return read.success ? read.data : previous;
}

/** Whether two snapshots draw the same page apart from the level bars. */
export function sameApartFromLevels(a: ShownSnapshot, b: ShownSnapshot): boolean {
  return JSON.stringify({ ...a, levels: null }) === JSON.stringify({ ...b, levels: null });
}

/**
 * The snapshot the overlay shows, and the content it draws: `content` keeps its identity, and `snapshot`
 * shares every part with it, while only the microphone levels change (twenty times a second while
 * recording), so what depends on the content alone is neither drawn nor measured again.
 */
export interface ShownState {
  snapshot: ShownSnapshot | null;
  content: ShownSnapshot | null;
}

export function nextShownState(state: ShownState, payload: unknown): ShownState {
  const read = readSnapshot(payload, state.snapshot);
  if (read === state.snapshot) return state;
  if (read && state.content && sameApartFromLevels(state.content, read)) {
    return { snapshot: { ...state.content, levels: read.levels }, content: state.content };
  }
  return { snapshot: read, content: read };
}
