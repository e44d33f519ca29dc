// What travels on the backend session: client messages, server events and the binary audio frame.
//
// Sum types are written as one-key objects (`{"ready":{}}`) and kept that way in memory, so a message is
// written exactly as it is held. Every client message but the Hello names its kind with its only key; the
// payloads of start, command, history and timings sit under "_0".
import { z } from "../kit/schema";
import { LibrarySettings, Library, Spelling, Upgrade } from "./records";
import { date, empty, encodeJson, int, num, opt, parseJson, randomId, uuid } from "./wire";

export { encodeJson, formatIsoSeconds, parseJson } from "./wire";

// ---- client messages ----

export const Hello = z.object({
  version: z.literal(0),
  timeZone: z.string(),
  device: uuid,
  launch: uuid,
  platform: z.string(),
  token: opt(z.string()),
});
export type Hello = z.output<typeof Hello>;

export const DictationStart = z.object({
  session: uuid,
  app: opt(z.string()),
  bundleID: opt(z.string()),
  debug: z.boolean(),
  formatModel: z.enum(["larkspan", "q7"]),
});
export type DictationStart = z.output<typeof DictationStart>;

export const SessionMessage = z.union([
  z.object({ context: z.object({ text: z.string(), site: opt(z.string()), chat: opt(z.string()) }) }),
  z.object({ finish: z.object({ samples: int }) }),
  z.object({ cancel: empty }),
  z.object({ choose: z.object({ chip: uuid }) }),
  z.object({ learnChip: z.object({ chip: uuid }) }),
  z.object({ adopt: z.object({ callout: uuid }) }),
  z.object({ learn: z.object({ callout: uuid }) }),
  z.object({ hold: z.object({ on: z.boolean() }) }),
  z.object({ showing: z.object({ due: int }) }),
]);
export type SessionMessage = z.output<typeof SessionMessage>;

const byId = z.object({ id: uuid });

export const Command = z.union([
  z.object({ settings: z.object({ settings: LibrarySettings }) }),
  z.object({ dismissUpgrade: byId }),
  z.object({ restoreUpgrade: z.object({ upgrade: Upgrade, at: int }) }),
  z.object({ dismissSpelling: byId }),
  z.object({ restoreSpelling: z.object({ spelling: Spelling, at: int }) }),
  z.object({ addUpgrade: byId }),
  z.object({ removeUpgrade: byId }),
  z.object({ addSpelling: byId }),
  z.object({ addTerm: z.object({ term: z.object({ id: uuid, text: z.string() }) }) }),
  z.object({ deleteTerm: byId }),
  z.object({ addSnippet: z.object({ snippet: z.object({ id: uuid, trigger: z.string(), text: z.string() }) }) }),
  z.object({ deleteSnippet: byId }),
  z.object({ addWord: z.object({ id: uuid, text: z.string() }) }),
  z.object({ learnEdit: z.object({ id: uuid, word: z.string(), heard: z.string() }) }),
  z.object({ deleteEntry: byId }),
  z.object({ clearHistory: empty }),
  z.object({ analyze: empty }),
  z.object({ markSeen: empty }),
  z.object({ retry: empty }),
]);
export type Command = z.output<typeof Command>;

export const HistoryPage = z.union([
  z.object({ latest: empty }),
  z.object({ jump: z.object({ to: date }) }),
  z.object({ older: z.object({ than: date }) }),
  z.object({ newer: z.object({ than: date }) }),
]);
export type HistoryPage = z.output<typeof HistoryPage>;

export const HistoryQuery = z.object({
  search: z.string(),
  page: HistoryPage,
  limit: opt(int),
});
export type HistoryQuery = z.output<typeof HistoryQuery>;

/** The query of the newest entries without a filter. */
export function defaultHistoryQuery(): HistoryQuery {
  return { search: "", page: { latest: {} } };
}

export const Timings = z.object({
  session: uuid,
  bundleID: opt(z.string()),
  spoken: int,
  stopped: int,
  sent: int,
  final: int,
  previous: int,
  shown: int,
  checked: opt(int),
  pasted: opt(int),
  clipboardSet: opt(int),
  chordSent: opt(int),
});
export type Timings = z.output<typeof Timings>;

/** Any client message after the Hello. */
export const ClientMessage = z.union([
  z.object({ start: z.object({ _0: DictationStart }) }),
  z.object({ session: z.object({ id: uuid, message: SessionMessage }) }),
  z.object({ command: z.object({ _0: Command, id: uuid }) }),
  z.object({ history: z.object({ _0: HistoryQuery }) }),
  z.object({ timings: z.object({ _0: Timings }) }),
]);
export type ClientMessage = z.output<typeof ClientMessage>;

export function startMessage(start: DictationStart): ClientMessage {
  return { start: { _0: start } };
}
export function sessionMessage(id: string, message: SessionMessage): ClientMessage {
  return { session: { id, message } };
}
/** A command under a new random id; the backend applies each id once. */
export function commandMessage(command: Command, id: string = randomId()): ClientMessage {
  return { command: { _0: command, id } };
}
export function historyMessage(query: HistoryQuery): ClientMessage {
  return { history: { _0: query } };
}
export function timingsMessage(timings: Timings): ClientMessage {
  return { timings: { _0: timings } };
}

/** "windows", "macos" or "linux", from the user agent. */
export function platformName(userAgent: string): string {
  if (userAgent.includes("Windows")) return "windows";
  if (userAgent.includes("Mac")) return "macos";
  return "linux";
}

let launch: string | undefined;

/** Made once per page load: tells the backend which connections belong to one run of the program. */
export function launchId(): string {
  return (launch ??= randomId());
}

/** The first message on every connection. The token is left out when nobody is signed in. */
export function makeHello(options: {
  device: string;
  token: string | null | undefined;
  timeZone?: string;
  userAgent?: string;
  launch?: string;
}): Hello {
  const hello: Hello = {
    version: 0,
    timeZone: options.timeZone ?? Intl.DateTimeFormat().resolvedOptions().timeZone,
    device: options.device,
    launch: options.launch ?? launchId(),
    platform: platformName(options.userAgent ?? globalThis.navigator?.userAgent ?? ""),
  };
  if (options.token) hello.token = options.token;
  return hello;
}

// ---- server events ----

export const SpeechStatus = z.union([
  z.object({ asleep: empty }),
  z.object({ ready: empty }),
  z.object({ loading: z.object({ progress: num }) }),
  z.object({ failed: z.object({ message: z.string() }) }),
]);
export type SpeechStatus = z.output<typeof SpeechStatus>;

export const SuggestionsStatus = z.union([
  z.object({ off: empty }),
  z.object({ loading: empty }),
  z.object({ ready: empty }),
  z.object({ failed: empty }),
  z.object({ downloading: z.object({ progress: num }) }),
]);
export type SuggestionsStatus = z.output<typeof SuggestionsStatus>;

/** Shown when the backend speaks a speech status this build does not know. */
export const outdatedSpeechMessage = "Update Quillo to dictate";

export const ServiceStatus = z.object({
  speech: SpeechStatus.catch((): SpeechStatus => ({ failed: { message: outdatedSpeechMessage } })),
  suggestions: SuggestionsStatus.catch((): SuggestionsStatus => ({ failed: {} })),
});
export type ServiceStatus = z.output<typeof ServiceStatus>;

export const HistoryEntry = z.object({
  id: uuid,
  date,
  text: z.string(),
  spoken: opt(z.string()),
  duration: num,
  speakingSeconds: opt(num),
  app: opt(z.string()),
  bundleID: opt(z.string()),
  site: opt(z.string()),
  translations: opt(z.array(z.object({ phrase: z.string(), english: z.string(), heard: z.string() }))),
  struggles: opt(int),
});
export type HistoryEntry = z.output<typeof HistoryEntry>;

export const calloutKinds = ["remembered", "misused", "upgrade", "translated", "milestone", "streak", "daily"] as const;
export type CalloutKind = (typeof calloutKinds)[number];

/** `{"upgrade":{}}` → "upgrade": the first known kind present; an unknown key anywhere drops the callout. */
const CalloutKindField = z.record(z.string(), z.object({})).transform((kind, ctx) => {
  const keys = Object.keys(kind);
  const found = calloutKinds.find((name) => name in kind);
  if (found && keys.every((key) => (calloutKinds as readonly string[]).includes(key))) return found;
  ctx.issues.push({ code: "custom", message: `unknown callout kind ${keys.join(", ")}`, input: kind });
  return z.NEVER;
});

export const Callout = z.object({
  id: uuid,
  kind: CalloutKindField,
  text: z.string(),
  detail: z.string(),
  reviews: int,
  end: int,
  suggestion: opt(z.string()),
  said: z.boolean(),
});
export type Callout = z.output<typeof Callout>;

export const Chip = z.object({ id: uuid, text: z.string() });
export type Chip = z.output<typeof Chip>;

export const DueWord = z.object({ word: Upgrade, native: opt(z.string()) });
export type DueWord = z.output<typeof DueWord>;

/** A list of callouts in which an entry that does not read is dropped and the others are kept in order. */
const Callouts = z.array(z.unknown()).transform((items) =>
  items.flatMap((item) => {
    const read = Callout.safeParse(item);
    return read.success ? [read.data] : [];
  }),
);

export const SessionState = z.object({
  session: uuid,
  callouts: Callouts,
  chips: z.array(Chip),
  spoken: opt(uuid),
  struggling: z.boolean(),
  speed: opt(num),
  fun: opt(z.string()),
  heard: z.string(),
  names: opt(z.array(z.string())),
  due: z.array(DueWord),
  news: z.boolean(),
});
export type SessionState = z.output<typeof SessionState>;

export const closedReasons = ["outdated", "unauthorized", "deleted", "unknown"] as const;
export type ClosedReason = (typeof closedReasons)[number];

/**
 * Server events in reading order: the first kind that reads wins. A close with a reason this build does not
 * know, or none at all, still closes, as "unknown".
 */
export const ServerEvent = z.union([
  z.object({ status: z.object({ status: ServiceStatus }) }),
  z.object({ library: z.object({ library: Library }) }),
  z.object({
    page: z.object({
      query: HistoryQuery,
      entries: z.array(HistoryEntry),
      recordings: z.array(uuid),
      older: z.boolean(),
      newer: z.boolean(),
    }),
  }),
  z.object({ entry: z.object({ entry: HistoryEntry, recorded: z.boolean() }) }),
  z.object({ wordAdded: z.object({ id: uuid, word: Upgrade.nullable(), reason: z.string().nullable() }) }),
  z.object({ deleted: z.object({ id: uuid }) }),
  z.object({ cleared: empty }),
  z.object({ session: z.object({ state: SessionState }) }),
  z.object({ final: z.object({ session: uuid, text: z.string(), send: opt(z.boolean()) }) }),
  z.object({ closed: z.object({ reason: z.enum(closedReasons).catch("unknown") }) }),
]);
export type ServerEvent = z.output<typeof ServerEvent>;

export type EventReading = { ok: true; event: ServerEvent } | { ok: false; reason: string };

/** Reads one text frame from the backend. Never throws. */
export function readServerEvent(text: string): EventReading {
  const value = parseJson(text);
  if (value === undefined) return { ok: false, reason: "not JSON" };
  const read = ServerEvent.safeParse(value);
  if (read.success) return { ok: true, event: read.data };
  return { ok: false, reason: whyUnreadable(value) ?? z.prettifyError(read.error) };
}

/** The reason of the first event kind the value names: more telling than the union's "invalid input". */
function whyUnreadable(value: unknown): string | undefined {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return "not an object";
  for (const option of ServerEvent.options) {
    const [kind] = Object.keys(option.shape);
    if (kind === undefined || !(kind in value)) continue;
    const read = option.safeParse(value);
    if (!read.success) return z.prettifyError(read.error);
  }
  return `no known event kind in ${Object.keys(value).join(", ") || "{}"}`;
}

/**
 * Reads one text frame, logging the warning "undecodable event" (with the frame's start and the reason) for
 * one that does not read. The caller ignores undefined and keeps the connection.
 */
export function decodeServerEvent(text: string): ServerEvent | undefined {
  const reading = readServerEvent(text);
  if (reading.ok) return reading.event;
  console.warn("undecodable event", text.slice(0, 200), reading.reason);
  return undefined;
}

export function encodeClientMessage(message: ClientMessage | Hello): string {
  return encodeJson(message);
}

// ---- audio ----

/**
 * 32-bit float samples to 16-bit PCM: scaled by 32767 in single precision, halves rounded away from zero,
 * clamped to ±32767. Non-finite samples become silence; a non-zero sample never does.
 */
export function toPcm16(samples: ArrayLike<number>): Int16Array {
  const out = new Int16Array(samples.length);
  for (let i = 0; i < samples.length; i++) {
    const x = samples[i] as number;
    if (!Number.isFinite(x)) continue;
    const y = Math.fround(x * 32767);
    let v = Math.min(32767, Math.round(Math.abs(y)));
    if (v === 0 && x !== 0) v = 1;
    out[i] = x < 0 ? -v : v;
  }
  return out;
}

const uuidText = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

/**
 * One binary message to the backend: the session UUID's 16 bytes in text order, the signed 64-bit
 * little-endian offset of the first sample, then the samples as 16-bit little-endian.
 */
export function encodeAudioUploadFrame(samples: Int16Array, session: string, offset: number): Uint8Array {
  if (!uuidText.test(session)) throw new Error(`not a session id: ${session}`);
  if (!Number.isSafeInteger(offset) || offset < 0) throw new Error(`bad sample offset ${offset}`);
  const frame = new Uint8Array(24 + 2 * samples.length);
  const hex = session.replace(/-/g, "");
  for (let i = 0; i < 16; i++) frame[i] = parseInt(hex.slice(2 * i, 2 * i + 2), 16);
  const view = new DataView(frame.buffer);
  view.setBigInt64(16, BigInt(offset), true);
  for (let i = 0; i < samples.length; i++) view.setInt16(24 + 2 * i, samples[i] as number, true);
  return frame;
}
