// Same audio, same text: clips of several voices and loudness are dictated one after another through
// the real program (the shortcut held while each plays into the virtual microphone); each dictation's
// stored recording is then recognised on its own by a fresh recogniser (recognise_file), and the
// program's text is scored against that offline result. Goal: word error rate 0, since both heard the
// very same samples.
// Run: tests/e2e/run.sh <build> bench/backend/same-text.bench.js (bench/run.sh does).
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, it } from "node:test";
import { openSession, startBackend } from "../../tests/e2e/lib/backend.js";
import { run } from "../../tests/e2e/lib/audio.js";
import { holdAndSpeak, startDictation } from "../../tests/e2e/lib/dictation.js";
import { reportGoal } from "../lib/goal.js";
import { recogniseAlone } from "./speech.js";
import { wordErrors } from "./words.js";

// Voices, speeds and volumes differ from clip to clip, as a user's distance from the microphone and
// pace do from one dictation to the next.
const clips = [
  ["en-us", 175, 1.0, "please send the report to the whole team today"],
  ["en-us+f3", 160, 0.2, "the weather is nice and warm this morning"],
  ["en-us+m3", 190, 1.0, "we should meet at the office next week to talk about the budget"],
  ["en", 150, 0.35, "my brother bought a new car last year"],
  ["en-us+f2", 175, 0.6, "could you call me back when you have a minute"],
  ["en-us+m7", 200, 1.0, "the children played in the garden until dark"],
  ["en-us+f4", 170, 0.25, "thank you for the quick reply and the detailed notes"],
  ["en-us", 140, 0.8, "i will be late for the meeting because the train is delayed"],
  ["en-us+m1", 185, 0.15, "remember to buy milk bread and eggs on the way home"],
  ["en-us+f1", 165, 1.0, "the new version fixes the problem with the printer"],
  ["en-us+m4", 180, 0.5, "let us start the project on monday morning"],
];

let scratch;
let backend;
let d;
before(async () => {
  scratch = mkdtempSync(join(tmpdir(), "quillo-same-text-"));
  backend = await startBackend();
  d = await startDictation({ backend });
  await d.ready(30000);
});
after(async () => {
  await d?.stop();
  await backend?.stop();
  rmSync(scratch, { recursive: true, force: true });
});

async function makeClip(index, [voice, speed, volume, text]) {
  const raw = join(scratch, `clip-${index}.espeak.wav`), path = join(scratch, `clip-${index}.wav`);
  await run("espeak-ng", ["-v", voice, "-s", String(speed), "-w", raw, text]);
  await run("sox", [raw, "-r", "48000", "-b", "16", path, "vol", String(volume), "pad", "0.2", "0.2"]);
  return path;
}

/** Holds the shortcut while the clip plays; answers the history entry the dictation made. */
async function dictate(observer, path) {
  const entries = observer.events.length;
  await holdAndSpeak(d, path);
  const event = await observer.waitFor((e) => observer.events.indexOf(e) >= entries && "entry" in e, 30000);
  await d.waitForPhase("idle", 15000).catch(() => d.waitForPhase("result", 1000));
  return event.entry.entry;
}

async function offline(id) {
  const response = await fetch(`${backend.url}/v1/recordings/${id}`, {
    headers: { Authorization: `Bearer ${d.tokens.access_token}` },
  });
  if (response.status !== 200) throw new Error(`recording ${id}: ${response.status}`);
  const path = join(scratch, `${id}.raw`);
  writeFileSync(path, Buffer.from(await response.arrayBuffer()).subarray(44));
  return (await recogniseAlone(path)).text;
}

it("the program's text against the recogniser's offline result on the same recordings", async (t) => {
  const observer = await openSession(backend);
  await observer.waitFor((e) => "library" in e);
  let errors = 0, words = 0, differing = 0;
  for (const [index, clip] of clips.entries()) {
    const entry = await dictate(observer, await makeClip(index, clip));
    const expected = await offline(entry.id);
    const counted = wordErrors(expected, entry.text);
    errors += counted.errors;
    words += counted.words;
    if (counted.errors > 0) {
      differing++;
      t.diagnostic(`clip ${index}: program "${entry.text}", offline "${expected}"`);
    }
  }
  observer.close();
  const wer = words ? errors / words : 0;
  t.diagnostic(`load ${readFileSync("/proc/loadavg", "utf8").trim()}`);
  reportGoal(t, `WER ${(100 * wer).toFixed(1)} % over ${clips.length} clips (${differing} differ; goal 0)`, errors === 0);
});
