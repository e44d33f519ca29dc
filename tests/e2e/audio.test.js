// The microphone and the feedback sounds against the suite's sound server: the recorder commands
// driven from the page while test files play into the virtual microphone, and the sounds recorded
// from the speakers' monitor.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import {
  OUTPUT_RATE,
  Recording,
  addMicrophone,
  align,
  cueModel,
  command,
  energyShares,
  installRecorderProbe,
  joinSamples,
  levelDb,
  loadModule,
  longestZeroRun,
  makeSpeech,
  makeTone,
  pactl,
  peakFrequency,
  play,
  programCaptures,
  recordMonitor,
  referenceAt16k,
  soundServerPid,
  sources,
  startPlaying,
  until,
  watchBell,
} from "./lib/audio.js";
import { startProgram, switchToLabel, waitForPage } from "./lib/program.js";

const TONE_LEVEL = 20 * Math.log10(0.5 / Math.SQRT2); // a sine of amplitude 0.5

/**
 * The frame rules every recording keeps: arrival in index order; a NaN level only on a first
 * (pre-roll) frame; every other level is the frame's own dB level; frames of at least 800 samples
 * except the pre-roll and the last; and exactly as many samples as the stop answered.
 */
function checkFrames(frames, stopAnswer) {
  assert.ok(frames.length > 0, "no frames");
  assert.deepEqual(frames.map((f) => f.index), frames.map((_, i) => i), "frames out of order");
  frames.forEach((frame, i) => {
    if (Number.isNaN(frame.level)) {
      assert.equal(i, 0, `frame ${i} has a NaN level`);
      assert.ok(frame.samples.length <= 4800, "pre-roll longer than 4,800 samples");
      return;
    }
    assert.ok(Math.abs(frame.level - levelDb(frame.samples)) < 0.01, `frame ${i}: level ${frame.level}`);
    assert.ok(frame.samples.every(Number.isFinite), `frame ${i} has a sample that is not finite`);
    if (i > 0 && i < frames.length - 1) {
      assert.ok(frame.samples.length >= 800, `frame ${i}: ${frame.samples.length} samples`);
    }
  });
  assert.equal(joinSamples(frames).length, stopAnswer);
}

const seconds = (s) => Math.round(s * OUTPUT_RATE);

describe("audio", () => {
  let program;
  let browser;
  let work;
  const files = {};

  before(async () => {
    work = mkdtempSync(join(tmpdir(), "quillo-audio-"));
    [files.tone, files.stereo, files.marker, files.long, files.speech] = await Promise.all([
      makeTone(join(work, "tone.wav"), { rate: 48000, freqs: [440] }),
      makeTone(join(work, "stereo.wav"), { rate: 44100, freqs: [440, 660] }),
      makeTone(join(work, "marker.wav"), { rate: 48000, freqs: [1000], seconds: 0.6 }),
      makeTone(join(work, "long.wav"), { rate: 48000, freqs: [440], seconds: 4, pad: 0 }),
      makeSpeech(join(work, "speech.wav"), "Quillo writes down what you say, and checks your English."),
    ]);
    program = await startProgram();
    browser = program.browser;
    await switchToLabel(browser, "main");
    await waitForPage(browser);
    await installRecorderProbe(browser);
  });
  after(async () => {
    await program?.stop();
    if (work) rmSync(work, { recursive: true, force: true });
  });

  describe("recorder", () => {
    it("lists the sound server's sources by id and name, without monitors", async () => {
      const second = await addMicrophone("vmic2", { rate: 44100, channels: 2, description: "Second microphone" });
      try {
        const expected = (await sources())
          .filter((s) => s.properties["device.class"] !== "monitor")
          .map((s) => ({ id: `pulse:${s.name}`, name: s.description }));
        assert.ok(expected.some((m) => m.id === "pulse:vmic"));
        assert.ok(expected.some((m) => m.id === second.id && m.name === "Second microphone"));
        assert.deepEqual(await command(browser, "recorder_microphones"), { ok: true, value: expected });
      } finally {
        await second.unload();
      }
    });

    for (const [name, file] of [
      ["a 440 Hz sine", "tone"],
      ["espeak-ng speech", "speech"],
    ]) {
      it(`records ${name} from the default microphone as 16 kHz frames matching sox`, async () => {
        const recording = await Recording.start(browser, 0);
        assert.deepEqual(recording.answer, { ok: true, value: null });
        await recording.waitForAudio(0.2, { timeoutMs: 10000 });
        await play("micsink", files[file]);
        await recording.waitForSoundThenQuiet();
        const { answer } = await recording.stop();
        assert.equal(answer.ok, true);
        const frames = await recording.frames();
        checkFrames(frames, answer.value);

        const signal = joinSamples(frames);
        const reference = await referenceAt16k(files[file]);
        const { lag, correlation } = align(signal, reference);
        assert.ok(correlation >= 0.99, `correlation ${correlation}`);
        if (file !== "tone") return;
        // The tone lies 0.2 s to 1.2 s into the file: its pitch, and the level of the frames in it.
        const tone = signal.subarray(lag + seconds(0.3), lag + seconds(1.1));
        const pitch = peakFrequency(tone, OUTPUT_RATE);
        assert.ok(Math.abs(pitch - 440) < 1, `pitch ${pitch}`);
        let at = 0;
        let inTone = 0;
        for (const frame of frames) {
          const [from, to] = [at, at + frame.samples.length];
          at = to;
          if (from >= lag + seconds(0.25) && to <= lag + seconds(1.15)) {
            inTone++;
            assert.ok(Math.abs(frame.level - TONE_LEVEL) < 0.5, `level ${frame.level} in the tone`);
          } else if (to <= lag && !Number.isNaN(frame.level)) {
            assert.ok(frame.level < -100, `level ${frame.level} before the tone`);
          }
        }
        assert.ok(inTone >= 10, `${inTone} frames in the tone`);
      });
    }

    it("keeps the microphone ready: with after 0 a NaN pre-roll of 0.3 s, with 0.14 none and 0.29 s dropped", async () => {
      assert.deepEqual(await command(browser, "recorder_keep_ready", { ready: true }), { ok: true, value: null });
      await until(async () => (await programCaptures()).join() === "vmic", "the microphone to open");
      // A first recording makes sure the kept stream delivers.
      const warm = await Recording.start(browser, 0);
      await warm.waitForAudio(0.3, { timeoutMs: 10000 });
      await warm.stop();
      assert.deepEqual(await programCaptures(), ["vmic"], "keep-ready closed the stream");

      const tone = startPlaying("micsink", files.long);
      try {
        // The idle microphone hears the tone for a while before the start, so its pre-roll is tone.
        await sleep(1000);
        const ready = await Recording.start(browser, 0);
        await ready.waitForAudio(0.3);
        const readyStop = await ready.stop();
        const readyFrames = await ready.frames();
        checkFrames(readyFrames, readyStop.answer.value);
        assert.ok(Number.isNaN(readyFrames[0].level), "no pre-roll frame");
        assert.equal(readyFrames[0].samples.length, 4800);
        assert.ok(Math.abs(levelDb(readyFrames[0].samples) - TONE_LEVEL) < 0.5, "the pre-roll is not the tone");
        const readyElapsed = (readyStop.stoppedAt - ready.startedAt) / 1000;
        assert.ok(Math.abs(readyStop.answer.value / OUTPUT_RATE - (readyElapsed + 0.3)) < 0.05,
          `${readyStop.answer.value} samples in ${readyElapsed} s`);

        const late = await Recording.start(browser, 0.14);
        await late.waitForAudio(0.3);
        const lateStop = await late.stop();
        const lateFrames = await late.frames();
        checkFrames(lateFrames, lateStop.answer.value);
        assert.ok(lateFrames.every((f) => !Number.isNaN(f.level)), "a pre-roll frame after a lead-in");
        const lateElapsed = (lateStop.stoppedAt - late.startedAt) / 1000;
        assert.ok(Math.abs(lateStop.answer.value / OUTPUT_RATE - (lateElapsed - 0.29)) < 0.05,
          `${lateStop.answer.value} samples in ${lateElapsed} s`);
      } finally {
        await tone.stop();
        await command(browser, "recorder_keep_ready", { ready: false });
      }
      await until(async () => (await programCaptures()).length === 0, "the microphone to close");
    });

    it("mutes exactly the next 0.25 s, and −1 clears a pending mute", async () => {
      const recording = await Recording.start(browser, 0);
      await recording.waitForAudio(0.2, { timeoutMs: 10000 });
      const tone = startPlaying("micsink", files.long);
      try {
        await recording.waitFor((s) => s.summary.some((f) => f.level > TONE_LEVEL - 1), "the tone");
        await command(browser, "recorder_mute", { seconds: 0.25 });
        await recording.waitForAudio(0.5);
        await command(browser, "recorder_mute", { seconds: 5 });
        await command(browser, "recorder_mute", { seconds: -1 });
        await recording.waitForAudio(0.3);
      } finally {
        const { answer } = await recording.stop();
        await tone.stop();
        checkFrames(await recording.frames(), answer.value);
      }
      const signal = joinSamples(await recording.frames());
      // Only the tone counts: the recording began in the silence before it.
      const toneStart = signal.findIndex((x) => Math.abs(x) > 0.1);
      const inTone = signal.subarray(toneStart);
      const muted = longestZeroRun(inTone);
      assert.equal(muted.length, 4000);
      // Tone on both sides: the whole run lies inside the tone.
      assert.ok(levelDb(inTone.subarray(muted.start - 800, muted.start)) > TONE_LEVEL - 1);
      assert.ok(levelDb(inTone.subarray(muted.start + 4000, muted.start + 4800)) > TONE_LEVEL - 1);
      const rest = Float32Array.from(inTone);
      rest.fill(1, muted.start, muted.start + muted.length);
      const leftOver = longestZeroRun(rest).length;
      assert.ok(leftOver < 1600, `a cleared mute left ${leftOver} zeros`);
    });

    it("records a chosen 44.1 kHz stereo microphone, then the default input once it is gone", async () => {
      const second = await addMicrophone("vmic2", {
        rate: 44100,
        channels: 2,
        format: "float32le",
        description: "Second microphone",
      });
      let recording;
      try {
        assert.deepEqual(await command(browser, "recorder_microphone", { id: second.id }), { ok: true, value: null });
        recording = await Recording.start(browser, 0);
        assert.deepEqual(recording.answer, { ok: true, value: null });
        assert.deepEqual(await programCaptures(), ["vmic2"]);
        await recording.waitForAudio(0.2, { timeoutMs: 10000 });
        // The default microphone hears a 1 kHz marker meanwhile, which must not be recorded.
        await Promise.all([play(second.sink, files.stereo), play("micsink", files.marker)]);
        await recording.waitForSoundThenQuiet();
        const before = (await recording.status()).summary.length;

        await second.unloadSource();
        await until(() => program.log().includes("the microphone stream failed: "), "the stream failure report");
        await until(async () => (await programCaptures()).join() === "vmic", "the default microphone");
        await recording.waitForAudio(0.2, { timeoutMs: 10000 });
        await play("micsink", files.marker);
        await recording.waitForSoundThenQuiet({ from: before });
      } finally {
        await recording?.stop();
        await command(browser, "recorder_microphone", { id: "" });
        await second.unload();
      }
      const frames = await recording.frames();
      checkFrames(frames, recording.stopped.answer.value);
      const signal = joinSamples(frames);

      const stereo = await referenceAt16k(files.stereo);
      const first = align(signal, stereo);
      assert.ok(first.correlation >= 0.99, `correlation ${first.correlation} with the stereo file`);
      const heard = signal.subarray(first.lag, first.lag + stereo.length);
      const [a440, a660, a1000] = energyShares(heard, OUTPUT_RATE, [440, 660, 1000]);
      assert.ok(a440 > 0.4 && a660 > 0.4, `shares ${a440} ${a660}: both channels, averaged`);
      assert.ok(a1000 < 0.001, `the default microphone leaked in (${a1000})`);

      const tail = signal.subarray(first.lag + stereo.length);
      const second1k = align(tail, await referenceAt16k(files.marker));
      assert.ok(second1k.correlation >= 0.99, `correlation ${second1k.correlation} with the marker after the fallback`);
    });

    it("follows a choice made while ready, falls back from a missing microphone, closes after a recording", async () => {
      const second = await addMicrophone("vmic2", { rate: 44100, channels: 2, description: "Second microphone" });
      const captures = (names, what) => until(async () => (await programCaptures()).join() === names.join(), what);
      try {
        assert.deepEqual(await programCaptures(), []);
        await command(browser, "recorder_keep_ready", { ready: true });
        await captures(["vmic"], "the default microphone kept ready");
        await command(browser, "recorder_microphone", { id: second.id });
        await captures(["vmic2"], "the chosen microphone kept ready");
        const ready = await Recording.start(browser, 0);
        assert.deepEqual(ready.answer, { ok: true, value: null });
        await ready.waitForAudio(0.1, { timeoutMs: 10000 });
        await ready.stop();
        assert.deepEqual(await programCaptures(), ["vmic2"]);

        await command(browser, "recorder_microphone", { id: "" });
        await captures(["vmic"], "the default microphone again");
        await command(browser, "recorder_keep_ready", { ready: false });
        await captures([], "the microphone to close");

        await command(browser, "recorder_microphone", { id: "pulse:no-such-source" });
        const missing = await Recording.start(browser, 0);
        assert.deepEqual(missing.answer, { ok: true, value: null });
        assert.deepEqual(await programCaptures(), ["vmic"]);
        await missing.waitForAudio(0.1, { timeoutMs: 10000 });
        const { answer } = await missing.stop();
        checkFrames(await missing.frames(), answer.value);
        await captures([], "the microphone to close after the recording");
      } finally {
        await command(browser, "recorder_microphone", { id: "" });
        await command(browser, "recorder_keep_ready", { ready: false });
        await second.unload();
      }
    });

    it("answers a start blocked by a stopped sound server with the microphone hung; the next start works", async () => {
      assert.deepEqual(await programCaptures(), []);
      const server = soundServerPid();
      process.kill(server, "SIGSTOP");
      let hung;
      try {
        hung = await Recording.start(browser, 0);
      } finally {
        process.kill(server, "SIGCONT");
      }
      assert.deepEqual(hung.answer, { ok: false, value: "the microphone hung" });
      assert.match(program.log(), /the microphone hung/);

      const next = await Recording.start(browser, 0);
      assert.deepEqual(next.answer, { ok: true, value: null });
      await next.waitForAudio(0.2, { timeoutMs: 10000 });
      const { answer } = await next.stop();
      checkFrames(await next.frames(), answer.value);
    });

    it("closes the microphone after quick, concurrent and flooded start/stop pairs", async () => {
      // Each pair: a start and a stop on its own channel. "quick" sends the stop once the start has
      // answered, "together" sends both at once, "flood" sends every pair at once.
      // Sent from the page without waiting, then polled: a flood outlasts one driver request.
      const runPairs = async (mode, count) => {
        await browser.execute(
          (mode, count) => {
            const rec = window.__rec;
            const pair = async () => {
              const started = rec.start(0);
              if (mode === "quick") await started;
              const stopped = await rec.stop();
              const { channel, answer } = await started;
              return { channel, start: answer, stop: stopped.answer, at: performance.now() };
            };
            const run = async () => {
              if (mode === "flood") return Promise.all(Array.from({ length: count }, pair));
              const pairs = [];
              for (let i = 0; i < count; i++) pairs.push(await pair());
              return pairs;
            };
            window.__pairs = null;
            const began = performance.now();
            run().then(
              (pairs) => (window.__pairs = { pairs, ms: performance.now() - began }),
              (e) => (window.__pairs = { error: String(e) }),
            );
          },
          mode,
          count,
        );
        return until(() => browser.execute(() => window.__pairs), `${mode}: every pair answered`, {
          timeoutMs: 60000,
        });
      };
      const samplesOf = (channels) =>
        browser.execute((channels) => channels.map((c) => window.__rec.status(c).samples), channels);

      assert.deepEqual(await programCaptures(), []);
      for (const [mode, count] of [["quick", 10], ["together", 10], ["flood", 100]]) {
        const { pairs, ms, error } = await runPairs(mode, count);
        assert.equal(error, undefined, mode);
        console.log(`${mode}: ${count} pairs in ${Math.round(ms)} ms`);
        const stoppedAt = Date.now();
        for (const { start, stop } of pairs) {
          assert.deepEqual(start, { ok: true, value: null }, `${mode}: a start answered ${JSON.stringify(start)}`);
          assert.equal(stop.ok, true, `${mode}: a stop answered ${JSON.stringify(stop)}`);
        }
        await until(async () => (await programCaptures()).length === 0, `${mode}: the microphone to close`, {
          timeoutMs: 1000,
        });
        assert.ok(Date.now() - stoppedAt < 1500, `${mode}: the microphone closed after ${Date.now() - stoppedAt} ms`);
        // Every frame left before its stop answered; none come later.
        const channels = pairs.map((p) => p.channel);
        const settled = await samplesOf(channels);
        await sleep(500);
        assert.deepEqual(await samplesOf(channels), settled, `${mode}: samples arrived after the stops`);
        assert.deepEqual(await programCaptures(), [], `${mode}: a capture stream came back`);
        if (mode !== "flood") {
          // One after the other, each stop ends its own start's recording and counts its samples.
          assert.deepEqual(settled, pairs.map((p) => p.stop.value), `${mode}: samples against the stops' counts`);
        }
      }

      // A kept microphone stays open between recordings, and turning keep-ready off closes it.
      await command(browser, "recorder_keep_ready", { ready: true });
      try {
        const { error } = await runPairs("together", 3);
        assert.equal(error, undefined);
        assert.deepEqual(await programCaptures(), ["vmic"]);
      } finally {
        await command(browser, "recorder_keep_ready", { ready: false });
      }
      await until(async () => (await programCaptures()).length === 0, "keep-ready off to close the microphone", {
        timeoutMs: 1000,
      });
    });

    it("answers 0 to a stop without a recording", async () => {
      assert.deepEqual(await command(browser, "recorder_stop"), { ok: true, value: 0 });
    });
  });

  describe("sounds", () => {
    const PUNT = 200 / 1318.5;
    const cues = {
      begin: [[1318.5, 0]],
      lock: [[1760.0, 0], [2349.3, 0.045]],
      confirm: [[1568.0, 0], [1046.5, 0.06]],
      cancel: [[659.3, 0]],
    };

    // What a cue should sound like on `monitor`: none when it does, else what is wrong.
    function cueProblem(monitor, span, tones, style) {
      const heard = monitor.samples().subarray(span.start, span.end);
      const lastOffset = Math.max(...tones.map(([, offset]) => offset));
      // A punt tone sounds for 0.09 s of its 0.14 s; a tap tone rings to the end of its 0.2 s.
      const expected = lastOffset + (style === "punt" ? 0.09 : 0.2);
      const length = heard.length / monitor.rate;
      if (length < expected - 0.008 || length > expected + 0.003) return `${length} s, not ${expected} s`;
      const model = cueModel(tones, style, monitor.rate);
      const margin = Math.round(monitor.rate / 100);
      const around = monitor.samples().subarray(span.start - margin, span.start + model.length + margin);
      const { correlation } = align(around, model);
      if (correlation < 0.99) return `correlation ${correlation} with its model`;
      if (tones.length === 1) {
        const pitch = peakFrequency(heard, monitor.rate);
        const f = style === "punt" ? tones[0][0] * PUNT : tones[0][0];
        if (Math.abs(pitch / f - 1) > 0.02) return `pitch ${pitch}, not ${f}`;
      }
      return null;
    }

    // Plays a cue and checks what `monitor` heard. A busy machine can starve the playback stream
    // for a moment, and the server fills the gap with silence, so a cue gets one retry; a cue that
    // is wrong twice in a row is wrong.
    async function expectCue(t, monitor, sound, style) {
      const problems = [];
      for (let attempt = 0; attempt < 2; attempt++) {
        const from = monitor.length();
        assert.deepEqual(await command(browser, "sound_play", { sound, style }), { ok: true, value: null });
        const problem = cueProblem(monitor, await monitor.waitForSound(from), cues[sound], style);
        if (!problem) return;
        t.diagnostic(`${sound}/${style}, try ${attempt + 1}: ${problem}`);
        problems.push(problem);
      }
      assert.fail(`${sound}/${style}: ${problems.join("; ")}`);
    }

    it("plays every cue in both styles on the default output, at its frequencies and for its length", async (t) => {
      const monitor = recordMonitor("speakers");
      try {
        await monitor.ready();
        for (const sound of Object.keys(cues)) {
          for (const style of ["punt", "tap"]) await expectCue(t, monitor, sound, style);
        }
      } finally {
        await monitor.stop();
      }
    });

    it("moves to a new default output between two sounds", async (t) => {
      const unload = await loadModule("module-null-sink", "sink_name=speakers2", "rate=44100");
      const first = recordMonitor("speakers");
      const second = recordMonitor("speakers2", { rate: 44100 });
      try {
        await Promise.all([first.ready(), second.ready()]);
        await command(browser, "sound_play", { sound: "begin", style: "tap" });
        await first.waitForSound(0);
        await pactl("set-default-sink", "speakers2");
        const from = first.length();
        await expectCue(t, second, "cancel", "punt");
        assert.equal(first.samples().subarray(from).some((x) => x !== 0), false, "the old output played too");
      } finally {
        await pactl("set-default-sink", "speakers");
        await Promise.all([first.stop(), second.stop()]);
        await unload();
      }
    });

    it("rings the X bell for error", async () => {
      const bell = await watchBell();
      try {
        assert.deepEqual(await command(browser, "sound_play", { sound: "error", style: "tap" }), { ok: true, value: null });
        await until(() => bell.count() === 1, "the bell");
      } finally {
        bell.stop();
      }
    });

    it("refuses names outside the tables", async () => {
      for (const args of [{ sound: "start", style: "tap" }, { sound: "begin", style: "Tap" }]) {
        const answer = await command(browser, "sound_play", args);
        assert.equal(answer.ok, false);
        assert.match(answer.value, /^invalid argument `(sound|style)` of command sound_play/);
      }
    });
  });
});
