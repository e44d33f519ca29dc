// Vitest only: a dictation controller wired to the fake shell (the real native bridge over scripted commands),
// a recording backend session, a fake account, settings in memory and two clocks under fake timers.
import { vi } from "vitest";
import type { ClientMessage, ServerEvent, SessionMessage } from "../backend/messages";
import { ServerEvent as ServerEventSchema } from "../backend/messages";
import { Dictation, type BackendSession, type Clock, type SessionHandlers } from "../dictation/controller";
import type { OverlaySnapshot } from "../dictation/overlay";
import type { AccountState } from "../account";
import { createSettingsStore, memoryStorage, type LocalSettings, type SettingsStore } from "../settings";
import { installFakeShell, type FakeShell } from "../shell/fake";
import { createFakeAccount, type FakeAccount } from "./fakes";
import { FakeHotkey } from "./hotkey";
import { FIXED_NOW } from "./time";

/** The backend session's twin: what the controller hands over, in order. */
export class RecordingSession implements BackendSession {
  readonly messages: ClientMessage[] = [];
  readonly audio: { session: string; offset: number; samples: Int16Array }[] = [];
  checks = 0;
  reconnects = 0;
  /** Messages and audio in one list, in the order they were handed over. */
  readonly order: (ClientMessage | { audio: number })[] = [];
  constructor(readonly handlers: SessionHandlers) {}
  send(message: ClientMessage): void {
    this.messages.push(message);
    this.order.push(message);
  }
  sendAudio(samples: Int16Array, session: string, offset: number): void {
    this.audio.push({ session, offset, samples });
    this.order.push({ audio: offset });
  }
  check(): void {
    this.checks += 1;
  }
  reconnect(): void {
    this.reconnects += 1;
  }
  /** The session messages of one dictation, as their variant names or whole. */
  sessionMessages(id: string): SessionMessage[] {
    return this.messages.flatMap((m) => ("session" in m && m.session.id === id ? [m.session.message] : []));
  }
  kinds(): string[] {
    return this.messages.map((m) => Object.keys(m)[0]!);
  }
}

/** An AudioFrame's bytes: a little-endian f32 level, then f32 samples. */
export function audioFrameBytes(level: number, samples: ArrayLike<number>): Uint8Array {
  const bytes = new Uint8Array(4 + 4 * samples.length);
  const view = new DataView(bytes.buffer);
  view.setFloat32(0, level, true);
  for (let i = 0; i < samples.length; i++) view.setFloat32(4 + 4 * i, samples[i]!, true);
  return bytes;
}

export interface Harness {
  dictation: Dictation;
  shell: FakeShell & { uninstall(): void };
  /** The hook's side: numbers the events and answers `hotkey_sent` as the program does. */
  hotkey: FakeHotkey;
  session: RecordingSession;
  account: FakeAccount;
  settings: SettingsStore;
  /** Moves the wall clock alone (a clock change of the system), in milliseconds. */
  skewWall(ms: number): void;
  /** Runs timers and the promises they release for `ms` of both clocks. */
  wait(ms?: number): Promise<void>;
  /** A "hotkey" event from the native side, numbered like the hook numbers them. */
  key(type: "down" | "escape" | "chord"): Promise<void>;
  key(type: "up", held?: number): Promise<void>;
  key(type: "choose", index: number): Promise<void>;
  key(type: "capture", key: string | null): Promise<void>;
  /** A server event, read through the client's own decoder from its wire form. */
  event(wire: unknown): Promise<void>;
  /** One audio frame of the running recording. */
  frame(samples: number, level?: number, value?: number): Promise<void>;
  /** The final text of a session (the current one by default). */
  final(text: string, options?: { session?: string; send?: boolean }): Promise<void>;
  phase(): string;
  sessionId(): string;
  /** The cues played, in order. */
  cues(): string[];
  commands(name: string): Record<string, unknown>[];
  snapshots(): OverlaySnapshot[];
  dispose(): void;
}

export const readyStatus = { status: { status: { speech: { ready: {} }, suggestions: { off: {} } } } };
export const frontApp = { name: "editor", bundleId: "editor.exe", pid: 42 };

export interface HarnessOptions {
  settings?: Partial<LocalSettings>;
  /** Status sent once the controller is built; null sends none. */
  status?: unknown;
  /** The account store's state at the start (signed in and loaded by default). */
  account?: Partial<AccountState>;
  /** Scripts more answers of the shell before the controller starts. */
  script?: (shell: FakeShell) => void;
}

/** A controller under fake timers, signed in, the speech engine ready, "editor" in front. */
export async function startHarness(options: HarnessOptions = {}): Promise<Harness> {
  vi.useFakeTimers({ now: FIXED_NOW, toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date", "performance"] });
  const shell = installFakeShell("main");
  let recorded = 0;
  let channel: unknown = null;
  shell
    .answer("hotkey_start", true)
    .answer("context_frontmost", frontApp)
    .answer("context_read", { text: "", site: null, chat: null })
    .answer("context_can_paste", true)
    .answer("context_text_before_cursor", "")
    .answer("edits_watch", null)
    .answer("update_install", false)
    .answerWith("recorder_start", (call) => {
      channel = call.args.channel;
      recorded = 0;
      return null;
    })
    .answerWith("recorder_stop", () => recorded);
  const hotkey = new FakeHotkey(shell);
  options.script?.(shell);
  const storage = memoryStorage();
  storage.setItem("settings", JSON.stringify({ sounds: true, soundStyle: "punt", ...options.settings }));
  const settings = createSettingsStore({ storage, developerMode: true, userAgent: "" });
  const account = createFakeAccount(options.account);
  let skew = 0;
  const clock: Clock = { wall: () => Date.now() + skew, monotonic: () => performance.now() };
  let session!: RecordingSession;
  const dictation = new Dictation({
    account,
    connect: (handlers) => (session = new RecordingSession(handlers)),
    settings,
    clock,
  });
  const wait = async (ms = 0) => void (await vi.advanceTimersByTimeAsync(ms));
  const harness: Harness = {
    dictation,
    shell,
    hotkey,
    session,
    account,
    settings,
    skewWall: (ms) => void (skew += ms),
    wait,
    async key(type: string, value?: unknown) {
      const fields: Record<string, unknown> = {};
      if (type === "up") fields.held = value ?? 0.5;
      if (type === "choose") fields.index = value;
      if (type === "capture") fields.key = value;
      hotkey.emit(type, fields);
      await wait();
    },
    async event(wire) {
      session.handlers.event(ServerEventSchema.parse(wire) as ServerEvent);
      await wait();
    },
    async frame(samples, level = -20, value = 0.25) {
      recorded += samples;
      shell.sendToChannel(channel, audioFrameBytes(level, new Float32Array(samples).fill(value)));
      await wait();
    },
    async final(text, { session: id = harness.sessionId(), send } = {}) {
      await harness.event({ final: { session: id, text, ...(send !== undefined ? { send } : {}) } });
    },
    phase: () => {
      const phase = dictation.getSnapshot().phase;
      return phase.type === "recording" && phase.handsFree ? "recording hands-free" : phase.type;
    },
    sessionId() {
      const start = [...session.messages].reverse().find((m) => "start" in m);
      if (!start || !("start" in start)) throw new Error("no dictation started");
      return start.start._0.session;
    },
    cues: () => shell.callsOf("sound_play").map((call) => String(call.args.sound)),
    commands: (name) => shell.callsOf(name).map((call) => call.args),
    snapshots: () =>
      shell.emitted.filter((e) => e.event === "overlay" && e.target === "overlay").map((e) => e.payload as OverlaySnapshot),
    dispose() {
      dictation.dispose();
      shell.uninstall();
      vi.useRealTimers();
    },
  };
  await wait();
  if (options.status !== null) await harness.event(options.status ?? readyStatus);
  return harness;
}
