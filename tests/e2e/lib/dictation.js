// Dictating with the real program: a private local backend, an account file holding a session that
// backend's sign-in service issued, the program pointed at both, and the hot key pressed with xdotool.
// The main page's placeholder shows the controller's phase and readiness; the overlay page receives
// its snapshots.
//
//   const d = await startDictation();             // { backend, program, browser, home, stop() }
//   await d.ready();                              // online, speech ready, hot key armed
//   await keyDown(); …; await keyUp();
//   await d.waitForPhase("idle");
import { spawn } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { play } from "./audio.js";
import { startBackend } from "./backend.js";
import { keycode, xdotool } from "./hotkey.js";
import { startPasteWindow } from "./paste.js";
import { makeHome, recordNativeMessages, startProgram, switchToLabel, waitForPage } from "./program.js";

/** The program's identifier: its data folder's name. */
const identifier = "ai.nestwick.quillo.desktop";

/** The default shortcut on this desktop, as xdotool presses it. */
export const shortcutKey = keycode.rightControl;

export const keyDown = () => xdotool("keydown", shortcutKey);
export const keyUp = () => xdotool("keyup", shortcutKey);
/** A quick press and release of the shortcut (a tap, well under the 0.3 s of a hold). */
export const tap = () => xdotool("key", shortcutKey);

/**
 * Plays silence into the virtual microphone until stopped. A real microphone delivers all the time; an
 * idle null sink's monitor does not, which holds every recorder stop to its longest wait (300 ms).
 * Answers { stop() }.
 */
export function keepMicrophoneLive() {
  const child = spawn(
    "pacat",
    ["--playback", "--device=micsink", "--format=s16le", "--rate=48000", "--channels=1", "--latency-msec=20", "/dev/zero"],
    { stdio: "ignore" },
  );
  const exited = new Promise((resolve) => child.once("exit", resolve));
  return {
    async stop() {
      if (child.exitCode === null) child.kill("SIGTERM");
      await exited;
    },
  };
}

/** The account file's text for a token answer of the sign-in service, as the program would store it. */
export function accountText(tokens, now = Date.now()) {
  const session = {
    accessToken: tokens.access_token,
    refreshToken: tokens.refresh_token,
    expiresAt: new Date(now + tokens.expires_in * 1000).toISOString(),
  };
  if (tokens.user?.email) session.email = tokens.user.email;
  return JSON.stringify(session);
}

/** The account file of the program living in `home`. */
export function accountFile(home) {
  return join(home.data, identifier, "account.json");
}

/** Signs the program in `home` into the backend's local account; answers the token answer. */
export async function seedAccount(home, backend) {
  const tokens = await backend.token();
  mkdirSync(join(home.data, identifier), { recursive: true, mode: 0o700 });
  writeFileSync(accountFile(home), accountText(tokens), { mode: 0o600 });
  return tokens;
}

/** The program's environment that points its pages at `backend` (a test build honours it). */
export function serviceEnv(backend) {
  return { QUILLO_TEST_BACKEND_URL: backend.url, QUILLO_TEST_AUTH_URL: backend.url };
}

/** What the main page's placeholder shows: { phase, online, text }. */
export function dictationView(browser) {
  return browser.execute(() => {
    const view = document.querySelector("[data-dictation-phase]");
    return view
      ? { phase: view.getAttribute("data-dictation-phase"), online: view.getAttribute("data-online") === "true", text: view.textContent }
      : null;
  });
}

/**
 * A backend and a signed-in program dictating into it. `backend` reuses one (a test file's); `signedIn`
 * false leaves the account file out; `env` adds to the program's environment; `field` also starts the
 * paste test window (lib/paste.js), as `d.field`, with the focus.
 */
export async function startDictation({ backend = null, signedIn = true, env = {}, field = false } = {}) {
  const ownBackend = !backend;
  backend ??= await startBackend();
  const home = makeHome();
  let tokens = null;
  let program;
  let window = null;
  try {
    if (signedIn) tokens = await seedAccount(home, backend);
    program = await startProgram({ home, env: { ...serviceEnv(backend), ...env } });
    await switchToLabel(program.browser, "main");
    await waitForPage(program.browser);
    if (field) window = await startPasteWindow();
  } catch (error) {
    await program?.stop();
    if (ownBackend) await backend.stop();
    throw error;
  }
  const browser = program.browser;
  const d = {
    backend,
    program,
    browser,
    home,
    tokens,
    field: window,
    view: () => dictationView(browser),
    /** Waits until the controller is online with the speech engine ready (the shortcut is armed by then). */
    async ready(timeout = 15000) {
      await browser
        .waitUntil(async () => /^Hold /.test((await d.view())?.text ?? ""), { timeout, interval: 50 })
        .catch(async () => {
          throw new Error(`not ready to dictate: ${JSON.stringify(await d.view())}`);
        });
    },
    async waitForPhase(phase, timeout = 10000) {
      await browser
        .waitUntil(async () => (await d.view())?.phase === phase, { timeout, interval: 20 })
        .catch(async () => {
          throw new Error(`phase ${JSON.stringify(await d.view())}, not ${phase}`);
        });
    },
    /** Starts recording what the overlay window receives, forgetting what it received before. */
    async watchOverlay() {
      await switchToLabel(browser, "overlay");
      await recordNativeMessages(browser);
      await browser.execute(() => void (window.__seen.length = 0));
      await switchToLabel(browser, "main");
    },
    /** The snapshots the overlay window received since `watchOverlay`, oldest first. */
    async overlaySnapshots() {
      await switchToLabel(browser, "overlay");
      try {
        const texts = await browser.execute(() =>
          (window.__seen ?? []).filter((m) => m.kind === "event" && m.event === "overlay").map((m) => JSON.stringify(m.payload)),
        );
        return texts.map((text) => JSON.parse(text));
      } finally {
        await switchToLabel(browser, "main");
      }
    },
    /** Waits for an overlay snapshot that passes `test`; answers it. */
    async waitForSnapshot(test, what, timeout = 10000) {
      let found;
      await browser
        .waitUntil(async () => (found = (await d.overlaySnapshots()).find(test)), { timeout, interval: 100 })
        .catch(() => {
          throw new Error(`no overlay snapshot with ${what}`);
        });
      return found;
    },
    async stop() {
      try {
        await window?.stop();
        await program.stop();
      } finally {
        if (ownBackend) await backend.stop();
      }
    },
  };
  return d;
}

/** The sequence number of the backend's latest log entry (0 for none). */
export const lastLogged = async (backend) => (await backend.log()).at(-1)?.seq ?? 0;

/**
 * Plays a clip into the virtual microphone once the recording's audio (logged after `since`) reaches the
 * backend (the recorder skips the start cue's length first), and gives the capture a moment to deliver
 * its end.
 */
export async function speakInto(d, clip, since) {
  since ??= await lastLogged(d.backend);
  await d.waitForPhase("recording");
  await d.backend.waitForLog((e) => e.seq > since && e.kind === "audio");
  await play("micsink", clip);
  // paplay ends when the sound server has the last sample; the capture takes a moment more to deliver it.
  await sleep(400);
}

/** Holds the shortcut while a clip plays into the microphone, and lets go once it has been heard. */
export async function holdAndSpeak(d, clip) {
  const since = await lastLogged(d.backend);
  await keyDown();
  await speakInto(d, clip, since);
  await keyUp();
}

/** The messages of one kind the backend received (from its log), in order. */
export async function received(backend, kind) {
  return (await backend.log()).filter((e) => e.kind === "message" && kind in e.message).map((e) => e.message[kind]);
}

/** The audio frames the backend received for `session`: [{ offset, samples, connection }]. */
export async function receivedAudio(backend, session) {
  return (await backend.log()).filter((e) => e.kind === "audio" && e.session === session);
}

/** A dictation's stored recording from the backend, as float samples at 16 kHz. */
export async function recording(backend, token, session) {
  const response = await fetch(`${backend.url}/v1/recordings/${session}`, { headers: { Authorization: `Bearer ${token}` } });
  if (response.status !== 200) throw new Error(`recording ${session}: ${response.status}`);
  const bytes = Buffer.from(await response.arrayBuffer());
  const data = bytes.subarray(44);
  const samples = new Float32Array(data.length / 2);
  for (let i = 0; i < samples.length; i++) samples[i] = data.readInt16LE(2 * i) / 32768;
  return samples;
}
