// The main window's dictation controller: turns the hot key's events into dictations, streams the microphone to
// the backend session, delivers each final text into the application that had the focus, keeps the native side
// and the overlay window in step with the phase, and holds the library and history the screens show.
//
// Two clocks, never mixed: the monotonic one times key presses, recordings and pastes; the wall clock stamps
// what other windows and screens compare with their own `Date.now()` (the result card's end, requests).
import type {
  ClientMessage,
  DueWord,
  ServerEvent,
  ServiceStatus,
  SessionMessage,
  SessionState,
  Timings,
} from "../backend/messages";
import {
  commandMessage,
  defaultHistoryQuery,
  encodeJson,
  historyMessage,
  sessionMessage,
  startMessage,
  timingsMessage,
  toPcm16,
} from "../backend/messages";
import type { Command, HistoryQuery } from "../backend/messages";
import type { LibrarySettings, Library, Term } from "../backend/records";
import { randomId } from "../backend/wire";
import type { AccountStore } from "../account";
import { nativeBridge, type AudioFrame, type FrontmostApp, type HotkeyEvent, type NativeBridge, type Sound } from "../native/bridge";
import { settingsStore, type SettingsStore } from "../settings";
import { listen as listenToShell, type UnlistenFn } from "../shell/event";
import { countArrangedWords } from "../upgrade/text";
import {
  emptyLibraryState,
  initialDictationState,
  levelCount,
  unknownStatus,
  type DictationController,
  type DictationState,
  type OverlayPhase,
  type Page,
} from "./contract";
import { applyEntry, extendWithPage, removeEntry, startsList, type PageEvent } from "./history";
import { keyLabel, levelBar, statusText, withLeadingSpace } from "./labels";
import { OverlayAction, overlayKeys, overlaySnapshot } from "./overlay";

// ---- what the controller is built from ----

export interface Clock {
  /** Wall-clock milliseconds since the epoch. */
  wall(): number;
  /** Milliseconds of a clock that never jumps. */
  monotonic(): number;
}

export const systemClock: Clock = { wall: () => Date.now(), monotonic: () => performance.now() };

/** The backend session as the controller uses it. */
export interface BackendSession {
  send(message: ClientMessage): void;
  sendAudio(samples: Int16Array, session: string, offset: number): void;
  /** Probe the link now (the system woke up, the network came back). */
  check(): void;
  /** Start over with a new connection and nothing pending. */
  reconnect(): void;
}

export interface SessionHandlers {
  event(event: ServerEvent): void;
  online(online: boolean): void;
}

/** What the controller watches of the account store: the session, and the clean-up once it is deleted. */
export type AccountSource = Pick<AccountStore, "subscribe" | "getSnapshot" | "forgetDeleted">;

export interface DictationDeps {
  account: AccountSource;
  /** Opens the backend session; called once, by the constructor. */
  connect(handlers: SessionHandlers): BackendSession;
  native?: NativeBridge;
  settings?: SettingsStore;
  clock?: Clock;
  /** Listens to an event of the shell (from the native side or another window). */
  listen?: (event: string, handler: (payload: unknown) => void) => Promise<UnlistenFn>;
  /** Where the page's "online" event arrives; none outside a page. */
  page?: Pick<EventTarget, "addEventListener" | "removeEventListener">;
  /** How many due words the overlay can lay out. */
  countDueWords?: (due: readonly DueWord[]) => number;
}

// ---- constants ----

/** Held at least this long, a press is push-to-talk; shorter, a tap. */
const holdSeconds = 0.3;
/** After a tap, how long a second press may take to lock hands-free dictation. */
const tapWindowMs = 350;
/** How long the tap timer waits for hot-key events the hook emitted and this page has not handled yet. */
const inFlightWaitMs = 1000;
const pollMs = 10;
/** Another key joining the hot key this soon after the press cancels the dictation. */
const chordWindowMs = 1000;
const expandAfterMs = 300;
const lockMuteSeconds = 0.25;
const resultSeconds = 3;
const offlineMs = 2000;
const wakingMs = 90_000;
/** The replay buffer's limit: a recording this long finishes by itself. */
const maxSamples = 57_600_000;
/** After a finish, how long to wait for frames the recorder counted and the page has not seen yet. */
const lateFramesMs = 1000;
/** `recorder_stop` answers within 3.3 s even when the recorder hangs; past this, it never will. */
const recorderStopTimeoutMs = 5000;
const movedOnMs = 5000;
const giveUpMs = 40_000;
const probeWaitMs = 100;
/** The longest that other work waits behind a dictation's text on its way (`afterDelivery`). */
const deliveryHoldMs = 250;
const sendWindowMs = 5000;
const returnDelayMs = 150;
const expiryMs = 20_000;
const expiryRecheckMs = 250;
const learnedMs = 8000;
const returnedWakeMs = 60_000;
const contextLimit = 600;
const hotkeyRetryMs = 1000;

const leadInSeconds = { punt: 0.14, tap: 0.2 } as const;

// ---- records of one dictation ----

interface Stream {
  id: string;
  /** Samples received from the recorder so far. */
  sent: number;
  /** Cancelled: frames still on their way are not sent after the cancel. */
  discarded: boolean;
  /** The closing step, waiting until `sent` reaches what the recorder counted. */
  waiting?: { count: number; wake(): void };
}

interface ClosingRecord {
  stopped: number;
  sent: number;
}

interface FinalText {
  text: string;
  send: boolean;
  /** Monotonic milliseconds of its arrival. */
  arrived: number;
  /** Ends the hold on other work its arrival began (see `afterDelivery`). */
  delivered: () => void;
}

interface AwaitedDictation {
  released: number;
  spoken: number;
  sending: Promise<ClosingRecord>;
  resolve(final: FinalText | null): void;
  /** Ends the hold on other work that the release began (see `afterDelivery`). */
  finalCame(): void;
}

interface FieldProbe {
  canPaste: boolean;
  /** The character before the caret. */
  before: string;
  field: number | null;
  read: number;
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** Settles once the stream has `count` samples, or after `lateFramesMs`: woken by the frame, not by a poll. */
function framesReach(stream: Stream, count: number): Promise<void> {
  return new Promise((resolve) => {
    const done = () => {
      clearTimeout(timer);
      stream.waiting = undefined;
      resolve();
    };
    const timer = setTimeout(done, lateFramesMs);
    stream.waiting = { count, wake: done };
  });
}

/** Fire and forget: the call's failure changes nothing. */
function quietly(promise: Promise<unknown>): void {
  promise.catch(() => {});
}

function withTimeout<T>(promise: Promise<T>, ms: number, what: string): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${what} did not answer within ${ms} ms`)), ms);
    promise.then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      (error: unknown) => {
        clearTimeout(timer);
        reject(error instanceof Error ? error : new Error(String(error)));
      },
    );
  });
}

const idle: OverlayPhase = { type: "idle" };

function zeroLevels(): number[] {
  return Array<number>(levelCount).fill(0);
}

function defaultListen(event: string, handler: (payload: unknown) => void): Promise<UnlistenFn> {
  return listenToShell<unknown>(event, (e) => handler(e.payload));
}

export class Dictation implements DictationController {
  readonly #native: NativeBridge;
  readonly #settings: SettingsStore;
  readonly #account: AccountSource;
  readonly #clock: Clock;
  readonly #countDueWords: (due: readonly DueWord[]) => number;
  readonly #connection: BackendSession;
  readonly #listeners = new Set<() => void>();
  readonly #teardown: (() => void)[] = [];
  #state: DictationState;
  #disposed = false;

  // keys and phases
  #sessionId: string | null = null;
  #keyHeld = false;
  #pressedAt: number | null = null;
  #startedAt = 0;
  #tapTimeout: object | null = null;
  #tapTimer: ReturnType<typeof setTimeout> | undefined;
  #hotkeyHandled = 0;
  #expansion: ReturnType<typeof setTimeout> | undefined;
  #dismissal: ReturnType<typeof setTimeout> | undefined;
  #expiry: ReturnType<typeof setTimeout> | undefined;
  #hovering = false;
  #holding = false;
  #dismissLeft = resultSeconds;
  #returned = 0;
  #finishing: Promise<unknown> = Promise.resolve();

  // dictations
  #stream: Stream | null = null;
  #opening: Promise<FrontmostApp | null> = Promise.resolve(null);
  readonly #awaiting = new Map<string, AwaitedDictation>();
  readonly #finalized = new Set<string>();
  readonly #dropped = new Set<string>();
  #pasting: Promise<void> = Promise.resolve();
  /** How many holds `afterDelivery` waits for, and what waits, in order. */
  #holds = 0;
  readonly #deferred: (() => void)[] = [];
  readonly #holdTimers = new Set<ReturnType<typeof setTimeout>>();
  readonly #learnedIds = new Set<string>();

  // library and account
  #historyLoaded = false;
  #accountKey: string | null | undefined = undefined;

  constructor(deps: DictationDeps) {
    this.#native = deps.native ?? nativeBridge;
    this.#settings = deps.settings ?? settingsStore;
    this.#account = deps.account;
    this.#clock = deps.clock ?? systemClock;
    this.#countDueWords = deps.countDueWords ?? ((due) => countArrangedWords(due));
    const local = this.#settings.get();
    this.#state = initialDictationState({ enabled: local.enabled, shortcut: local.shortcut });

    this.#connection = deps.connect({ event: (event) => this.receive(event), online: (on) => this.setOnline(on) });
    this.showHistory(defaultHistoryQuery());

    const listen = deps.listen ?? defaultListen;
    const on = (event: string, handler: (payload: unknown) => void) => {
      const stop = listen(event, handler);
      this.#teardown.push(() => void stop.then((unlisten) => unlisten(), () => {}));
    };
    // The hot key's events are checked by the bridge; a bad payload never arrives.
    const hotkeys = this.#native.onHotkey((event) => this.hotkey(event));
    this.#teardown.push(() => void hotkeys.then((unlisten) => unlisten(), () => {}));
    on("overlay-hover", (payload) => this.hover(payload === true));
    on("overlay-hold", (payload) => this.hold(payload === true));
    on("overlay-action", (payload) => this.overlayAction(payload));
    const system = this.#native.onSystem((event) => {
      if (event === "wake") this.#connection.check();
      else {
        this.#returned = this.#clock.wall();
        this.wake();
      }
    });
    this.#teardown.push(() => void system.then((unlisten) => unlisten(), () => {}));
    if (deps.page) {
      const check = () => this.#connection.check();
      deps.page.addEventListener("online", check);
      this.#teardown.push(() => deps.page?.removeEventListener("online", check));
    }

    let microphone = local.microphone;
    quietly(this.#native.recorderMicrophone(microphone));
    this.#teardown.push(
      this.#settings.subscribe(() => {
        const next = this.#settings.get().microphone;
        if (next === microphone) return;
        microphone = next;
        quietly(this.#native.recorderMicrophone(next));
      }),
    );
    quietly(this.#native.recorderKeepReady(local.microphoneReady));
    void this.startHotkey();

    this.#teardown.push(this.#account.subscribe(() => this.#watchAccount()));
    this.#watchAccount();
  }

  /** Stops listening and every timer; the controller of a page that goes away, or of a test. */
  dispose(): void {
    this.#disposed = true;
    for (const stop of this.#teardown.splice(0)) stop();
    const timers = [this.#tapTimer, this.#expansion, this.#dismissal, this.#expiry, ...this.#holdTimers];
    for (const timer of timers) clearTimeout(timer);
  }

  // ---- the store ----

  subscribe = (listener: () => void): (() => void) => {
    this.#listeners.add(listener);
    return () => void this.#listeners.delete(listener);
  };

  getSnapshot = (): DictationState => this.#state;

  /** The one writer of the state: native side and overlay follow the fields they show, then the subscribers. */
  set(partial: Partial<DictationState>): void {
    const previous = this.#state;
    this.#state = { ...previous, ...partial };
    if ("phase" in partial || "session" in partial || "learned" in partial) this.syncNative(previous);
    if (overlayKeys.some((key) => key in partial)) {
      quietly(this.#native.toOverlay(overlaySnapshot(this.#state, this.#settings.debug)));
    }
    for (const listener of [...this.#listeners]) listener();
  }

  get statusText(): string {
    return statusText(this.#state);
  }

  keyLabel(name: string): string {
    return keyLabel(name);
  }

  // ---- native side ----

  syncNative(previous: DictationState): void {
    const state = this.#state;
    const recording = state.phase.type === "recording";
    const escape = recording || state.phase.type === "waking" || state.phase.type === "result";
    quietly(this.#native.hotkeySetActive(escape, state.session?.chips.length ?? 0));
    if (recording !== (previous.phase.type === "recording")) {
      quietly(recording ? this.#native.mediaPause() : this.#native.mediaResume());
    }
    const visible = overlayVisible(state);
    if (visible !== overlayVisible(previous)) quietly(this.#native.overlayShow(visible));
  }

  async startHotkey(): Promise<void> {
    for (;;) {
      let started: boolean;
      try {
        started = await this.#native.hotkeyStart();
      } catch {
        return;
      }
      if (this.#disposed) return;
      if (started) break;
      await sleep(hotkeyRetryMs);
    }
    this.configureHotkey();
  }

  configureHotkey(): void {
    const signedIn = this.#account.getSnapshot().session !== null;
    this.#native
      .hotkeyConfigure(this.#state.shortcut, this.#state.enabled && signedIn)
      .catch((error: unknown) => console.warn("shortcut refused", error));
  }

  playCue(sound: Sound): void {
    const local = this.#settings.get();
    if (sound === "error" || local.sounds) quietly(this.#native.play(sound, local.soundStyle));
  }

  // ---- keys ----

  hotkey(event: HotkeyEvent): void {
    this.#hotkeyHandled = event.seq;
    switch (event.type) {
      case "down":
        return this.keyDown();
      case "up":
        return this.keyUp(event.held);
      case "chord":
        return this.chord();
      case "escape":
        if (this.#state.phase.type === "result") this.dismiss();
        else if (this.#state.phase.type === "waking") this.dismissWaking();
        else this.cancel();
        return;
      case "choose": {
        const chip = this.#state.session?.chips[event.index];
        if (chip) this.sendSession({ choose: { chip: chip.id } });
        return;
      }
      case "capture":
        if (event.key !== null) {
          this.#settings.set({ shortcut: event.key });
          this.set({ shortcut: event.key });
          this.configureHotkey();
        }
        this.set({ capturingShortcut: false });
        return;
    }
  }

  keyDown(): void {
    this.#keyHeld = true;
    const phase = this.#state.phase;
    switch (phase.type) {
      case "idle":
      case "result":
      case "offline":
        return this.start();
      case "recording":
        if (phase.handsFree) this.finish();
        else if (this.#tapTimeout) this.#lockHandsFree();
        return;
      case "waking":
        return this.dismissWaking();
      case "transcribing":
        // The next recording starts once the last one's `finish` went out.
        void this.#finishing.then(() => {
          const now = this.#state.phase.type;
          if (now === "recording" || now === "waking") return;
          this.start();
          if (!this.#keyHeld) this.keyUp();
        });
    }
  }

  #lockHandsFree(): void {
    this.#clearTap();
    this.set({ phase: { type: "recording", handsFree: true } });
    clearTimeout(this.#expansion);
    const delay = Math.max(0, expandAfterMs - (this.#clock.monotonic() - this.#startedAt));
    this.#expansion = setTimeout(() => this.set({ expanded: true }), delay);
    quietly(this.#native.recorderMute(lockMuteSeconds));
    this.playCue("lock");
  }

  keyUp(held?: number): void {
    this.#keyHeld = false;
    const phase = this.#state.phase;
    if (phase.type !== "recording" || phase.handsFree || this.#pressedAt === null) return;
    const seconds = held ?? (this.#clock.monotonic() - this.#pressedAt) / 1000;
    this.#pressedAt = null;
    if (seconds >= holdSeconds) return this.finish();
    const tap = {};
    this.#tapTimeout = tap;
    this.#tapTimer = setTimeout(() => void this.#tapElapsed(tap), tapWindowMs);
  }

  /** A tap's window passed: finish, unless a second press is on its way from the hook or already locked. */
  async #tapElapsed(tap: object): Promise<void> {
    const began = this.#clock.monotonic();
    while (this.#tapTimeout === tap && this.#clock.monotonic() - began < inFlightWaitMs) {
      const sent = await this.#native.hotkeySent().catch(() => 0);
      if (sent <= this.#hotkeyHandled) break;
      await sleep(pollMs);
    }
    if (this.#tapTimeout !== tap) return;
    this.#tapTimeout = null;
    if (this.#state.phase.type === "recording") this.finish();
  }

  #clearTap(): void {
    clearTimeout(this.#tapTimer);
    this.#tapTimeout = null;
  }

  chord(): void {
    const phase = this.#state.phase;
    if (phase.type !== "recording" || phase.handsFree || this.#pressedAt === null) return;
    if (this.#clock.monotonic() - this.#pressedAt < chordWindowMs) this.cancel();
  }

  // ---- phases the user ends ----

  cancel(): void {
    if (this.#state.phase.type !== "recording") return;
    this.discard();
    this.playCue("cancel");
  }

  dismiss(): void {
    if (this.#state.phase.type !== "result") return;
    clearTimeout(this.#dismissal);
    this.set({ phase: idle, dismissAt: null });
  }

  dismissWaking(): void {
    const phase = this.#state.phase.type;
    if (phase !== "waking" && phase !== "transcribing") return;
    if (phase === "transcribing" && this.#sessionId) this.forget(this.#sessionId);
    this.set({ phase: idle });
  }

  copy(text: string): void {
    quietly(this.#native.clipboardWrite(text));
    clearTimeout(this.#dismissal);
    this.set({ phase: idle, dismissAt: null });
  }

  wake(): void {
    if ("asleep" in this.#state.status.speech) this.send({ retry: {} });
  }

  hover(on: boolean): void {
    this.#hovering = on;
    this.#holdResult(on);
  }

  hold(on: boolean): void {
    this.#holding = on;
    this.sendSession({ hold: { on } });
  }

  overlayAction(payload: unknown): void {
    const read = OverlayAction.safeParse(payload);
    if (!read.success) {
      console.warn("unknown overlay action", payload);
      return;
    }
    const action = read.data;
    switch (action.type) {
      case "choose":
        return this.sendSession({ choose: { chip: action.chip } });
      case "learnChip":
        return this.sendSession({ learnChip: { chip: action.chip } });
      case "adopt":
        return this.sendSession({ adopt: { callout: action.callout } });
      case "learn":
        return this.sendSession({ learn: { callout: action.callout } });
      case "undoLearned":
        return this.undoLearned();
      case "openLearned":
        return this.openLearned();
      case "finish":
        return this.finish();
      case "cancel":
        return this.cancel();
      case "dismiss":
        return this.dismiss();
      case "dismissWaking":
        return this.dismissWaking();
      case "copy":
        return this.copy(action.text);
      case "openWord":
        return this.openWord(action.id);
      case "openNews":
        return this.openNews(action.page);
      case "open":
        return this.open(action.page);
    }
  }

  setEnabled(enabled: boolean): void {
    this.#settings.set({ enabled });
    this.set({ enabled });
    this.configureHotkey();
    if (!enabled) {
      this.cancel();
      this.dismiss();
    }
  }

  captureShortcut(): void {
    this.set({ capturingShortcut: true });
    quietly(this.#native.hotkeyCapture());
  }

  // ---- the result card ----

  scheduleDismissal(seconds = resultSeconds): void {
    clearTimeout(this.#dismissal);
    this.#dismissLeft = seconds;
    this.set({ dismissAt: this.#clock.wall() + seconds * 1000 });
    this.#dismissal = setTimeout(() => {
      if (this.#state.phase.type === "result") this.set({ phase: idle, dismissAt: null });
    }, seconds * 1000);
  }

  /** The pointer over the card pauses its countdown; leaving it resumes with at least a second left. */
  #holdResult(on: boolean): void {
    if (this.#state.phase.type !== "result") return;
    const dismissAt = this.#state.dismissAt;
    if (on && dismissAt !== null) {
      clearTimeout(this.#dismissal);
      this.#dismissLeft = Math.max(0, (dismissAt - this.#clock.wall()) / 1000);
      this.set({ dismissAt: null });
    } else if (!on && dismissAt === null) {
      this.scheduleDismissal(Math.max(this.#dismissLeft, 1));
    }
  }

  // ---- one dictation ----

  #leadIn(): number {
    const local = this.#settings.get();
    return local.sounds ? leadInSeconds[local.soundStyle] : 0;
  }

  start(): void {
    const state = this.#state;
    if (state.outdated) {
      // The update screen is on its way or showing; the next attempt installs what it downloaded.
      this.#native.updateInstall().then(
        (installing) => {
          if (!installing) quietly(this.#native.showMain());
        },
        () => {},
      );
      return;
    }
    if (!state.online) {
      this.set({ phase: { type: "offline" } });
      this.playCue("error");
      setTimeout(() => {
        if (this.#state.phase.type === "offline") this.set({ phase: idle });
      }, offlineMs);
      return;
    }
    const speech = state.status.speech;
    if (!("ready" in speech)) {
      if (!("asleep" in speech) && !("loading" in speech)) {
        this.playCue("error");
        return;
      }
      this.wake();
      this.set({ phase: { type: "waking" } });
      setTimeout(() => {
        if (this.#state.phase.type === "waking") this.set({ phase: idle });
      }, wakingMs);
      return;
    }

    const id = randomId();
    quietly(this.#native.editsCancel());
    this.#sessionId = id;
    this.forgetMovedOn();
    const stream: Stream = { id, sent: 0, discarded: false };
    this.#stream = stream;
    const opening = this.#native
      .frontmost()
      .catch(() => null)
      .then((app) => {
        this.#connection.send(this.startMessage(id, app));
        return app;
      });
    this.#opening = opening;
    if (this.#holding) this.sendSession({ hold: { on: true } });
    this.#native
      .recorderStart(this.#leadIn(), (frame) => this.#onFrame(stream, opening, frame))
      .catch((error: unknown) => {
        console.warn("microphone failed", error);
        if (this.#sessionId !== id) return;
        this.forget(id);
        this.discard();
        this.playCue("error");
      });
    clearTimeout(this.#dismissal);
    void this.sendContext(id, opening);
    this.#pressedAt = this.#startedAt = this.#clock.monotonic();
    this.set({ session: null, levels: zeroLevels(), phase: { type: "recording", handsFree: false }, dismissAt: null });
    this.playCue("begin");
  }

  startMessage(session: string, app: FrontmostApp | null): ClientMessage {
    return startMessage({
      session,
      ...(app?.name != null ? { app: app.name } : {}),
      ...(app?.bundleId != null ? { bundleID: app.bundleId } : {}),
      debug: this.#settings.debug,
      formatModel: this.#settings.formatModel,
    });
  }

  #onFrame(stream: Stream, opening: Promise<unknown>, frame: AudioFrame): void {
    if (stream.discarded) return;
    const offset = stream.sent;
    stream.sent += frame.samples.length;
    if (stream.waiting && stream.sent >= stream.waiting.count) stream.waiting.wake();
    const samples = toPcm16(frame.samples);
    void opening.then(() => {
      if (!stream.discarded) this.#connection.sendAudio(samples, stream.id, offset);
    });
    if (!Number.isNaN(frame.level)) this.push(frame.level);
    if (stream.sent >= maxSamples && this.#sessionId === stream.id) this.finish();
  }

  /** One microphone level into the meter, while recording. */
  push(decibels: number): void {
    if (this.#state.phase.type !== "recording") return;
    this.set({ levels: [...this.#state.levels.slice(1), levelBar(decibels)] });
  }

  async sendContext(session: string, opening: Promise<FrontmostApp | null>): Promise<void> {
    const app = await opening;
    const settings = this.#state.library?.settings;
    const chat =
      !settings || settings.chatNames !== false || (settings.suggestions && settings.chatSuggestions !== false);
    let text = "";
    let site: string | null = null;
    let chatName: string | null = null;
    if (app) {
      try {
        ({ text, site, chat: chatName } = await this.#native.context(app.pid, chat));
      } catch {
        // an empty context all the same
      }
    } else {
      text = await this.#native.textBeforeCursor(contextLimit).catch(() => "");
    }
    const context = { text, ...(site !== null ? { site } : {}), ...(chatName !== null ? { chat: chatName } : {}) };
    this.#connection.send(sessionMessage(session, { context }));
  }

  /** A message of the most recent dictation, after its start. */
  sendSession(message: SessionMessage): void {
    const id = this.#sessionId;
    if (id === null) return;
    void this.#opening.then(() => this.#connection.send(sessionMessage(id, message)));
  }

  discard(): void {
    this.#clearTap();
    this.#collapse();
    this.sendSession({ cancel: {} });
    if (this.#stream) this.#stream.discarded = true;
    quietly(this.#native.recorderStop());
    this.set({ session: null, phase: idle });
  }

  #collapse(): void {
    clearTimeout(this.#expansion);
    if (this.#state.expanded) this.set({ expanded: false });
  }

  finish(): void {
    if (this.#state.phase.type !== "recording" || this.#sessionId === null || this.#stream === null) return;
    this.#clearTap();
    this.#collapse();
    const released = this.#clock.monotonic();
    const id = this.#sessionId;
    const opening = this.#opening;
    const stream = this.#stream;

    const finalCame = this.#hold();
    const sending = this.#closingStep(id, opening, stream, released);
    // Settles on failure too: a recorder that never answers must not hold the next dictation back.
    this.#finishing = sending.catch(() => {});
    const result = new Promise<FinalText | null>((resolve) => {
      this.#awaiting.set(id, { released, spoken: released - this.#startedAt, sending, resolve, finalCame });
    });
    this.#queuePaste(id, opening, result, sending, released, released - this.#startedAt);

    this.set({ phase: { type: "transcribing" } });
    this.playCue("confirm");
    setTimeout(() => this.forgetMovedOn(), movedOnMs);
    setTimeout(() => {
      if (this.forget(id) && this.#state.phase.type === "transcribing" && this.#sessionId === id) {
        this.set({ phase: idle });
        this.playCue("error");
      }
    }, giveUpMs);
  }

  /** Stops the recorder, waits for the frames it counted, then tells the backend how many samples there are. */
  async #closingStep(
    id: string,
    opening: Promise<unknown>,
    stream: Stream,
    released: number,
  ): Promise<ClosingRecord> {
    const delivered = await withTimeout(this.#native.recorderStop(), recorderStopTimeoutMs, "recorder_stop");
    if (stream.sent < delivered) await framesReach(stream, delivered);
    const stopped = this.#clock.monotonic() - released;
    await opening;
    this.#connection.send(sessionMessage(id, { finish: { samples: stream.sent } }));
    return { stopped, sent: this.#clock.monotonic() - released };
  }

  forget(session: string): boolean {
    const awaited = this.#awaiting.get(session);
    if (!awaited) return false;
    this.#awaiting.delete(session);
    awaited.finalCame();
    awaited.resolve(null);
    return true;
  }

  /** Gives up older dictations still awaited 5 s after their finish, once a newer one exists. */
  forgetMovedOn(): void {
    const now = this.#clock.monotonic();
    for (const [session, awaited] of [...this.#awaiting]) {
      if (session !== this.#sessionId && now - awaited.released >= movedOnMs) this.forget(session);
    }
  }

  setOnline(online: boolean): void {
    this.set({ online });
    if (online) return;
    for (const session of this.#awaiting.keys()) this.#dropped.add(session);
    if (this.#sessionId !== null) this.#dropped.add(this.#sessionId);
  }

  #receiveFinal(final: { session: string; text: string; send?: boolean | undefined }): void {
    if (this.#finalized.has(final.session)) return;
    this.#finalized.add(final.session);
    const awaited = this.#awaiting.get(final.session);
    if (!awaited) return this.showLate(final.text, final.session);
    this.#awaiting.delete(final.session);
    if (final.session === this.#sessionId) this.expire(final.session);
    awaited.resolve({
      text: final.text,
      send: final.send ?? false,
      arrived: this.#clock.monotonic(),
      delivered: this.#hold(),
    });
    awaited.finalCame();
  }

  // ---- delivery ----

  /** Queues the dictation's paste job behind the previous one: pastes never overlap and keep their order. */
  #queuePaste(
    id: string,
    opening: Promise<FrontmostApp | null>,
    result: Promise<FinalText | null>,
    sending: Promise<ClosingRecord>,
    released: number,
    spoken: number,
  ): void {
    const previous = this.#pasting;
    this.#pasting = (async () => {
      await previous;
      await this.#pasteJob(id, opening, result, sending, released, spoken).catch((error: unknown) =>
        console.warn("paste failed", error),
      );
    })();
  }

  async #pasteJob(
    id: string,
    opening: Promise<FrontmostApp | null>,
    result: Promise<FinalText | null>,
    sending: Promise<ClosingRecord>,
    released: number,
    spoken: number,
  ): Promise<void> {
    const clock = this.#clock;
    const previous = clock.monotonic();
    const app = await opening;
    const sameApp = async () => {
      const now = await this.#native.frontmost().catch(() => null);
      return (now?.pid ?? null) === (app?.pid ?? null);
    };
    const learn = this.#state.library?.settings.learnEdits !== false;
    // The probe only reads, so its reads go out beside the test rather than after it: at the release the
    // page and the UI thread are busiest, and three round trips in a row can outlast a quick final.
    const reading = this.probeFocusedField(learn);
    const sameAtFirst = await sameApp();
    const probe = sameAtFirst ? reading : null;

    const final = await result;
    if (!final) return;
    let pasted = false;
    let shown = false;
    try {
      const closing = await sending;
      const since = (at: number) => Math.round(at - released);
      const timings: Timings = {
        session: id,
        ...(app?.bundleId != null ? { bundleID: app.bundleId } : {}),
        spoken: Math.round(spoken),
        stopped: Math.round(closing.stopped),
        sent: Math.round(closing.sent),
        final: since(final.arrived),
        previous: since(previous),
        shown: 0,
      };

      const may = sameAtFirst && final.text !== "" && (await sameApp());
      let answer: FieldProbe | undefined;
      if (may && probe) {
        answer = await Promise.race([probe, sleep(probeWaitMs).then(() => undefined)]);
        if (answer) timings.checked = since(answer.read);
      }
      if (may && answer?.canPaste !== false) {
        const text = withLeadingSpace(final.text, answer?.before ?? "");
        const calling = clock.monotonic();
        const steps = await this.#native.pasteText(text);
        pasted = true;
        timings.pasted = since(clock.monotonic());
        // The native side's steps counted from the call: the transport's time lies between them and `pasted`.
        if (steps.clipboardSet !== undefined) timings.clipboardSet = since(calling + steps.clipboardSet);
        if (steps.chordSent !== undefined) timings.chordSent = since(calling + steps.chordSent);
        if (answer?.field != null) {
          this.learnEdits(answer.field, text);
        } else if (answer === undefined && probe) {
          // The probe was late: learn from its field when it comes, unless the next recording runs by then.
          void probe.then((late) => {
            if (late.field != null && this.#state.phase.type !== "recording") this.learnEdits(late.field, text);
          });
        }
      }
      final.delivered();
      if (final.send && clock.monotonic() - released < sendWindowMs && (await sameApp())) {
        if (await this.#native.canPaste().catch(() => false)) {
          if (pasted) await sleep(returnDelayMs);
          await this.#native.pasteReturn();
        }
      }
      this.show(final.text, pasted, id);
      shown = true;
      timings.shown = since(clock.monotonic());
      this.#connection.send(timingsMessage(timings));
    } catch (error) {
      // The dictation must not stay "transcribing", nor its text be lost: an unpasted text shows as a card.
      if (!shown) this.show(final.text, pasted, id);
      throw error;
    } finally {
      final.delivered();
      if (pasted) await this.#native.pasteRestore();
    }
  }

  /** Whether the focused element takes text, the character before its caret, and its field for learning. */
  async probeFocusedField(learn: boolean): Promise<FieldProbe> {
    // Reads with no effect on each other: side by side, so the paste waits for one round trip, not two. The
    // character and the field count only when the element takes text.
    const [canPaste, before, field] = await Promise.all([
      this.#native.canPaste().catch(() => false),
      this.#native.textBeforeCursor(1).catch(() => ""),
      learn ? this.#native.editsField().catch(() => null) : null,
    ]);
    if (!canPaste) return { canPaste: false, before: "", field: null, read: this.#clock.monotonic() };
    return { canPaste: true, before, field, read: this.#clock.monotonic() };
  }

  /** Watches the field for the user's correction of the pasted text, and learns the corrected word. */
  learnEdits(field: number, pasted: string): void {
    this.#native.editsWatch(field, pasted).then(
      (edit) => {
        if (!edit) return;
        const id = randomId();
        this.#learnedIds.add(id);
        this.send({ learnEdit: { id, word: edit.word, heard: edit.heard } });
      },
      (error: unknown) => console.warn("edits watch failed", error),
    );
  }

  show(text: string, pasted: boolean, session: string): void {
    if (this.#state.phase.type !== "transcribing" || session !== this.#sessionId) {
      if (!pasted) this.showLate(text, session);
      return;
    }
    if (text === "" || pasted) {
      this.set({ phase: idle });
      return;
    }
    this.set({ phase: { type: "result", text } });
    this.scheduleDismissal();
  }

  showLate(text: string, session: string): void {
    const phase = this.#state.phase;
    const lateCard = phase.type === "result" && phase.late !== undefined;
    if (text === "" || !(phase.type === "idle" || lateCard)) return;
    const offline = this.#dropped.delete(session);
    if (phase.type === "result" && phase.late) {
      this.set({
        phase: {
          type: "result",
          text: `${phase.text}\n\n${text}`,
          late: { count: phase.late.count + 1, offline: phase.late.offline && offline },
        },
      });
    } else {
      this.set({ phase: { type: "result", text, late: { count: 1, offline } } });
    }
    this.scheduleDismissal();
  }

  /** The coaching of a dictation whose final arrived fades 20 s later, once the pointer is off the overlay. */
  expire(session: string): void {
    clearTimeout(this.#expiry);
    const check = () => {
      if (this.#hovering) {
        this.#expiry = setTimeout(check, expiryRecheckMs);
        return;
      }
      const phase = this.#state.phase.type;
      if (session === this.#sessionId && phase !== "recording" && phase !== "transcribing") this.set({ session: null });
    };
    this.#expiry = setTimeout(check, expiryMs);
  }

  // ---- library and history ----

  send(command: Command): void {
    this.#connection.send(commandMessage(command));
  }

  updateSettings(fields: Partial<LibrarySettings>): void {
    const library = this.#state.library;
    if (!library) return;
    const settings = { ...library.settings, ...fields } as LibrarySettings;
    this.set({ library: { ...library, settings } });
    this.send({ settings: { settings } });
  }

  showHistory(query: HistoryQuery): void {
    this.#connection.send(historyMessage(query));
  }

  loadOlder(): void {
    const { hasOlder, paging, entries, search } = this.#state;
    const last = entries.at(-1);
    if (!hasOlder || paging || !last) return;
    this.set({ paging: true });
    this.showHistory({ search, page: { older: { than: last.date } } });
  }

  loadNewer(): void {
    const { hasNewer, paging, entries, search } = this.#state;
    const first = entries[0];
    if (!hasNewer || paging || !first) return;
    this.set({ paging: true });
    this.showHistory({ search, page: { newer: { than: first.date } } });
  }

  dismissUpgrade(id: string): Command | null {
    const suggested = this.#state.library?.suggested ?? [];
    const at = suggested.findIndex((upgrade) => upgrade.id === id.toLowerCase());
    const upgrade = suggested[at];
    if (!upgrade) return null;
    this.send({ dismissUpgrade: { id: upgrade.id } });
    return { restoreUpgrade: { upgrade, at } };
  }

  dismissSpelling(id: string): Command | null {
    const spellings = this.#state.library?.spellings ?? [];
    const at = spellings.findIndex((spelling) => spelling.id === id.toLowerCase());
    const spelling = spellings[at];
    if (!spelling) return null;
    this.send({ dismissSpelling: { id: spelling.id } });
    return { restoreSpelling: { spelling, at } };
  }

  addWord(text: string): string {
    const id = randomId();
    this.set({ typedWord: { id, reason: null } });
    this.send({ addWord: { id, text } });
    return id;
  }

  forgetTypedWord(): void {
    this.set({ typedWord: null });
  }

  keepMicrophoneReady(ready: boolean): void {
    this.#settings.set({ microphoneReady: ready });
    quietly(this.#native.recorderKeepReady(ready));
  }

  open(page: Page): void {
    this.cancel();
    this.set({ pageRequest: { page, at: this.#clock.wall() } });
    quietly(this.#native.showMain());
  }

  openWord(id: string): void {
    this.cancel();
    this.set({ wordRequest: { id, at: this.#clock.wall() } });
    quietly(this.#native.showMain());
  }

  wordRequestDone(at: number): void {
    if (this.#state.wordRequest?.at === at) this.set({ wordRequest: null });
  }

  openNews(page: "vocabulary" | "dictionary"): void {
    this.send({ markSeen: {} });
    this.open(page);
  }

  undoLearned(): void {
    const learned = this.#state.learned;
    if (!learned) return;
    this.send({ deleteTerm: { id: learned.id } });
    this.set({ learned: null });
  }

  openLearned(): void {
    this.set({ learned: null });
    this.open("dictionary");
  }

  receive(event: ServerEvent): void {
    // The final goes at once: it is what a held paste waits for.
    if ("final" in event) return this.#receiveFinal(event.final);
    this.afterDelivery(() => this.#apply(event));
  }

  /**
   * Runs `work` now, or, while a dictation's text is on its way (from the release until it is pasted), once it
   * is: the page's and the UI thread's other work then (a new history entry drawn, the tray redrawn) would hold up
   * the round trips the paste waits for. Order is kept; nothing waits longer than `deliveryHoldMs` per step.
   */
  afterDelivery(work: () => void): void {
    if (this.#holds === 0) work();
    else this.#deferred.push(work);
  }

  /** Holds `afterDelivery` until the returned function is called, or `deliveryHoldMs` at the most. */
  #hold(): () => void {
    this.#holds += 1;
    let held = true;
    const release = () => {
      if (!held) return;
      held = false;
      clearTimeout(timer);
      this.#holdTimers.delete(timer);
      this.#holds -= 1;
      while (this.#holds === 0 && this.#deferred.length > 0) {
        const work = this.#deferred.shift() as () => void;
        try {
          work();
        } catch (error) {
          // One failing piece of work must not strand the rest.
          console.warn("deferred work failed", error);
        }
      }
    };
    const timer = setTimeout(release, deliveryHoldMs);
    this.#holdTimers.add(timer);
    return release;
  }

  #apply(event: ServerEvent): void {
    if ("status" in event) return this.#receiveStatus(event.status.status);
    if ("library" in event) return this.#receiveLibrary(event.library.library);
    if ("page" in event) return this.#receivePage(event.page);
    if ("entry" in event) {
      const change = applyEntry(this.#state, event.entry.entry, event.entry.recorded);
      if (change) this.set(change);
      return;
    }
    if ("wordAdded" in event) {
      const { id, word, reason } = event.wordAdded;
      if (this.#state.typedWord?.id !== id) return;
      if (word) this.set({ typedWord: null, wordRequest: { id, at: this.#clock.wall() } });
      else this.set({ typedWord: { id, reason: reason ?? "Couldn't add that." } });
      return;
    }
    if ("deleted" in event) return this.set(removeEntry(this.#state, event.deleted.id));
    if ("cleared" in event) return this.set({ entries: [], recordings: [], hasOlder: false, hasNewer: false });
    if ("session" in event) return this.#receiveSession(event.session.state);
    if ("closed" in event) return this.#receiveClosed(event.closed.reason);
  }

  #receiveStatus(status: ServiceStatus): void {
    const waking = this.#state.phase.type === "waking";
    const speech = status.speech;
    const settled = !("asleep" in speech) && !("loading" in speech);
    this.set(waking && settled ? { status, phase: idle } : { status });
    if ("asleep" in speech && this.#clock.wall() - this.#returned < returnedWakeMs) this.wake();
  }

  #receiveLibrary(library: Library): void {
    let learned: Term | undefined;
    for (const term of library.terms) {
      if (this.#learnedIds.has(term.id)) {
        learned = term;
        break;
      }
    }
    if (!learned) return this.set({ library, loaded: this.#historyLoaded });
    this.#learnedIds.delete(learned.id);
    this.set({ library, loaded: this.#historyLoaded, learned });
    const shown = learned;
    setTimeout(() => {
      if (this.#state.learned === shown) this.set({ learned: null });
    }, learnedMs);
  }

  #receivePage(page: PageEvent): void {
    if (startsList(page.query)) {
      this.#historyLoaded = true;
      this.set({
        paging: false,
        entries: page.entries,
        recordings: page.recordings,
        hasOlder: page.older,
        hasNewer: page.newer,
        search: page.query.search,
        loaded: this.#state.library !== null,
      });
      return;
    }
    const change = extendWithPage(this.#state, page);
    this.set({ paging: false, ...change });
  }

  #receiveSession(session: SessionState): void {
    if (session.session !== this.#sessionId) return;
    const held = this.#state.session?.due ?? [];
    if (session.due.length > 0 && encodeJson(session.due) !== encodeJson(held)) {
      this.sendSession({ showing: { due: this.#countDueWords(session.due) } });
    }
    this.set({ session });
  }

  #receiveClosed(reason: "outdated" | "unauthorized" | "deleted" | "unknown"): void {
    if (reason === "deleted") {
      this.#account.forgetDeleted().catch((error: unknown) => console.warn("sign-out failed", error));
      return;
    }
    const message = reason === "unauthorized" ? "Sign in to dictate" : "Update Quillo to dictate";
    const partial: Partial<DictationState> = {
      online: true,
      status: { speech: { failed: { message } }, suggestions: this.#state.status.suggestions },
    };
    if (this.#state.phase.type === "waking") partial.phase = idle;
    const firstOutdated = reason === "outdated" && !this.#state.outdated;
    if (firstOutdated) partial.outdated = true;
    this.set(partial);
    if (firstOutdated) quietly(this.#native.showMain());
  }

  // ---- the account ----

  #watchAccount(): void {
    const account = this.#account.getSnapshot();
    if (!account.loaded) return;
    const key = account.session ? (account.session.email ?? "") : null;
    if (this.#accountKey !== undefined && this.#accountKey !== key) this.switchAccount();
    this.#accountKey = key;
    this.configureHotkey();
  }

  switchAccount(): void {
    this.cancel();
    this.dismiss();
    this.#historyLoaded = false;
    this.set({ ...emptyLibraryState(), status: unknownStatus(), session: null });
    this.configureHotkey();
    this.#connection.reconnect();
    this.showHistory(defaultHistoryQuery());
  }
}

/** The overlay is on screen while a phase shows, or callouts or a learned word do. */
function overlayVisible(state: DictationState): boolean {
  return state.phase.type !== "idle" || (state.session?.callouts.length ?? 0) > 0 || state.learned !== null;
}
