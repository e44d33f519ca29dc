// The settings screen in the real program, signed in to a private local backend: a shortcut captured from the
// keyboard, a second microphone, the sounds off, an account-wide setting; then signing out, signing in again
// through the browser stand-in, and deleting the account.
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { addMicrophone, alignInPieces, makeSpeech, nonSilentSpan, play, programCaptures, recordMonitor, referenceAt16k, until } from "./lib/audio.js";
import { openSession, startBackend } from "./lib/backend.js";
import { accountFile, received, recording, startDictation } from "./lib/dictation.js";
import { xdotool } from "./lib/hotkey.js";
import { browserStandIn, button, choose, markOnboarded, openPage, press, switchIsOn, waitForScreen, waitForStep } from "./lib/screens.js";

const scratch = mkdtempSync(join(tmpdir(), "quillo-settings-"));
let speech;
let backend;
let microphone;
let d;
let browser;

before(async () => {
  speech = await makeSpeech(join(scratch, "speech.wav"), "the second microphone hears this");
  backend = await startBackend();
  // The account has settled its language and picked its starter words, so the settings show rather than
  // onboarding.
  await backend.seedLibrary({ settings: { nativeLanguage: "de" } });
  await backend.seedUpgrades(["get", "need", "help"].map((plain) => ({ plain, saved: true })));
  microphone = await addMicrophone("vmic2", { rate: 48000, channels: 1, description: "Second microphone" });
  d = await startDictation({ backend, env: browserStandIn().env });
  browser = d.browser;
  await markOnboarded(browser, d.tokens.user.email);
  await openPage(browser, "settings");
  await waitForScreen(browser, "settings");
  await d.ready();
});
after(async () => {
  await d?.stop();
  await microphone?.unload();
  await backend?.stop();
  rmSync(scratch, { recursive: true, force: true });
});

const phase = async () => (await d.view())?.phase;
/** The sources the program captured from while the last dictation recorded, for failure messages. */
let capturing = [];

/**
 * Holds `key` while the speech plays into `sink`, and waits until the backend has the dictation's finish and
 * the result is shown (nothing takes text on this page). Answers the dictation's session id.
 */
async function dictate(key, sink, source = null) {
  const before = (await received(backend, "start")).length;
  await xdotool("keydown", key);
  await d.waitForPhase("recording");
  // The chosen microphone's stream can open a moment after the recording phase shows.
  if (source) await until(async () => (capturing = await programCaptures()).includes(source), `a capture from ${source}`, { timeoutMs: 5000 }).catch(() => {});
  else capturing = await programCaptures();
  await play(sink, speech);
  await sleep(400); // the capture delivers the last samples a moment after paplay ends
  await xdotool("keyup", key);
  const session = await until(async () => (await received(backend, "start"))[before]?._0.session, "the dictation's start", {
    timeoutMs: 10000,
  });
  await backend.waitForLog((e) => e.kind === "message" && e.message.session?.id === session && "finish" in e.message.session.message);
  await until(async () => ["result", "idle"].includes(await phase()), "the dictation's end", { timeoutMs: 20000 });
  return session;
}

describe("settings", () => {
  it("captures F8 as the dictation key, and holding F8 then dictates", async () => {
    await press(browser, "Right Ctrl");
    await button(browser, "Press a key or mouse button…");
    await xdotool("key", "F8");
    await button(browser, "F8");
    assert.equal(await browser.execute(() => JSON.parse(localStorage.getItem("settings")).shortcut), "f8");

    await backend.fixFinalText("F8 works");
    await dictate("F8", "micsink");
  });

  it("records from the second microphone once it is chosen", async () => {
    await choose(browser, "Microphone", microphone.id);
    const speakers = recordMonitor("speakers");
    try {
      await speakers.ready();
      const session = await dictate("F8", microphone.sink, microphone.source);
      const uploaded = await recording(backend, d.tokens.access_token, session);
      const padded = await referenceAt16k(speech);
      const spoken = nonSilentSpan(padded, 0.001);
      const { clean, pieces } = alignInPieces(uploaded, padded.subarray(spoken.start, spoken.end), 0.9);
      assert.ok(pieces >= 4 && clean >= 0.8, `${clean * 100}% of ${pieces} pieces of the recording match what the second microphone heard (capturing from ${capturing})`);
      // With sound effects on, the cues reached the speakers (the next case turns them off).
      assert.notEqual(nonSilentSpan(speakers.samples(), 0.001), null, "the cues played");
    } finally {
      await speakers.stop();
    }
  });

  it("plays no cue once sound effects are off", async () => {
    await (await browser.$('[role="switch"][aria-label="Sound effects"]')).click();
    assert.equal(await switchIsOn(browser, "Sound effects"), false);
    const speakers = recordMonitor("speakers");
    try {
      await speakers.ready();
      // The whole dictation is the sentinel: its start cue would have played long before its end.
      await dictate("F8", microphone.sink);
      assert.equal(nonSilentSpan(speakers.samples(), 0.001), null, "nothing reached the speakers");
    } finally {
      await speakers.stop();
    }
  });

  it("sends an account-wide setting to the backend, which keeps it", async () => {
    await press(browser, "Experimental");
    assert.equal(await switchIsOn(browser, "Pace coach"), false);
    await (await browser.$('[role="switch"][aria-label="Pace coach"]')).click();
    await backend.waitForLog((e) => e.kind === "message" && e.message.command?._0?.settings?.settings?.speedLimit === true);
    // A new session gets the library as the backend stored it.
    const session = await openSession(backend, { token: d.tokens.access_token });
    try {
      const { library } = (await session.waitFor((e) => "library" in e)).library;
      assert.equal(library.settings.speedLimit, true);
      assert.equal(library.settings.nativeLanguage, "de");
    } finally {
      session.close();
    }
  });

  it("signs out to the sign-in step; signed in again, deleting the account makes the backend forget it", async () => {
    await press(browser, "General");
    await press(browser, "Sign Out");
    await waitForScreen(browser, "onboarding");
    await waitForStep(browser, "signIn");
    assert.equal(existsSync(accountFile(d.home)), false, "the account file is gone");

    // The same account again, through the browser: onboarded before, so the main window comes back.
    await press(browser, "Continue with Google");
    await waitForScreen(browser, "main", 20000);
    await openPage(browser, "settings");
    await waitForScreen(browser, "settings");
    const account = JSON.parse(readFileSync(accountFile(d.home), "utf8"));

    await press(browser, "Delete Account");
    await (await browser.$('[role="dialog"] input[aria-label="Email"]')).addValue(account.email.toUpperCase());
    await (await browser.$('//*[@role="dialog"]//button[normalize-space(.)="Delete Account"]')).click();
    await waitForScreen(browser, "onboarding");
    await waitForStep(browser, "signIn");
    assert.ok((await backend.log()).some((e) => e.kind === "http" && e.method === "DELETE" && e.path === "/v1/account"));
    assert.equal(existsSync(accountFile(d.home)), false, "the account file is gone");

    // The backend has forgotten the account: its last token opens no session.
    const session = await openSession(backend, { token: account.accessToken });
    try {
      const closed = await session.waitFor((e) => "closed" in e);
      assert.equal(closed.closed.reason, "unauthorized");
    } finally {
      session.close();
    }
  });
});
