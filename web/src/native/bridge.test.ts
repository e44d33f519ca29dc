import { readFileSync } from "node:fs";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, type FakeShell } from "../shell/fake";
import { decodeAudioFrame, nativeBridge, type AudioFrame } from "./bridge";

let shell: FakeShell & { uninstall(): void };
beforeEach(() => {
  shell = installFakeShell("main");
});
afterEach(() => shell.uninstall());

// The program's own commands, from the table the native dispatcher's tests read too.
const commandTable = (
  JSON.parse(readFileSync(new URL("../../../tests/fixtures/commands.json", import.meta.url), "utf8")) as { name: string }[]
).map((command) => command.name);

const validAnswers: Record<string, unknown> = {
  recorder_microphones: [{ id: "mic-1", name: "USB" }],
  context_frontmost: { name: "editor", bundleId: "editor.exe", pid: 42 },
  context_read: { text: "hello", site: null, chat: null },
  edits_watch: null,
  permissions_status: { microphone: "granted", accessibility: true },
  update_state: { canInstall: true, ready: null },
};

type Bridge = typeof nativeBridge;
const noop = () => {};

// method call → the command and its JSON arguments, keys in the order the native side reads them.
const calls: [string, (b: Bridge) => Promise<unknown>, string, string][] = [
  ["hotkeyStart", (b) => b.hotkeyStart(), "hotkey_start", "{}"],
  ["hotkeyConfigure", (b) => b.hotkeyConfigure("rightControl", true), "hotkey_configure", '{"shortcut":"rightControl","enabled":true}'],
  ["hotkeySetActive", (b) => b.hotkeySetActive(false, 3), "hotkey_set_active", '{"escape":false,"chips":3}'],
  ["hotkeyCapture", (b) => b.hotkeyCapture(), "hotkey_capture", "{}"],
  ["hotkeySent", (b) => b.hotkeySent(), "hotkey_sent", "{}"],
  ["recorderStart", (b) => b.recorderStart(0.14, noop), "recorder_start", '{"after":0.14,"channel":"__CHANNEL__:*"}'],
  ["recorderStop", (b) => b.recorderStop(), "recorder_stop", "{}"],
  ["recorderMute", (b) => b.recorderMute(0.25), "recorder_mute", '{"seconds":0.25}'],
  ["recorderKeepReady", (b) => b.recorderKeepReady(true), "recorder_keep_ready", '{"ready":true}'],
  ["recorderMicrophone", (b) => b.recorderMicrophone("mic-1"), "recorder_microphone", '{"id":"mic-1"}'],
  ["microphones", (b) => b.microphones(), "recorder_microphones", "{}"],
  ["pasteText", (b) => b.pasteText("hi"), "paste_text", '{"text":"hi"}'],
  ["pasteRestore", (b) => b.pasteRestore(), "paste_restore", "{}"],
  ["pasteReturn", (b) => b.pasteReturn(), "paste_return", "{}"],
  ["clipboardWrite", (b) => b.clipboardWrite("copy"), "clipboard_write", '{"text":"copy"}'],
  ["frontmost", (b) => b.frontmost(), "context_frontmost", "{}"],
  ["textBeforeCursor", (b) => b.textBeforeCursor(600), "context_text_before_cursor", '{"limit":600}'],
  ["context", (b) => b.context(42, true), "context_read", '{"pid":42,"chat":true,"limit":600}'],
  ["canPaste", (b) => b.canPaste(), "context_can_paste", "{}"],
  ["closeSignInTab", (b) => b.closeSignInTab(), "context_close_sign_in_tab", "{}"],
  ["editsField", (b) => b.editsField(), "edits_field", "{}"],
  ["editsWatch", (b) => b.editsWatch(7, "word"), "edits_watch", '{"id":7,"pasted":"word"}'],
  ["editsCancel", (b) => b.editsCancel(), "edits_cancel", "{}"],
  ["permissions", (b) => b.permissions(), "permissions_status", "{}"],
  ["requestMicrophone", (b) => b.requestMicrophone(), "permissions_request_microphone", "{}"],
  ["requestAccessibility", (b) => b.requestAccessibility(), "permissions_request_accessibility", "{}"],
  ["mediaPause", (b) => b.mediaPause(), "media_pause", "{}"],
  ["mediaResume", (b) => b.mediaResume(), "media_resume", "{}"],
  ["play", (b) => b.play("begin", "tap"), "sound_play", '{"sound":"begin","style":"tap"}'],
  ["appIcon", (b) => b.appIcon("editor.exe"), "app_icon", '{"bundleId":"editor.exe"}'],
  ["launchAtLogin", (b) => b.launchAtLogin(), "launch_at_login", "{}"],
  ["setLaunchAtLogin", (b) => b.setLaunchAtLogin(true), "set_launch_at_login", '{"on":true}'],
  ["openUrl", (b) => b.openUrl("https://a.example/"), "open_url", '{"url":"https://a.example/"}'],
  ["revealRecording", (b) => b.revealRecording("rec-1", new Uint8Array([1, 2])), "reveal_recording", "{}"],
  ["showMain", (b) => b.showMain(), "show_main", "{}"],
  ["overlayShow", (b) => b.overlayShow(false), "overlay_show", '{"visible":false}'],
  ["overlayPlace", (b) => b.overlayPlace("left"), "overlay_place", '{"slot":"left"}'],
  ["overlayDrag", (b) => b.overlayDrag(), "overlay_drag", "{}"],
  ["overlayDrop", (b) => b.overlayDrop(), "overlay_drop", "{}"],
  [
    "overlayHitRects",
    (b) => b.overlayHitRects([{ x: 1, y: 2, width: 3, height: 4 }], [{ x: 1, y: 2, width: 3, height: 4, radius: 2 }]),
    "overlay_hit_rects",
    '{"rects":[{"x":1,"y":2,"width":3,"height":4}],"surfaces":[{"x":1,"y":2,"width":3,"height":4,"radius":2}]}',
  ],
  ["accountLoad", (b) => b.accountLoad(), "account_load", "{}"],
  ["accountSave", (b) => b.accountSave('{"a":1}'), "account_save", '{"json":"{\\"a\\":1}"}'],
  ["accountClaimScheme", (b) => b.accountClaimScheme(), "account_claim_scheme", "{}"],
  ["updateState", (b) => b.updateState(), "update_state", "{}"],
  ["updateInstall", (b) => b.updateInstall(), "update_install", "{}"],
];

describe("nativeBridge commands", () => {
  it("covers every command of the native table exactly once", () => {
    expect(calls.map(([, , cmd]) => cmd).sort()).toEqual([...commandTable].sort());
  });

  it.each(calls)("%s calls %s with its arguments in order", async (_method, run, cmd, args) => {
    for (const [name, answer] of Object.entries(validAnswers)) shell.answer(name, answer);
    await run(nativeBridge);
    expect(shell.calls).toHaveLength(1);
    const [call] = shell.calls;
    expect(call!.cmd).toBe(cmd);
    expect(JSON.stringify(call!.args).replace(/__CHANNEL__:\d+/, "__CHANNEL__:*")).toBe(args);
  });

  it("sends a recording's bytes as the raw body with the id header", async () => {
    await nativeBridge.revealRecording("3F2504E0-4F89-11D3-9A0C-0305E82C3301", new Uint8Array([82, 73, 70, 70]));
    const [call] = shell.callsOf("reveal_recording");
    expect(call!.body).toEqual(new Uint8Array([82, 73, 70, 70]));
    expect(call!.headers).toEqual({ id: "3F2504E0-4F89-11D3-9A0C-0305E82C3301" });
  });

  it("passes the command's error text on", async () => {
    shell.fail("open_url", "only web pages and emails open");
    await expect(nativeBridge.openUrl("file:///etc/passwd")).rejects.toBe("only web pages and emails open");
  });

  it("emits the overlay snapshot to the overlay window only", async () => {
    await nativeBridge.toOverlay({ phase: { type: "idle" } });
    expect(shell.emitted).toEqual([{ target: "overlay", event: "overlay", payload: { phase: { type: "idle" } } }]);
  });
});

describe("checked answers", () => {
  const cases: [string, (b: Bridge) => Promise<unknown>, string, unknown, unknown][] = [
    ["microphones", (b) => b.microphones(), "recorder_microphones", [{ id: "a", name: "A" }], [{ id: "a" }]],
    ["frontmost", (b) => b.frontmost(), "context_frontmost", null, { name: "x", bundleId: null }],
    ["frontmost", (b) => b.frontmost(), "context_frontmost", { name: null, bundleId: null, pid: 1 }, { name: null, bundleId: null, pid: "1" }],
    ["context", (b) => b.context(1, false), "context_read", { text: "", site: "s", chat: null }, { text: "", site: "s" }],
    ["editsWatch", (b) => b.editsWatch(1, "x"), "edits_watch", { word: "Nestwick", heard: "nest wick" }, { word: "x" }],
    ["permissions", (b) => b.permissions(), "permissions_status", { microphone: "undetermined", accessibility: false }, { microphone: "maybe", accessibility: false }],
    ["updateState", (b) => b.updateState(), "update_state", { canInstall: false, ready: "83.0.0" }, { canInstall: false }],
  ];

  it.each(cases)("%s accepts a valid answer", async (_method, run, cmd, valid) => {
    shell.answer(cmd, valid);
    await expect(run(nativeBridge)).resolves.toEqual(valid);
  });

  it.each(cases)("%s rejects an invalid answer with the validation error", async (_method, run, cmd, _valid, invalid) => {
    shell.answer(cmd, invalid);
    await expect(run(nativeBridge)).rejects.toMatchObject({ name: "ZodError" });
  });
});

describe("native events", () => {
  type Listen = (b: Bridge, callback: (value: unknown) => void) => Promise<() => void>;
  const events: [string, Listen, unknown, unknown][] = [
    ["hotkey", (b, cb) => b.onHotkey(cb), { seq: 3, type: "up", held: 0.42 }, { seq: 3, type: "up" }],
    ["hotkey", (b, cb) => b.onHotkey(cb), { seq: 4, type: "capture", key: null }, { seq: 4, type: "press" }],
    ["system", (b, cb) => b.onSystem(cb), "returned", "sleep"],
    ["guides", (b, cb) => b.onGuides(cb), null, "middle"],
    ["guides", (b, cb) => b.onGuides(cb), "top", 2],
    ["update-ready", (b, cb) => b.onUpdateReady(cb), "83.0.0", { version: "83.0.0" }],
    ["deep-link", (b, cb) => b.onDeepLink(cb), ["quillo://open"], "quillo://open"],
  ];

  it.each(events)("%s passes a valid payload and drops an invalid one", async (event, listen, valid, invalid) => {
    const seen: unknown[] = [];
    const unlisten = await listen(nativeBridge, (value) => seen.push(value));
    expect(shell.listening.get(event)).toBe(1);
    shell.emit(event, invalid);
    shell.emit(event, valid);
    expect(seen).toEqual([valid]);
    unlisten();
    shell.emit(event, valid);
    expect(seen).toHaveLength(1);
  });
});

function frameBytes(level: number, samples: number[], offset = 0): Uint8Array {
  const buffer = new ArrayBuffer(offset + 4 + 4 * samples.length);
  const view = new DataView(buffer, offset);
  view.setFloat32(0, level, true);
  samples.forEach((sample, i) => view.setFloat32(4 + 4 * i, sample, true));
  return new Uint8Array(buffer, offset);
}

describe("decodeAudioFrame", () => {
  it("reads a full frame of 3,204 bytes as 800 samples", () => {
    const samples = Array.from({ length: 800 }, (_, i) => Math.fround(Math.sin(i / 10) / 2));
    const frame = decodeAudioFrame(frameBytes(-23.5, samples));
    expect(frame.level).toBe(-23.5);
    expect(frame.samples).toHaveLength(800);
    expect(Array.from(frame.samples)).toEqual(samples);
  });

  it.each([1, 2, 3, 5])("reads bytes that start at offset %i of their buffer", (offset) => {
    const frame = decodeAudioFrame(frameBytes(-6, [0.5, -0.25, 1], offset));
    expect(frame.level).toBe(-6);
    expect(Array.from(frame.samples)).toEqual([0.5, -0.25, 1]);
  });

  it("keeps the NaN level of a pre-roll frame", () => {
    expect(decodeAudioFrame(frameBytes(Number.NaN, [0.125])).level).toBeNaN();
  });

  it.each([0, 3, 5, 10])("refuses %i bytes", (length) => {
    expect(() => decodeAudioFrame(new Uint8Array(length))).toThrow();
  });
});

describe("recorderStart", () => {
  it("delivers the recording's frames decoded and in send order", async () => {
    const frames: AudioFrame[] = [];
    await nativeBridge.recorderStart(0, (frame) => frames.push(frame));
    const channel = shell.callsOf("recorder_start")[0]!.args.channel;
    shell.sendToChannel(channel, frameBytes(-30, [0.3]), 2);
    shell.sendToChannel(channel, frameBytes(-20, [0.2]), 1);
    expect(frames).toEqual([]);
    shell.sendToChannel(channel, frameBytes(Number.NaN, [0.1]), 0);
    expect(frames.map((frame) => frame.samples[0])).toEqual([0.1, 0.2, 0.3].map(Math.fround));
    expect(frames[0]!.level).toBeNaN();
  });

  it("stops listening to a recording once the next one starts", async () => {
    const first = vi.fn();
    await nativeBridge.recorderStart(0, first);
    await nativeBridge.recorderStart(0, () => {});
    shell.sendToChannel(shell.callsOf("recorder_start")[0]!.args.channel, frameBytes(-20, [0.3]), 0);
    expect(first).not.toHaveBeenCalled();
  });

  it("fails with the recorder's error and listens no further", async () => {
    shell.fail("recorder_start", "no microphone");
    const onFrame = vi.fn();
    await expect(nativeBridge.recorderStart(0.2, onFrame)).rejects.toBe("no microphone");
    shell.sendToChannel(shell.callsOf("recorder_start")[0]!.args.channel, frameBytes(-20, [0.3]));
    expect(onFrame).not.toHaveBeenCalled();
  });
});
