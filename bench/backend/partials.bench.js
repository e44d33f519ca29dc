// Live coaching's pace: a 10 s utterance streamed to the local backend in real time (800 samples every
// 50 ms, as the recorder sends them); each `session` event that brings new heard text is matched with
// the frame after which the recogniser, fed the same frames on its own (recognise_file --partials),
// first heard that text. The delay from sending that frame to the event's arrival is what a user
// waits for a word to show; the reference is the recogniser's own time for one frame, in the same run.
// Goal: the median delay within 100 ms.
// Run: tests/e2e/run.sh <build> bench/backend/partials.bench.js (bench/run.sh does).
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, it } from "node:test";
import { dictateInRealTime, openSession, startBackend } from "../../tests/e2e/lib/backend.js";
import { reportGoal } from "../lib/goal.js";
import { rawSpeech, recogniseAlone, sentence } from "./speech.js";

let scratch;
before(() => (scratch = mkdtempSync(join(tmpdir(), "quillo-partials-bench-"))));
after(() => rmSync(scratch, { recursive: true, force: true }));

const percentile = (values, p) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * p))];

it("session events after each partial result, streamed in real time", async (t) => {
  const raw = join(scratch, "speech.raw");
  const samples = await rawSpeech(raw, sentence, { voice: "en-us+klatt", seconds: 10, lead: 0.3 });
  const { partials: offline } = await recogniseAlone(raw, "--partials");
  const firstHeard = new Map();
  for (const p of offline) if (!firstHeard.has(p.text)) firstHeard.set(p.text, p.samples);

  const backend = await startBackend();
  try {
    const session = await openSession(backend);
    await session.waitFor((e) => "library" in e);
    const arrivals = [];
    session.ws.on("message", (data, binary) => {
      if (!binary) arrivals.push({ at: performance.now(), event: JSON.parse(String(data)) });
    });
    const sentAt = new Map();
    await dictateInRealTime(session, samples, { onSent: (sent, at) => sentAt.set(sent, at) });
    session.close();

    const delays = [];
    let unmatched = 0, last = "";
    for (const { at, event } of arrivals) {
      const heard = event.session?.state.heard;
      if (heard === undefined || heard === last) continue;
      last = heard;
      const frameEnd = firstHeard.get(heard);
      if (frameEnd === undefined) unmatched++;
      else delays.push(at - sentAt.get(frameEnd));
    }
    const step = percentile(offline.map((p) => p.ms), 0.5);
    const median = percentile(delays, 0.5);
    t.diagnostic(
      `${delays.length} session events with new heard text (${unmatched} heard otherwise than offline); delay after ` +
        `the frame: median ${median.toFixed(1)} ms, 90th percentile ${percentile(delays, 0.9).toFixed(1)} ms; ` +
        `the recogniser's own step ${step.toFixed(2)} ms (median), ratio ${(median / step).toFixed(1)}; ` +
        `load ${readFileSync("/proc/loadavg", "utf8").trim()}`,
    );
    reportGoal(t, `median delay ${median.toFixed(1)} ms (goal <= 100 ms)`, delays.length > 0 && median <= 100);
    reportGoal(t, `every heard text as the recogniser hears it offline (${unmatched} otherwise)`, unmatched === 0);
  } finally {
    await backend.stop();
  }
});
