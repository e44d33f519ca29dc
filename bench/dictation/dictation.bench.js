// Key release → text in the focused field, over 50 dictations of the real program against the local
// backend answering the final at once (a fixed text, no recognition), against the same text typed into
// the same field by `xdotool type` in the same run. Also the client's own share: from the release to the
// paste chord, without the time the backend took to answer.
// Run through the end-to-end desktop: tests/e2e/run.sh <build> bench/dictation/dictation.bench.js
import { after, before, it } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { startBackend } from "../../tests/e2e/lib/backend.js";
import { reportGoal } from "../lib/goal.js";
import { keepMicrophoneLive, keyDown, keyUp, received, startDictation } from "../../tests/e2e/lib/dictation.js";
import { xdotool } from "../../tests/e2e/lib/hotkey.js";
import { copyWithXclip, readClipboardText, releaseXclipOwners, until } from "../../tests/e2e/lib/paste.js";

const COUNT = 50;
const TEXT = "Benchmark text lands here";
/** Held long enough to count as a hold, not a tap. */
const HOLD_MS = 400;
const CLIENT_GOAL_MS = 50;

let backend;
let d;
let field;
let microphone;

before(async () => {
  microphone = keepMicrophoneLive();
  backend = await startBackend({ recognizer: "silent" });
  await backend.fixFinalText(TEXT);
  d = await startDictation({ backend, field: true });
  field = d.field;
  await d.ready();
});
after(async () => {
  await microphone?.stop();
  await d?.stop();
  await backend?.stop();
  await releaseXclipOwners();
});

function percentiles(samples) {
  const sorted = [...samples].sort((a, b) => a - b);
  const pick = (q) => sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)];
  return { p50: pick(0.5), p95: pick(0.95) };
}

/** An empty field with the focus. */
async function emptyField() {
  await field.focus();
  if (field.text === "") return;
  await xdotool("key", "Return");
  await field.waitForText("");
}

it("key release to text in the field", { timeout: 15 * 60_000 }, async (t) => {
  await copyWithXclip("the user's own clipboard");
  const ours = [];
  for (let i = 0; i < COUNT; i++) {
    await emptyField();
    await keyDown();
    await d.waitForPhase("recording");
    await sleep(HOLD_MS);
    const landed = field.whenText(TEXT);
    const released = performance.now();
    await keyUp();
    ours.push((await landed) - released);
    // The paste job ends with the clipboard given back: the next dictation starts after it.
    await until(async () => (await readClipboardText()) === "the user's own clipboard", "the clipboard restored", 5000);
    await d.waitForPhase("idle");
  }

  // The client's share, from its own timings report: release to the paste chord, less the backend's answer.
  const timings = (await received(backend, "timings")).map((m) => m._0);
  const client = timings.map((x) => x.pasted - (x.final - x.sent));

  const typed = [];
  for (let i = 0; i < COUNT; i++) {
    await emptyField();
    const landed = field.whenText(TEXT);
    const started = performance.now();
    await xdotool("type", TEXT);
    typed.push((await landed) - started);
  }

  const a = percentiles(ours);
  const b = percentiles(typed);
  const c = percentiles(client);
  const ms = (x) => `${x.toFixed(1)} ms`;
  t.diagnostic(`${ours.length} dictations, ${timings.length} timings reports`);
  t.diagnostic(`release → text in field: p50 ${ms(a.p50)}, p95 ${ms(a.p95)}`);
  t.diagnostic(`xdotool type (reference): p50 ${ms(b.p50)}, p95 ${ms(b.p95)}`);
  reportGoal(t, `ratio p50 ${(a.p50 / b.p50).toFixed(2)}, p95 ${(a.p95 / b.p95).toFixed(2)} (goal < 1.00)`, a.p95 < b.p95);
  reportGoal(
    t,
    `client's share (release → paste chord, backend excluded): p50 ${ms(c.p50)}, p95 ${ms(c.p95)} (goal <= ${CLIENT_GOAL_MS} ms)`,
    c.p95 <= CLIENT_GOAL_MS,
  );
});
