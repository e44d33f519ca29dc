// Dictation end to end: the real program, signed in to a private local backend, its shortcut held with
// xdotool while espeak-ng speech plays into the virtual microphone, the text landing in a GTK test
// window's field. The backend's log tells what reached it; the overlay page what the overlay was told.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { historyRoundTrip, messages, openSession, startBackend } from "./lib/backend.js";
import { align, alignInPieces, cueModel, loadModule, makeSpeech, nonSilentSpan, play, recordMonitor, referenceAt16k } from "./lib/audio.js";
import { holdAndSpeak, keepMicrophoneLive, keyDown, keyUp, received, receivedAudio, recording, startDictation, tap } from "./lib/dictation.js";
import { startKeyLog, xdotool } from "./lib/hotkey.js";
import { copyWithXclip, readClipboardText, releaseXclipOwners, until } from "./lib/paste.js";
import { waitForPage } from "./lib/program.js";

const scratch = mkdtempSync(join(tmpdir(), "quillo-dictation-"));
const sentence = "please send the report to the whole team today";
let speech;
let backend;

before(async () => {
  speech = await makeSpeech(join(scratch, "speech.wav"), sentence);
  backend = await startBackend();
});
after(async () => {
  await releaseXclipOwners();
  await backend?.stop();
  rmSync(scratch, { recursive: true, force: true });
});

const sessionsOf = async () => (await received(backend, "start")).map((s) => s._0.session);
const messagesOf = async (session) =>
  (await received(backend, "session")).filter((m) => m.id === session).map((m) => Object.keys(m.message)[0]);


describe("dictation", () => {
  let d;
  let field;
  before(async () => {
    d = await startDictation({ backend, field: true });
    field = d.field;
    await d.ready();
  });
  after(() => d?.stop());

  /** An empty field with the focus (Return empties it), an empty backend log, the controller idle. */
  async function fresh() {
    await backend.reset();
    await field.focus();
    if (field.text !== "") {
      await xdotool("key", "Return");
      await field.waitForText("");
    }
    await d.waitForPhase("idle");
  }

  /** A dictation that lands: the sentinel after a case that must paste nothing. */
  async function dictateSentinel(text) {
    await backend.fixFinalText(text);
    await holdAndSpeak(d, speech);
    await field.waitForText(text);
  }

  it("holding the shortcut while speaking puts the words into the focused field and gives the clipboard back", async () => {
    await fresh();
    await backend.fixFinalText("Quillo puts this here");
    await copyWithXclip("what was copied before");
    // The cues play on the speakers; a loop from there into the microphone brings the start cue into
    // the recording, unless the recorder skips it as it must.
    const unloadLoop = await loadModule("module-loopback", "source=speakers.monitor", "sink=micsink", "latency_msec=20");
    const speakers = recordMonitor("speakers");
    const microphone = recordMonitor("micsink");
    try {
      await Promise.all([speakers.ready(), microphone.ready()]);
      await holdAndSpeak(d, speech);
      await field.waitForText("Quillo puts this here");
      await until(async () => (await readClipboardText()) === "what was copied before", "the clipboard restored", 5000);
      await d.waitForPhase("idle");

      // What the backend received: one start, audio contiguous from 0, a finish counting all of it.
      const [session, ...others] = await sessionsOf();
      assert.deepEqual(others, []);
      const audio = await receivedAudio(backend, session);
      let next = 0;
      for (const frame of audio) {
        assert.equal(frame.offset, next, "audio offsets are contiguous");
        next += frame.samples;
      }
      const finishes = (await received(backend, "session")).filter((m) => "finish" in m.message);
      assert.deepEqual(finishes.map((m) => m.message.finish.samples), [next]);

      // The recording is the speech (without the silence around it: the recording may begin a little
      // into that silence).
      const uploaded = await recording(backend, d.tokens.access_token, session);
      const padded = await referenceAt16k(speech);
      const spoken = nonSilentSpan(padded, 0.001);
      const { lag, clean, pieces } = alignInPieces(uploaded, padded.subarray(spoken.start, spoken.end), 0.95);
      assert.ok(pieces >= 4 && clean >= 0.8, `${clean * 100}% of ${pieces} pieces of the uploaded audio match the speech`);

      // Both cues were heard; the start cue also reached the microphone, but not the recording. (A busy
      // machine may starve a playback stream for a moment, which bends a cue a little: 0.8 still tells.)
      const begin = [[1318.5, 0]];
      const confirm = [[1568.0, 0], [1046.5, 0.06]];
      for (const [name, tones] of [["begin", begin], ["confirm", confirm]]) {
        const heard = align(speakers.samples(), cueModel(tones, "punt", speakers.rate)).correlation;
        assert.ok(heard >= 0.8, `the ${name} cue correlates ${heard} with what the speakers played`);
      }
      // Looked for before the speech, which is far louder than any cue.
      const heardByMicrophone = microphone.samples();
      const beforeSpeech = heardByMicrophone.subarray(0, nonSilentSpan(heardByMicrophone, 0.1).start);
      const looped = align(beforeSpeech, cueModel(begin, "punt", microphone.rate)).correlation;
      assert.ok(looped >= 0.8, `the start cue reached the microphone (correlation ${looped})`);
      assert.equal(nonSilentSpan(uploaded.subarray(0, lag), 0.01), null, "the recording before the speech is silent");
    } finally {
      await speakers.stop();
      await microphone.stop();
      await unloadLoop();
    }
  });

  it("with real recognition the field receives the recogniser's words", async () => {
    await fresh();
    await backend.fixFinalText(null);
    await holdAndSpeak(d, speech);
    const text = await until(() => field.text, "the recognised text", 15000);
    const words = sentence.split(" ");
    assert.ok(
      text.toLowerCase().split(/\W+/).some((w) => words.includes(w)),
      `"${text}" holds no word of "${sentence}"`,
    );
  });

  it("tap, tap dictates hands-free until the next tap", async () => {
    await fresh();
    await backend.fixFinalText("Hands free");
    await d.watchOverlay();
    await tap();
    await tap();
    await d.waitForSnapshot((s) => s.phase.type === "recording" && s.phase.handsFree, "hands-free recording");
    await play("micsink", speech);
    await d.waitForPhase("recording"); // still going without the key
    await tap();
    await field.waitForText("Hands free");
    assert.equal((await sessionsOf()).length, 1);
  });

  it("Escape cancels a hands-free dictation: the backend gets a cancel, no audio after it, and nothing is pasted", async () => {
    await fresh();
    // The microphone delivers all the while, so frames are on their way when Escape comes.
    const microphone = keepMicrophoneLive();
    try {
      await tap();
      await tap();
      await d.waitForPhase("recording");
      await backend.waitForLog((e) => e.kind === "audio");
      await xdotool("key", "Escape");
      await d.waitForPhase("idle");
    } finally {
      await microphone.stop();
    }
    const [cancelled] = await sessionsOf();
    await until(async () => (await messagesOf(cancelled)).includes("cancel"), "the cancel at the backend");
    await dictateSentinel("After escape");
    assert.ok(!(await messagesOf(cancelled)).includes("finish"));
    const log = await backend.log();
    const cancelAt = log.find((e) => e.kind === "message" && e.message.session?.id === cancelled && "cancel" in e.message.session.message).seq;
    const late = log.filter((e) => e.kind === "audio" && e.session === cancelled && e.seq > cancelAt);
    assert.deepEqual(late, [], "audio of the cancelled dictation reached the backend after its cancel");
  });

  it("another key within a second of the press cancels", async () => {
    await fresh();
    await keyDown();
    await d.waitForPhase("recording");
    await xdotool("key", "a");
    await d.waitForPhase("idle");
    await keyUp();
    const [cancelled] = await sessionsOf();
    await until(async () => (await messagesOf(cancelled)).includes("cancel"), "the cancel at the backend");
    await dictateSentinel("After chord");
  });

  it("with the focus moved to another window before the final, nothing is pasted and the overlay shows the text", async () => {
    await fresh();
    await backend.fixFinalText("Kept for you");
    await backend.delayFinals(1500);
    await d.watchOverlay();
    const other = await startKeyLog({ x: 700, y: 40 });
    try {
      await field.focus();
      await holdAndSpeak(d, speech);
      await other.focus();
      const card = await d.waitForSnapshot((s) => s.phase.type === "result", "a result card");
      assert.deepEqual(card.phase, { type: "result", text: "Kept for you" });
      await d.waitForPhase("idle", 5000); // the card closes after 3 s
      assert.equal(field.text, "");
    } finally {
      await other.stop();
      await backend.delayFinals(0);
    }
  });

  it("a final 41 s late comes as a late card", { timeout: 90_000 }, async () => {
    await fresh();
    await backend.fixFinalText("Better late");
    await backend.delayFinals(41_000);
    await d.watchOverlay();
    try {
      await holdAndSpeak(d, speech);
      await d.waitForPhase("transcribing");
      await d.waitForPhase("idle", 45_000); // given up at 40 s
      const card = await d.waitForSnapshot((s) => s.phase.type === "result", "a late card", 10_000);
      assert.deepEqual(card.phase, { type: "result", text: "Better late", late: { count: 1, offline: false } });
      assert.equal(field.text, "");
    } finally {
      await backend.delayFinals(0);
    }
  });

  it("a socket dropped mid-dictation is replayed from offset 0 and the text pasted once", async () => {
    await fresh();
    await backend.fixFinalText("Replayed once");
    await backend.dropAfterFrames(25);
    await keyDown();
    await d.waitForPhase("recording");
    const speaking = play("micsink", speech);
    // Cut after 25 frames (1.25 s); the next connection, 500 ms later, must not be cut.
    await d.browser.waitUntil(async () => (await d.view()).online === false, { timeout: 10_000, interval: 10 });
    await backend.dropAfterFrames(null);
    await speaking;
    await keyUp();
    await field.waitForText("Replayed once");
    const [session] = await sessionsOf();
    const audio = await receivedAudio(backend, session);
    const connections = [...new Set(audio.map((a) => a.connection))];
    assert.ok(connections.length >= 2, "the audio came over two connections");
    const replayed = audio.filter((a) => a.connection === connections[1]);
    assert.equal(replayed[0].offset, 0);
    assert.ok(replayed.some((a) => a.samples === 16000), "the replay resends in one-second chunks");
    assert.equal((await received(backend, "start")).length, 2); // the start, then its replay
    await d.waitForPhase("idle");
    assert.equal(field.text, "Replayed once");
  });

  it("a command handed over while offline reaches the backend once", async () => {
    await fresh();
    await d.watchOverlay();
    await backend.dropNow();
    await d.browser.waitUntil(async () => (await d.view()).online === false, { timeout: 5000, interval: 10 });
    // The overlay's news card asks for a command, while the session is down.
    await d.browser.execute(() =>
      window.__quilloIpc.invoke(
        "plugin:event|emit_to",
        JSON.stringify({ target: "main", event: "overlay-action", payload: { type: "openNews", page: "dictionary" } }),
      ),
    );
    await d.ready();
    // The replay writes the remembered history query after the commands: once it is in, so is the rest.
    await backend.waitForLog((e) => e.kind === "message" && "history" in e.message);
    assert.equal((await received(backend, "command")).filter((c) => "markSeen" in c._0).length, 1);
    assert.deepEqual((await backend.log()).filter((e) => e.kind === "duplicate"), []);
  });

  it("with the account's open dictations all taken, the overlay says so and nothing is pasted", async () => {
    await fresh();
    // Another client of the same account holds the eight dictations it may have open.
    const other = await openSession(backend);
    await other.waitFor((e) => "library" in e);
    const held = Array.from({ length: 8 }, () => crypto.randomUUID());
    for (const id of held) other.send(messages.start(id));
    await historyRoundTrip(other);
    await backend.fixFinalText("Not pasted");
    await d.watchOverlay();
    try {
      await holdAndSpeak(d, speech);
      const notice = await d.waitForSnapshot((s) => /^Too many dictations/.test(s.session?.heard ?? ""), "the notice");
      assert.equal(notice.phase.type, "recording");
      await d.waitForPhase("idle");
      assert.equal(field.text, "");
    } finally {
      for (const id of held) other.send(messages.cancel(id));
      other.close();
    }
    await dictateSentinel("Room again");
  });

  it("after the page is reloaded at another address its old session ends, and the shortcut dictates once it says Hold", async () => {
    await fresh();
    const address = new URL(await d.browser.getUrl());
    address.search = "?page=insights";
    await d.browser.url(address.toString());
    await waitForPage(d.browser);
    await d.ready();
    const opened = await backend.waitForLog((e) => e.kind === "open");
    // The page that went away took its session with it; left open, each reload would add one more.
    const closed = await backend.waitForLog((e) => e.kind === "close");
    assert.notEqual(closed.connection, opened.connection);
    await field.focus();
    await dictateSentinel("Said after the reload");
    const audio = (await backend.log()).filter((e) => e.kind === "audio");
    assert.ok(audio.length > 0 && audio.every((e) => e.connection === opened.connection), JSON.stringify(audio.map((e) => e.connection)));
  });
});

describe("the session's account", () => {
  it("a refused token is refreshed once, then the session is live", async () => {
    await backend.reset();
    await backend.refuseNextToken(1);
    const d = await startDictation({ backend });
    try {
      await d.ready();
      const refreshes = (await backend.log()).filter((e) => e.kind === "http" && e.path.startsWith("/auth/v1/token"));
      assert.equal(refreshes.length, 1);
      const hellos = (await backend.log()).filter((e) => e.kind === "hello");
      assert.equal(hellos.length, 2);
    } finally {
      await d.stop();
    }
  });

  it("closed as outdated: outdated shown, and no more connections", async () => {
    await backend.reset();
    const d = await startDictation({ backend });
    try {
      await d.ready();
      await d.watchOverlay();
      await backend.sendClosed("outdated");
      await d.browser.waitUntil(
        async () => (await d.browser.execute(() => document.querySelector("[data-outdated]")?.getAttribute("data-outdated"))) === "true",
        { timeout: 5000, interval: 20 },
      );
      await d.waitForSnapshot((s) => s.status.speech.failed?.message === "Update Quillo to dictate", "the outdated status");
      const opened = (await backend.log()).filter((e) => e.kind === "open").length;
      await new Promise((resolve) => setTimeout(resolve, 10_000));
      assert.equal((await backend.log()).filter((e) => e.kind === "open").length, opened, "connections after the close");
    } finally {
      await d.stop();
    }
  });
});
