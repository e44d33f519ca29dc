// Audio for the end-to-end suite: test signals (sox, espeak-ng), the sound server of run.sh (its
// virtual microphone "vmic" fed through the null sink "micsink", the null sink "speakers"), a
// page-side client of the recorder commands, and the signal measurements the tests make.
import { execFile, spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { binary } from "./program.js";

export const OUTPUT_RATE = 16000;

/** Runs a tool with an argument vector; answers its standard output (a Buffer). */
export function run(command, args, { timeoutMs = 20000 } = {}) {
  return new Promise((resolve, reject) => {
    const options = { encoding: "buffer", maxBuffer: 1 << 28, timeout: timeoutMs };
    execFile(command, args, options, (error, stdout, stderr) => {
      if (error) reject(new Error(`${command} ${args.join(" ")}: ${error.message}\n${stderr}`));
      else resolve(stdout);
    });
  });
}

/** Polls `probe` until it answers something truthy; answers that, or throws after the deadline. */
export async function until(probe, what, { timeoutMs = 8000, intervalMs = 40 } = {}) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(intervalMs);
  }
}

// ---------------------------------------------------------------------------------------------
// Test signals

/**
 * A WAV of sines: one frequency per channel, `seconds` long at `amplitude`, with `pad` seconds of
 * silence before and after.
 */
export async function makeTone(path, { rate, freqs, seconds = 1, amplitude = 0.5, pad = 0.2 }) {
  const sines = freqs.flatMap((f) => ["sine", String(f)]);
  await run("sox", ["-n", "-r", String(rate), "-c", String(freqs.length), "-b", "16", path,
    "synth", String(seconds), ...sines, "vol", String(amplitude), "pad", String(pad), String(pad)]);
  return path;
}

/** Speech from espeak-ng, converted to `rate` (so the sound server passes it on unchanged). */
export async function makeSpeech(path, text, { rate = 48000 } = {}) {
  const raw = `${path}.espeak.wav`;
  await run("espeak-ng", ["-w", raw, text]);
  await run("sox", [raw, "-r", String(rate), "-b", "16", path, "pad", "0.2", "0.2"]);
  return path;
}

/** The file as mono 16 kHz float samples, resampled by sox (linear phase, very high quality). */
export async function referenceAt16k(path) {
  const raw = await run("sox", [path, "-t", "f32", "-c", "1", "-", "rate", "-v", "-L", String(OUTPUT_RATE)]);
  return new Float32Array(raw.buffer, raw.byteOffset, raw.length / 4).slice();
}

// ---------------------------------------------------------------------------------------------
// The sound server

// A generous playback buffer: on a busy machine a short one runs dry, and the gap it leaves shifts
// the rest of the file.
const PLAYBACK_LATENCY = "--latency-msec=250";

/** Plays a file into a sink (the virtual microphone's is "micsink"); resolves when it has played. */
export function play(sink, path) {
  return run("paplay", [`--device=${sink}`, PLAYBACK_LATENCY, path]);
}

/** Starts playing a file into a sink; answers { done, stop() } for a file longer than the case. */
export function startPlaying(sink, path) {
  const child = spawn("paplay", [`--device=${sink}`, PLAYBACK_LATENCY, path], { stdio: "ignore" });
  const done = new Promise((resolve) => child.once("exit", resolve));
  return {
    done,
    async stop() {
      if (child.exitCode === null) child.kill("SIGTERM");
      await done;
    },
  };
}

export async function pactl(...args) {
  return String(await run("pactl", args)).trim();
}

async function pactlJson(...args) {
  return JSON.parse(await pactl("-f", "json", ...args));
}

/** Loads a module; answers a function that unloads it (once). */
export async function loadModule(name, ...args) {
  const index = await pactl("load-module", name, ...args);
  let loaded = true;
  return async () => {
    if (!loaded) return;
    loaded = false;
    await pactl("unload-module", index);
  };
}

/**
 * A second microphone: a null sink `<name>sink` (which tests play into) and a source `<name>`
 * remapped from its monitor. Answers { sink, source, id, description, unloadSource(), unload() }.
 */
export async function addMicrophone(name, { rate, channels, format = "s16le", description }) {
  const unloadSink = await loadModule("module-null-sink", `sink_name=${name}sink`, `rate=${rate}`,
    `channels=${channels}`, `format=${format}`);
  const unloadSource = await loadModule("module-remap-source", `source_name=${name}`,
    `master=${name}sink.monitor`, `source_properties="device.description='${description}'"`);
  return {
    sink: `${name}sink`,
    source: name,
    id: `pulse:${name}`,
    description,
    unloadSource,
    async unload() {
      await unloadSource();
      await unloadSink();
    },
  };
}

export async function sources() {
  return pactlJson("list", "sources");
}

/** Names of the sources that the program is capturing from, sorted. */
export async function programCaptures() {
  const byIndex = new Map((await sources()).map((s) => [s.index, s.name]));
  const outputs = await pactlJson("list", "source-outputs");
  return outputs
    .filter((o) => o.properties?.["application.name"] === "Quillo")
    .map((o) => byIndex.get(o.source))
    .sort();
}

/** The sound server's process id (it runs with its runtime folder in the suite's XDG_RUNTIME_DIR). */
export function soundServerPid() {
  return Number(readFileSync(join(process.env.XDG_RUNTIME_DIR, "pulse", "pid"), "utf8").trim());
}

/**
 * Records a sink's monitor as mono 48 kHz floats with parec. An idle null sink takes about two
 * seconds to deliver its first block, so `ready()` waits for data before a test plays anything.
 */
export function recordMonitor(sink, { rate = 48000 } = {}) {
  const child = spawn("parec", [`--device=${sink}.monitor`, "--format=float32le", `--rate=${rate}`,
    "--channels=1", "--latency-msec=10", "--raw"], { stdio: ["ignore", "pipe", "ignore"] });
  const chunks = [];
  let bytes = 0;
  child.stdout.on("data", (chunk) => {
    chunks.push(chunk);
    bytes += chunk.length;
  });
  const samples = () => {
    const all = Buffer.concat(chunks, bytes);
    const usable = all.length - (all.length % 4);
    return new Float32Array(all.buffer.slice(all.byteOffset, all.byteOffset + usable));
  };
  return {
    rate,
    length: () => Math.floor(bytes / 4),
    samples,
    ready: () => until(() => bytes >= rate * 4 * 0.05, `${sink}.monitor to deliver`, { timeoutMs: 10000 }),
    /** Waits for a sound after sample `from`, then for `quiet` seconds of silence after it. */
    async waitForSound(from, { quiet = 0.15, timeoutMs = 5000 } = {}) {
      return until(() => {
        const x = samples();
        const span = nonSilentSpan(x.subarray(from));
        if (!span || x.length - from - span.end <= quiet * rate) return null;
        return { start: from + span.start, end: from + span.end };
      }, `a sound on ${sink}`, { timeoutMs });
    },
    async stop() {
      if (child.exitCode === null) child.kill("SIGTERM");
      if (child.exitCode === null) await new Promise((resolve) => child.once("exit", resolve));
      return samples();
    },
  };
}

/** Watches the X bell with the quillo_xbell helper; `count()` is the number of bells seen. */
export async function watchBell() {
  const helper = join(dirname(binary), "tests", "helpers", "xbell", "quillo_xbell");
  const child = spawn(helper, [], { stdio: ["ignore", "pipe", "inherit"] });
  let text = "";
  child.stdout.on("data", (chunk) => (text += chunk));
  await until(() => text.includes("ready\n"), "the bell watcher", { timeoutMs: 5000 });
  return {
    count: () => text.split("\n").filter((line) => line.startsWith("bell ")).length,
    stop: () => child.kill("SIGTERM"),
  };
}

// ---------------------------------------------------------------------------------------------
// The recorder from the page

/**
 * Installs window.__rec in the current page: starts recordings on channels of its own and keeps
 * every AudioFrame that arrives, in arrival order, with a summary for polling.
 */
export async function installRecorderProbe(browser) {
  await browser.execute(() => {
    if (window.__rec) return;
    const inboxes = new Map();
    let nextChannel = 2_000_000;
    const original = window.__quilloDispatch;
    window.__quilloDispatch = (message) => {
      const inbox = message.kind === "channel" && inboxes.get(message.id);
      if (!inbox) return original?.(message);
      const bytes = Uint8Array.from(atob(message.bytes), (c) => c.charCodeAt(0));
      const view = new DataView(bytes.buffer);
      const n = (bytes.length - 4) / 4;
      let sum = 0;
      for (let i = 0; i < n; i++) sum += view.getFloat32(4 + 4 * i, true) ** 2;
      inbox.frames.push({ index: message.index, bytes: message.bytes });
      const rms = Math.sqrt(sum / Math.max(n, 1));
      inbox.summary.push({ index: message.index, n, level: view.getFloat32(0, true), rms });
      inbox.samples += n;
    };
    const ipc = async (command, args) => {
      const response = await fetch("quillo-ipc://localhost/" + encodeURIComponent(command), {
        method: "POST",
        body: JSON.stringify(args),
        headers: { "Content-Type": "application/json" },
      });
      return { ok: response.ok, value: await response.json() };
    };
    window.__rec = {
      ipc,
      async start(after) {
        const channel = nextChannel++;
        inboxes.set(channel, { frames: [], summary: [], samples: 0 });
        const startedAt = performance.now();
        const answer = await ipc("recorder_start", { after, channel: `__CHANNEL__:${channel}` });
        return { channel, answer, startedAt };
      },
      async stop() {
        const stoppedAt = performance.now();
        const answer = await ipc("recorder_stop", {});
        return { answer, stoppedAt };
      },
      status(channel) {
        const inbox = inboxes.get(channel);
        return { samples: inbox.samples, summary: inbox.summary };
      },
      frames: (channel) => inboxes.get(channel).frames,
    };
  });
}

/** Calls a command through the probe: { ok, value }. */
export function command(browser, name, args = {}) {
  return browser.executeAsync(
    (name, args, done) => window.__rec.ipc(name, args).then(done, (e) => done({ ok: false, value: String(e) })),
    name,
    args,
  );
}

/** A recording on a channel of its own, driven from the page. */
export class Recording {
  static async start(browser, after = 0) {
    const { channel, answer, startedAt } = await browser.executeAsync(
      (after, done) =>
        window.__rec.start(after).then(done, (e) => done({ answer: { ok: false, value: String(e) } })),
      after,
    );
    return new Recording(browser, channel, answer, startedAt);
  }

  constructor(browser, channel, answer, startedAt) {
    Object.assign(this, { browser, channel, answer, startedAt });
  }

  /** { samples, summary: [{ index, n, level, rms }] } of the frames received so far. */
  status() {
    return this.browser.execute((channel) => window.__rec.status(channel), this.channel);
  }

  /** Waits until `test(status)` holds. */
  waitFor(test, what, options) {
    return until(async () => {
      const status = await this.status();
      return test(status) ? status : null;
    }, what, options);
  }

  /** Waits until `seconds` more of audio arrived than had arrived when called. */
  async waitForAudio(seconds, options) {
    const base = (await this.status()).samples;
    return this.waitFor((s) => s.samples >= base + seconds * OUTPUT_RATE, `${seconds} s of audio`, options);
  }

  /** Waits for a sound (frames above `level` dB) followed by `quiet` seconds of frames below it. */
  waitForSoundThenQuiet({ level = -60, quiet = 0.3, from = 0 } = {}, options) {
    return this.waitFor((s) => {
      const frames = s.summary.filter((f) => f.index >= from);
      const loud = frames.findLastIndex((f) => f.level > level);
      if (loud < 0) return false;
      const after = frames.slice(loud + 1).reduce((total, f) => total + f.n, 0);
      return after >= quiet * OUTPUT_RATE;
    }, "a sound and the quiet after it", options);
  }

  /** Stops; answers { answer, stoppedAt } after every sample the answer counts has arrived. */
  async stop() {
    const stopped = await this.browser.executeAsync((done) => window.__rec.stop().then(done));
    if (stopped.answer.ok) {
      const counted = stopped.answer.value;
      await this.waitFor((s) => s.samples >= counted, "every sample the stop counted", { timeoutMs: 3000 });
    }
    this.stopped = stopped;
    return stopped;
  }

  /** Every frame in arrival order: [{ index, level, samples: Float32Array }]. */
  async frames() {
    const frames = await this.browser.execute((channel) => window.__rec.frames(channel), this.channel);
    return frames.map(({ index, bytes }) => decodeFrame(index, Buffer.from(bytes, "base64")));
  }
}

/** An AudioFrame: a little-endian f32 level, then little-endian f32 samples. */
export function decodeFrame(index, bytes) {
  if (bytes.length < 8 || bytes.length % 4 !== 0) throw new Error(`frame ${index} has ${bytes.length} bytes`);
  const samples = new Float32Array((bytes.length - 4) / 4);
  for (let i = 0; i < samples.length; i++) samples[i] = bytes.readFloatLE(4 + 4 * i);
  return { index, level: bytes.readFloatLE(0), samples };
}

export function joinSamples(frames) {
  const out = new Float32Array(frames.reduce((total, f) => total + f.samples.length, 0));
  let at = 0;
  for (const f of frames) {
    out.set(f.samples, at);
    at += f.samples.length;
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Measurements

/** 20·log10 of the RMS with the recorder's floor of 1e-7, as the frames carry it. */
export function levelDb(samples) {
  let sum = 0;
  for (const x of samples) sum += x * x;
  return 20 * Math.log10(Math.max(Math.sqrt(sum / Math.max(samples.length, 1)), 1e-7));
}

/** First and last sample (end exclusive) whose magnitude exceeds `threshold`; null when none. */
export function nonSilentSpan(x, threshold = 2 / 32768) {
  let start = -1;
  let end = -1;
  for (let i = 0; i < x.length; i++) {
    if (Math.abs(x[i]) > threshold) {
      if (start < 0) start = i;
      end = i + 1;
    }
  }
  return start < 0 ? null : { start, end };
}

/**
 * The sounds in `x` as { start, seconds }, split wherever 10 ms blocks stay silent for `gap` seconds or more.
 */
export function soundSegments(x, rate, gap, threshold = 2 / 32768) {
  const block = Math.round(rate / 100);
  const segments = [];
  let current = null;
  let silentBlocks = 0;
  for (let at = 0; at < x.length; at += block) {
    const span = nonSilentSpan(x.subarray(at, at + block), threshold);
    if (!span) {
      silentBlocks++;
      if (current && silentBlocks * block >= gap * rate) current = null;
      continue;
    }
    silentBlocks = 0;
    if (!current) segments.push((current = { start: at + span.start, end: at + span.end }));
    current.end = at + span.end;
  }
  return segments.map(({ start, end }) => ({ start, seconds: (end - start) / rate }));
}

/** Longest run of samples that are exactly zero: { start, length }. */
export function longestZeroRun(x) {
  let best = { start: 0, length: 0 };
  let start = 0;
  for (let i = 0; i <= x.length; i++) {
    if (i < x.length && x[i] === 0) continue;
    if (i - start > best.length) best = { start, length: i - start };
    start = i + 1;
  }
  return best;
}

// In-place radix-2 complex FFT over (re, im) of a power-of-two length.
function fft(re, im, inverse = false) {
  const n = re.length;
  for (let i = 1, j = 0; i < n; i++) {
    let bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) {
      [re[i], re[j]] = [re[j], re[i]];
      [im[i], im[j]] = [im[j], im[i]];
    }
  }
  for (let size = 2; size <= n; size <<= 1) {
    const angle = ((inverse ? 2 : -2) * Math.PI) / size;
    const wr = Math.cos(angle);
    const wi = Math.sin(angle);
    for (let start = 0; start < n; start += size) {
      let cr = 1;
      let ci = 0;
      for (let k = 0; k < size / 2; k++) {
        const a = start + k;
        const b = a + size / 2;
        const tr = re[b] * cr - im[b] * ci;
        const ti = re[b] * ci + im[b] * cr;
        re[b] = re[a] - tr;
        im[b] = im[a] - ti;
        re[a] += tr;
        im[a] += ti;
        [cr, ci] = [cr * wr - ci * wi, cr * wi + ci * wr];
      }
    }
  }
}

const powerOfTwo = (n) => 2 ** Math.ceil(Math.log2(Math.max(n, 2)));

function cosine(a, b) {
  let dot = 0;
  let aa = 0;
  let bb = 0;
  for (let i = 0; i < b.length; i++) {
    const x = a[i] ?? 0;
    dot += x * b[i];
    aa += x * x;
    bb += b[i] * b[i];
  }
  return dot / Math.sqrt(aa * bb);
}

// The reference delayed by a fraction of a sample (band-limited, through its spectrum).
function delayed(spectrumRe, spectrumIm, length, shift) {
  const n = spectrumRe.length;
  const re = new Float64Array(n);
  const im = new Float64Array(n);
  for (let k = 0; k < n; k++) {
    const f = k <= n / 2 ? k : k - n;
    const angle = (-2 * Math.PI * f * shift) / n;
    const [c, s] = [Math.cos(angle), Math.sin(angle)];
    re[k] = spectrumRe[k] * c - spectrumIm[k] * s;
    im[k] = spectrumRe[k] * s + spectrumIm[k] * c;
  }
  fft(re, im, true);
  return re.subarray(0, length).map((x) => x / n);
}

/**
 * Where `reference` sits in `signal` and how well it matches there: { lag, shift, correlation }.
 * The lag is the whole-sample offset of the highest cross-correlation; the recorder's 16 kHz grid
 * falls anywhere between the reference's samples, so the reference is then moved by the fraction
 * of a sample (`shift`) that matches best, and the correlation is the normalised one over the
 * reference's length.
 */
export function align(signal, reference) {
  const n = powerOfTwo(signal.length + reference.length);
  const ar = new Float64Array(n);
  const ai = new Float64Array(n);
  const br = new Float64Array(n);
  const bi = new Float64Array(n);
  ar.set(signal);
  br.set(reference);
  fft(ar, ai);
  fft(br, bi);
  for (let k = 0; k < n; k++) {
    const re = ar[k] * br[k] + ai[k] * bi[k]; // signal · conj(reference)
    const im = ai[k] * br[k] - ar[k] * bi[k];
    ar[k] = re;
    ai[k] = im;
  }
  fft(ar, ai, true);
  let lag = 0;
  for (let k = 0; k <= signal.length - reference.length; k++) if (ar[k] > ar[lag]) lag = k;

  const segment = signal.subarray(lag, lag + reference.length);
  const m = powerOfTwo(reference.length + 256);
  const sr = new Float64Array(m);
  const si = new Float64Array(m);
  sr.set(reference);
  fft(sr, si);
  let best = { shift: 0, correlation: cosine(segment, reference) };
  for (const step of [0.1, 0.02]) {
    const centre = best.shift;
    for (let k = -5; k <= 5; k++) {
      const shift = centre + k * step;
      if (k === 0 || Math.abs(shift) > 0.5) continue;
      const correlation = cosine(segment, delayed(sr, si, reference.length, shift));
      if (correlation > best.correlation) best = { shift, correlation };
    }
  }
  return { lag, ...best };
}

/**
 * `align` for each voiced quarter second of `reference` on its own: { lag, clean, pieces }. A player
 * feeding a virtual microphone on a busy machine can run dry for a moment, which puts a short gap in
 * what was recorded and moves everything after it; whole-signal correlation then says nothing about
 * the recording itself. `clean` is the share of voiced pieces that match at `threshold` or better;
 * `lag` is where the reference starts in `signal`, read from the first piece that matches.
 */
export function alignInPieces(signal, reference, threshold, rate = 16000) {
  const size = Math.round(rate / 4);
  const pieces = [];
  for (let at = 0; at + size <= reference.length; at += size) {
    const piece = reference.subarray(at, at + size);
    if (Math.sqrt(piece.reduce((sum, x) => sum + x * x, 0) / size) < 0.01) continue;
    pieces.push({ at, ...align(signal, piece) });
  }
  const matching = pieces.filter((p) => p.correlation >= threshold);
  const first = matching[0];
  return { lag: first ? first.lag - first.at : 0, clean: matching.length / Math.max(1, pieces.length), pieces: pieces.length };
}

/**
 * The share of the signal's energy within ±`width` (a fraction) of each frequency, from a
 * zero-padded spectrum: [share for each frequency].
 */
export function energyShares(x, rate, freqs, width = 0.08) {
  const n = powerOfTwo(4 * x.length);
  const re = new Float64Array(n);
  const im = new Float64Array(n);
  re.set(x); // no window: a short sound's energy sits at its start, where a window would fade it
  fft(re, im);
  const power = (k) => re[k] * re[k] + im[k] * im[k];
  let total = 0;
  for (let k = 1; k < n / 2; k++) total += power(k);
  return freqs.map((f) => {
    let band = 0;
    const lo = Math.ceil(((f * (1 - width)) / rate) * n);
    const hi = Math.floor(((f * (1 + width)) / rate) * n);
    for (let k = lo; k <= hi; k++) band += power(k);
    return band / total;
  });
}

/** The frequency of the strongest spectral peak, refined between bins. */
export function peakFrequency(x, rate) {
  const n = powerOfTwo(8 * x.length);
  const re = new Float64Array(n);
  const im = new Float64Array(n);
  for (let i = 0; i < x.length; i++) re[i] = x[i] * (0.5 - 0.5 * Math.cos((2 * Math.PI * i) / x.length));
  fft(re, im);
  const mag = (k) => Math.hypot(re[k], im[k]);
  let best = 1;
  for (let k = 2; k < n / 2; k++) if (mag(k) > mag(best)) best = k;
  const [a, b, c] = [mag(best - 1), mag(best), mag(best + 1)];
  const shift = (a - c) / (2 * (a - 2 * b + c));
  return ((best + shift) * rate) / n;
}

/**
 * A feedback sound as the sound module makes it, from its tones ([frequency, offset] pairs) and
 * style, at `rate`: what the speakers should carry.
 */
export function cueModel(tones, style, rate) {
  const base = style === "tap" ? 0.2 : 0.14;
  const n = Math.floor((base + Math.max(0, ...tones.map(([, offset]) => offset))) * rate);
  const x = new Float32Array(n);
  for (const [f, offset] of tones) {
    for (let i = Math.floor(offset * rate); i < n; i++) {
      const t = i / rate - offset;
      if (style === "punt") {
        if (t >= 0.09) break;
        const envelope = t < 0.01 ? 1e-4 * 630 ** (t / 0.01) : 0.063 * (1 / 630) ** ((t - 0.01) / 0.08);
        x[i] += Math.sin(t * f * 2 * Math.PI * (200 / 1318.5)) * envelope;
      } else {
        const attack = 1 - Math.exp(-t / 0.002);
        const overtone = 0.25 * Math.exp(-t / 0.01) * Math.sin(4 * Math.PI * f * t);
        x[i] += 0.18 * attack * Math.exp(-t / 0.028) * (Math.sin(2 * Math.PI * f * t) + overtone);
      }
    }
  }
  return x;
}
