// The local backend: time from `finish` to `final` for 1 s, 3 s and 10 s utterances streamed in real
// time, against the recogniser's own time on the whole file in the same run; and the backend's memory
// once it stores an hour of audio. Goals: the final within 300 ms of finish for 3 s of speech; memory
// growth under a quarter of the audio stored (recordings live in SQLite, not in memory). Also the
// memory the coaching engine's word table adds, against the size of its file (goal: at most 1.5 times).
// Run: tests/e2e/run.sh <build> bench/backend/backend.bench.js (bench/run.sh does).
import { mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { after, before, it } from "node:test";
import { dictateInRealTime, messages, openSession, residentMb, startBackend } from "../../tests/e2e/lib/backend.js";
import { reportGoal } from "../lib/goal.js";
import { rawSpeech, recogniseAlone, sentence } from "./speech.js";

let scratch;
before(() => (scratch = mkdtempSync(join(tmpdir(), "quillo-backend-bench-"))));
after(() => rmSync(scratch, { recursive: true, force: true }));

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function utterance(seconds) {
  const raw = join(scratch, `speech-${seconds}.raw`);
  return { raw, samples: await rawSpeech(raw, sentence, { seconds }) };
}

async function streamed(backend, samples) {
  const session = await openSession(backend);
  await session.waitFor((e) => "library" in e);
  const ms = await dictateInRealTime(session, samples);
  session.close();
  return ms;
}

it("finish to final, streamed in real time, against the recogniser on the whole file", async (t) => {
  const backend = await startBackend();
  try {
    for (const seconds of [1, 3, 10]) {
      const { raw, samples } = await utterance(seconds);
      const latencies = [];
      for (let i = 0; i < 3; i++) latencies.push(await streamed(backend, samples));
      const own = (await recogniseAlone(raw)).ms;
      const latency = median(latencies);
      t.diagnostic(
        `${seconds} s: finish → final ${latency.toFixed(0)} ms (median of 3); recogniser on the whole file ` +
          `${own.toFixed(0)} ms; ratio ${(latency / own).toFixed(2)}`,
      );
      if (seconds === 3) {
        reportGoal(t, "goal for 3 s: final within 300 ms of finish", latency <= 300);
      }
    }
  } finally {
    await backend.stop();
  }
});

it("memory with one hour of stored audio", async (t) => {
  const backend = await startBackend({ recognizer: "silent" });
  try {
    await backend.fixFinalText("an hour of audio");
    const pid = backend.pid;
    const session = await openSession(backend);
    await session.waitFor((e) => "library" in e);
    const before = residentMb(pid);
    const minutes = 5, dictations = 12;  // 12 × 5 minutes
    const samples = new Int16Array(minutes * 60 * 16000);
    for (let i = 0; i < samples.length; i++) samples[i] = Math.round(3000 * Math.sin(i / 7));
    let peak = before;
    for (let d = 0; d < dictations; d++) {
      const id = crypto.randomUUID();
      session.send(messages.start(id));
      for (let offset = 0; offset < samples.length; offset += 16000) {
        session.sendAudio(id, offset, samples.subarray(offset, offset + 16000));
        while (session.ws.bufferedAmount > 4 << 20) await new Promise((r) => setTimeout(r, 5));
      }
      session.send(messages.finish(id, samples.length));
      await session.waitFor((e) => "entry" in e && e.entry.entry.id === id, 60000);
      peak = Math.max(peak, residentMb(pid));
    }
    const afterMb = residentMb(pid);
    const storedMb = (dictations * samples.length * 2) / 1e6;
    const growthMb = afterMb - before;
    const ratio = growthMb / storedMb;
    t.diagnostic(
      `resident ${before.toFixed(1)} MiB before, ${afterMb.toFixed(1)} MiB after ` +
        `(peak ${peak.toFixed(1)} MiB) with ${storedMb.toFixed(1)} MB of audio stored`,
    );
    reportGoal(t, `growth / audio stored: ${ratio.toFixed(3)} (goal <= 0.25)`, ratio <= 0.25);
    session.close();
  } finally {
    await backend.stop();
  }
});

it("memory with the coaching engine's word table loaded, against without it", async (t) => {
  const table = join(dirname(process.env.QUILLO_BACKEND), "words.bin");
  const resident = async (args) => {
    const backend = await startBackend({ recognizer: "silent", args });
    try {
      // One session, so the library (starters, estimate) has been made once.
      const session = await openSession(backend);
      await session.waitFor((e) => "library" in e);
      session.close();
      return residentMb((await backend.request("GET", "/health")).pid);
    } finally {
      await backend.stop();
    }
  };
  const withTable = await resident([]);
  const without = await resident(["--words", join(scratch, "none.bin")]);
  const tableMb = statSync(table).size / 1e6;
  const growthMb = withTable - without;
  t.diagnostic(
    `resident ${withTable.toFixed(1)} MiB with the table, ${without.toFixed(1)} MiB without; ` +
      `table file ${tableMb.toFixed(1)} MB (load ${readFileSync("/proc/loadavg", "utf8").trim()})`,
  );
  reportGoal(t, `growth / table file: ${(growthMb / tableMb).toFixed(2)} (goal <= 1.5)`, growthMb / tableMb <= 1.5);
});
