// The local backend while one client pushes it past what it can hold, against the same figure with
// no such client in the same run: /health while fifty dictations each send one frame at their last
// offset; /health and the backend's processor use with 300 idle connections and 256 descriptors;
// another client's round trip while a client that reads nothing asks for 300 long history pages;
// a final's delay after finish while 250 speech requests arrive at once.
// Goals: /health under 50 ms and memory growth under 50 MB (sparse audio); /health under 100 ms
// and the backend idle (descriptors); round trips under 50 ms (non-reader); the final within 1 s
// of finish (speech). Run: tests/e2e/run.sh <build> bench/backend/abuse.bench.js.
import { execFile } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, it } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { promisify } from "node:util";
import {
  cpuSeconds, dictateInRealTime, historyRoundTrip, idleConnections, lowerDescriptorLimit,
  messages, openSession, residentMb, startBackend, timed,
} from "../../tests/e2e/lib/backend.js";
import { reportGoal } from "../lib/goal.js";

const run = promisify(execFile);
const load = () => readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
const max = (values) => Math.max(...values);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value) => `${value.toFixed(1)} ms`;

let backend;
let scratch;
before(async () => {
  backend = await startBackend({ recognizer: "silent" });
  scratch = mkdtempSync(join(tmpdir(), "quillo-abuse-bench-"));
});
after(async () => {
  await backend?.stop();
  rmSync(scratch, { recursive: true, force: true });
});

async function healthTimes(count) {
  const times = [];
  for (let i = 0; i < count; i++) times.push(await timed(() => backend.health()));
  return times;
}

it("sparse audio: fifty dictations, each one frame at the last offset", async (t) => {
  const quiet = await healthTimes(20);
  const session = await openSession(backend);
  await session.waitFor((e) => "library" in e);
  const before = residentMb(backend.pid);
  let polling = true;
  const during = [];
  const polled = (async () => {
    while (polling) during.push(await timed(() => backend.health()));
  })();
  const ids = Array.from({ length: 50 }, () => crypto.randomUUID());
  for (const id of ids) {
    session.send(messages.start(id));
    session.sendAudio(id, 57_599_998, new Int16Array([300, -300]));
  }
  await historyRoundTrip(session);
  await sleep(200);
  polling = false;
  await polled;
  const grown = residentMb(backend.pid) - before;
  for (const id of ids) session.send(messages.cancel(id));
  session.close();
  t.diagnostic(
    `/health max ${ms(max(during))} during, ${ms(max(quiet))} quiet (ratio ${(max(during) / max(quiet)).toFixed(2)}); ` +
      `memory grew ${grown.toFixed(1)} MB; load ${load()}`,
  );
  reportGoal(t, "goal: /health under 50 ms", max(during) < 50);
  reportGoal(t, "goal: memory growth under 50 MB", grown < 50);
});

it("non-reader: another client's round trip while one reads none of 300 long pages", async (t) => {
  const text = "words of a long dictation ".repeat(40);
  await backend.seedHistory(Array.from({ length: 1000 }, (_, i) => ({ text: `${i} ${text}`, ago: 60 * i })));
  const reader = await openSession(backend);
  const other = await openSession(backend);
  await reader.waitFor((e) => "library" in e);
  await other.waitFor((e) => "library" in e);
  const quiet = [];
  for (let i = 0; i < 20; i++) quiet.push(await timed(() => historyRoundTrip(other)));
  const page = await timed(async () => {
    const count = reader.events.length;
    reader.send(messages.history({ latest: {} }, { limit: 1000 }));
    await reader.waitFor(() => reader.events.length > count);
  });
  const before = residentMb(backend.pid);
  reader.ws._socket.pause(); // reads nothing more (ws has no public switch for that)
  for (let i = 0; i < 300; i++) reader.send(messages.history({ latest: {} }, { limit: 1000 }));
  const during = [];
  for (let i = 0; i < 40; i++) during.push(await timed(() => historyRoundTrip(other)));
  const cut = (await backend.log()).some((e) => e.kind === "close" && /cut off/.test(e.why));
  const grown = residentMb(backend.pid) - before;
  reader.ws.terminate();
  other.close();
  t.diagnostic(
    `round trip max ${ms(max(during))} (median ${ms(median(during))}) with the non-reader, ` +
      `${ms(max(quiet))} without (ratio ${(max(during) / max(quiet)).toFixed(2)}); one long page ${ms(page)}; ` +
      `memory grew ${grown.toFixed(1)} MB; reader cut: ${cut}; load ${load()}`,
  );
  reportGoal(t, "goal: round trips under 50 ms", max(during) < 50);
});

it("descriptors: 300 idle connections with 256 descriptors", async (t) => {
  const quiet = await healthTimes(5);
  const restoreLimit = await lowerDescriptorLimit(backend.pid, 256);
  let closeAll = () => {};
  try {
    closeAll = await idleConnections(backend, 300);
    await backend.health();
    const cpu = cpuSeconds(backend.pid);
    await sleep(2000);
    const busy = (cpuSeconds(backend.pid) - cpu) / 2;
    const during = await healthTimes(5);
    t.diagnostic(
      `/health max ${ms(max(during))}, ${ms(max(quiet))} quiet (ratio ${(max(during) / max(quiet)).toFixed(2)}); ` +
        `backend processor ${(busy * 100).toFixed(0)}% of a core; load ${load()}`,
    );
    reportGoal(t, "goal: /health under 100 ms", max(during) < 100);
    reportGoal(t, "goal: backend idle (under 5% of a core)", busy < 0.05);
  } finally {
    closeAll();
    await restoreLimit();
  }
});

it("speech: another client's final while 250 speech requests arrive at once", async (t) => {
  const wav = join(scratch, "speech.wav"), raw = join(scratch, "speech.raw");
  await run("espeak-ng", ["-v", "en-us+m3", "-w", wav, "please send the quarterly report to the marketing team"]);
  await run("sox", [wav, "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer", "-t", "raw", raw,
    "pad", "0", "3", "trim", "0", "3"]);
  const bytes = readFileSync(raw);
  const samples = new Int16Array(bytes.buffer, bytes.byteOffset, bytes.length / 2);
  const recognising = await startBackend();
  try {
    const { access_token: token } = await recognising.token();
    const session = await openSession(recognising, { token });
    await session.waitFor((e) => "library" in e);
    const quiet = await dictateInRealTime(session, samples);
    const answers = Array.from({ length: 250 }, (_, i) =>
      fetch(`${recognising.url}/v1/speech?text=${encodeURIComponent(`word number ${i}`)}`, {
        headers: { authorization: `Bearer ${token}` },
      }).then(async (r) => (await r.arrayBuffer(), r.status)),
    );
    await sleep(100);
    const during = await dictateInRealTime(session, samples);
    const statuses = await Promise.all(answers);
    session.close();
    t.diagnostic(
      `final ${ms(during)} after finish with the speech requests, ${ms(quiet)} without ` +
        `(ratio ${(during / quiet).toFixed(2)}); ${statuses.filter((s) => s === 200).length} spoken, ` +
        `${statuses.filter((s) => s === 503).length} told to come back; load ${load()}`,
    );
    reportGoal(t, "goal: the final within 1 s of finish", during < 1000);
  } finally {
    await recognising.stop();
  }
});
