// The web side's one typed way to the native program: a method per command, a listener per native event, and
// the emit that carries the overlay snapshot. Answers and payloads with a known shape are checked: a bad answer
// rejects the call with the validation error, a bad event payload is dropped.
import { z } from "../kit/schema";
import { Channel, invoke, type InvokeArgs } from "../shell/core";
import { emitTo, listen, type ShellEvent, type UnlistenFn } from "../shell/event";
import { Slot, type Style } from "../settings";

// ---- shapes ----

export const Microphone = z.object({ id: z.string(), name: z.string() });
export type Microphone = z.output<typeof Microphone>;

export const FrontmostApp = z.object({ name: z.string().nullable(), bundleId: z.string().nullable(), pid: z.number() });
export type FrontmostApp = z.output<typeof FrontmostApp>;

export const ContextResult = z.object({ text: z.string(), site: z.string().nullable(), chat: z.string().nullable() });
export type ContextResult = z.output<typeof ContextResult>;

export const EditsResult = z.object({ word: z.string(), heard: z.string() });
export type EditsResult = z.output<typeof EditsResult>;

export const PermissionState = z.enum(["granted", "denied", "undetermined"]);
export type PermissionState = z.output<typeof PermissionState>;

export const Permissions = z.object({ microphone: PermissionState, accessibility: z.boolean() });
export type Permissions = z.output<typeof Permissions>;

export const UpdateState = z.object({ canInstall: z.boolean(), ready: z.string().nullable() });
export type UpdateState = z.output<typeof UpdateState>;

export const HotkeyEvent = z.discriminatedUnion("type", [
  z.object({ seq: z.number(), type: z.literal("down") }),
  z.object({ seq: z.number(), type: z.literal("up"), held: z.number() }),
  z.object({ seq: z.number(), type: z.literal("chord") }),
  z.object({ seq: z.number(), type: z.literal("escape") }),
  z.object({ seq: z.number(), type: z.literal("choose"), index: z.number() }),
  z.object({ seq: z.number(), type: z.literal("capture"), key: z.string().nullable() }),
]);
export type HotkeyEvent = z.output<typeof HotkeyEvent>;

/** When a paste's steps were done, in milliseconds after the native side received the call. */
export const PasteSteps = z.object({ clipboardSet: z.number().optional(), chordSent: z.number().optional() });
export type PasteSteps = z.output<typeof PasteSteps>;

export const SystemEvent = z.enum(["wake", "returned"]);
export type SystemEvent = z.output<typeof SystemEvent>;

const GuidesPayload = Slot.nullable();
const UpdateReadyPayload = z.string();
const DeepLinkPayload = z.array(z.string());

export type Sound = "begin" | "lock" | "confirm" | "cancel" | "error";

/** One pointer-sensitive rectangle of the overlay, in logical pixels relative to its window. */
export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** One surface the overlay paints (pill, card, chip): a box with rounded corners, logical pixels of its window. */
export interface Surface extends Rect {
  radius: number;
}

export interface AudioFrame {
  /** Decibels; NaN on a pre-roll frame. */
  level: number;
  /** Mono samples at 16,000 per second. */
  samples: Float32Array;
}

// ---- audio frames ----

/**
 * Bytes 0–3: the level as a little-endian f32; then little-endian f32 samples. Reads through a DataView, so
 * the bytes may sit at any offset of their buffer and the host's byte order does not matter.
 */
export function decodeAudioFrame(bytes: Uint8Array): AudioFrame {
  if (bytes.byteLength < 4 || (bytes.byteLength - 4) % 4 !== 0) {
    throw new Error(`audio frame of ${bytes.byteLength} bytes`);
  }
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const samples = new Float32Array((bytes.byteLength - 4) / 4);
  for (let i = 0; i < samples.length; i++) samples[i] = view.getFloat32(4 + 4 * i, true);
  return { level: view.getFloat32(0, true), samples };
}

// ---- the page's own text fields ----

type TextField = HTMLInputElement | HTMLTextAreaElement;

/**
 * The focused element when it is a text input or text area with a caret (input kinds without text selection
 * have none), neither read-only nor disabled.
 */
export function focusedTextField(): TextField | null {
  if (typeof document === "undefined") return null;
  const element = document.activeElement;
  const isField =
    (typeof HTMLTextAreaElement !== "undefined" && element instanceof HTMLTextAreaElement) ||
    (typeof HTMLInputElement !== "undefined" && element instanceof HTMLInputElement);
  if (!isField) return null;
  const field = element as TextField;
  if (field.readOnly || field.disabled) return null;
  let caret: number | null;
  try {
    caret = field.selectionStart;
  } catch {
    caret = null;
  }
  return caret === null ? null : field;
}

/** Whether the keyboard focus is inside this page, so questions about "the focused field" are ours to answer. */
function pageHasFocus(): boolean {
  return typeof document !== "undefined" && document.hasFocus();
}

/** The last `limit` characters of `text`, never cutting a character made of two UTF-16 units in half. */
export function lastCharacters(text: string, limit: number): string {
  if (limit <= 0) return "";
  // Each character takes at most two units, so this tail holds at least `limit` whole characters.
  const tail = Array.from(text.slice(-2 * limit));
  return tail.slice(-limit).join("");
}

// ---- calls ----

function call<T>(cmd: string, args: InvokeArgs = {}): Promise<T> {
  return invoke<T>(cmd, args);
}

async function checked<S extends z.ZodType>(schema: S, cmd: string, args: InvokeArgs = {}): Promise<z.output<S>> {
  return schema.parse(await invoke(cmd, args));
}

function listenChecked<S extends z.ZodType>(
  event: string,
  schema: S,
  callback: (payload: z.output<S>) => void,
): Promise<UnlistenFn> {
  return listen<unknown>(event, (e) => {
    const read = schema.safeParse(e.payload);
    if (read.success) callback(read.data);
  });
}

/** The channel of the latest recording. */
let recording: Channel<Uint8Array> | null = null;

export const nativeBridge = {
  // hot key
  hotkeyStart: () => call<boolean>("hotkey_start"),
  hotkeyConfigure: (shortcut: string, enabled: boolean) => call<null>("hotkey_configure", { shortcut, enabled }),
  hotkeySetActive: (escape: boolean, chips: number) => call<null>("hotkey_set_active", { escape, chips }),
  hotkeyCapture: () => call<null>("hotkey_capture"),
  hotkeySent: () => call<number>("hotkey_sent"),
  onHotkey: (callback: (event: HotkeyEvent) => void) => listenChecked("hotkey", HotkeyEvent, callback),

  // recorder
  /**
   * Starts a recording; its frames reach `onFrame` decoded and in the order the native side sent them. A new
   * recording closes the channel of the one before: by then all of its frames have been counted or dropped, and
   * an open channel would keep its listener for the life of the page.
   */
  async recorderStart(after: number, onFrame: (frame: AudioFrame) => void): Promise<null> {
    recording?.close();
    const channel = new Channel<Uint8Array>((bytes) => onFrame(decodeAudioFrame(bytes)));
    recording = channel;
    try {
      return await invoke<null>("recorder_start", { after, channel });
    } catch (error) {
      channel.close();
      throw error;
    }
  },
  recorderStop: () => call<number>("recorder_stop"),
  recorderMute: (seconds: number) => call<null>("recorder_mute", { seconds }),
  recorderKeepReady: (ready: boolean) => call<null>("recorder_keep_ready", { ready }),
  recorderMicrophone: (id: string) => call<null>("recorder_microphone", { id }),
  microphones: () => checked(z.array(Microphone), "recorder_microphones"),
  /** Nothing emits "microphones" yet; the callback gets the event itself. */
  onMicrophones: (callback: (event: ShellEvent<unknown>) => void) => listen<unknown>("microphones", callback),

  // paste and clipboard
  /** The text is pasted once this answers; an unreadable account of its steps is no failure of the paste. */
  async pasteText(text: string): Promise<PasteSteps> {
    const parsed = PasteSteps.safeParse(await invoke("paste_text", { text }));
    return parsed.success ? parsed.data : {};
  },
  pasteRestore: () => call<null>("paste_restore"),
  pasteReturn: () => call<null>("paste_return"),
  clipboardWrite: (text: string) => call<null>("clipboard_write", { text }),

  // context
  frontmost: () => checked(FrontmostApp.nullable(), "context_frontmost"),
  /** Text before the caret: from this page's own field while it has the focus, else from the native side. */
  async textBeforeCursor(limit: number): Promise<string> {
    if (!pageHasFocus()) return call<string>("context_text_before_cursor", { limit });
    const field = focusedTextField();
    if (!field) return "";
    return lastCharacters(field.value.slice(0, field.selectionStart ?? 0), limit);
  },
  context: (pid: number, chat: boolean) => checked(ContextResult, "context_read", { pid, chat, limit: 600 }),
  /** Whether text can be pasted where the focus is: answered here while this page has the focus. */
  async canPaste(): Promise<boolean> {
    if (pageHasFocus()) return focusedTextField() !== null;
    return call<boolean>("context_can_paste");
  },
  closeSignInTab: () => call<null>("context_close_sign_in_tab"),
  onSystem: (callback: (event: SystemEvent) => void) => listenChecked("system", SystemEvent, callback),

  // edits, permissions, media, sounds
  /** The focused field's id for a later `editsWatch`; null when there is none to watch. */
  editsField: () => call<number | null>("edits_field"),
  editsWatch: (id: number, pasted: string) => checked(EditsResult.nullable(), "edits_watch", { id, pasted }),
  editsCancel: () => call<null>("edits_cancel"),
  permissions: () => checked(Permissions, "permissions_status"),
  requestMicrophone: () => call<null>("permissions_request_microphone"),
  requestAccessibility: () => call<null>("permissions_request_accessibility"),
  mediaPause: () => call<null>("media_pause"),
  mediaResume: () => call<null>("media_resume"),
  play: (sound: Sound, style: Style) => call<null>("sound_play", { sound, style }),

  // app and links
  /** The application's icon as image bytes; empty when there is none. */
  appIcon: (bundleId: string) => call<Uint8Array>("app_icon", { bundleId }),
  launchAtLogin: () => call<boolean>("launch_at_login"),
  setLaunchAtLogin: (on: boolean) => call<boolean>("set_launch_at_login", { on }),
  openUrl: (url: string) => call<null>("open_url", { url }),
  /** Saves the recording's bytes and shows the file. */
  revealRecording: (id: string, bytes: Uint8Array) => invoke<null>("reveal_recording", bytes, { headers: { id } }),
  showMain: () => call<null>("show_main"),
  onDeepLink: (callback: (urls: string[]) => void) => listenChecked("deep-link", DeepLinkPayload, callback),

  // overlay and guides
  overlayShow: (visible: boolean) => call<null>("overlay_show", { visible }),
  overlayPlace: (slot: Slot) => call<null>("overlay_place", { slot }),
  overlayDrag: () => call<null>("overlay_drag"),
  overlayDrop: () => call<Slot>("overlay_drop"),
  /** The live rectangles and, when given, what the page paints: the window shows only those surfaces. */
  overlayHitRects: (rects: readonly Rect[], surfaces?: readonly Surface[]) =>
    call<null>("overlay_hit_rects", surfaces ? { rects, surfaces } : { rects }),
  onGuides: (callback: (slot: Slot | null) => void) => listenChecked("guides", GuidesPayload, callback),
  /** Sends the overlay snapshot to the overlay window only. */
  toOverlay: (snapshot: object) => emitTo("overlay", "overlay", snapshot),

  // account
  accountLoad: () => call<string | null>("account_load"),
  accountSave: (json: string | null) => call<null>("account_save", { json }),
  accountClaimScheme: () => call<null>("account_claim_scheme"),

  // update
  updateState: () => checked(UpdateState, "update_state"),
  updateInstall: () => call<boolean>("update_install"),
  onUpdateReady: (callback: (version: string) => void) => listenChecked("update-ready", UpdateReadyPayload, callback),
};

export type NativeBridge = typeof nativeBridge;
