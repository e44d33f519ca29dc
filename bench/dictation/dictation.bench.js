// Key release → text in the focused field, over 50 dictations of the real program against the local
// backend answering the final at once (a fixed text, no recognition), against the same text typed into
// the same field by `xdotool type` in the same run. Also the client's own share: from the release to the
// paste chord, without the time the backend took to answer, taken apart by the steps its timings report,
// beside the page's round trip of a command that does nothing, measured between the same dictations.
// Run through the end-to-end desktop: tests/e2e/run.sh <build> bench/dictation/dictation.bench.js
import { readFileSync } from "node:fs";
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
const CLIENT_GOAL_MS = 30;
/** Release → text in the field against `xdotool type` of the same text, at the median. */
const FIELD_GOAL_RATIO = 0.5;
/** Round trips of the reference command timed after each dictation. */
const ROUND_TRIPS = 5;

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

/** Page → native → page of `hotkey_sent`, which only reads a counter, the way every command goes: the transport's own cost, timed in the page. */
function invokeRoundTrips(browser, count) {
  return browser.executeAsync((count, done) => {
    (async () => {
      const times = [];
      for (let i = 0; i < count; i++) {
        const started = performance.now();
        await window.__quilloIpc.invoke("hotkey_sent", "{}");
        times.push(performance.now() - started);
      }
      done(times);
    })().catch(() => done([]));
  }, count);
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
  const roundTrips = [];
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
    roundTrips.push(...(await invokeRoundTrips(d.browser, ROUND_TRIPS)));
  }

  // The client's share, from its own timings report: release to the paste chord, less the backend's answer.
  const timings = (await received(backend, "timings")).map((m) => m._0);
  const client = timings.map((x) => x.pasted - (x.final - x.sent));
  // Its parts, in the order they happen (the native steps count from the paste's call, so the way there
  // and back lies in "answer back").
  const parts = [
    ["recorder stopped", (x) => x.stopped],
    ["finish sent", (x) => x.sent - x.stopped],
    ["final → clipboard set", (x) => x.clipboardSet - x.final],
    ["chord sent", (x) => x.chordSent - x.clipboardSet],
    ["answer back", (x) => x.pasted - x.chordSent],
  ];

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
  const r = percentiles(roundTrips);
  const ms = (x) => `${x.toFixed(1)} ms`;
  const [load] = readFileSync("/proc/loadavg", "utf8").split(" ");
  t.diagnostic(`${ours.length} dictations, ${timings.length} timings reports, load ${load}`);
  t.diagnostic(`release → text in field: p50 ${ms(a.p50)}, p95 ${ms(a.p95)}`);
  t.diagnostic(`xdotool type (reference): p50 ${ms(b.p50)}, p95 ${ms(b.p95)}`);
  reportGoal(
    t,
    `ratio p50 ${(a.p50 / b.p50).toFixed(2)}, p95 ${(a.p95 / b.p95).toFixed(2)} (goal: p50 <= ${FIELD_GOAL_RATIO.toFixed(2)})`,
    a.p50 / b.p50 <= FIELD_GOAL_RATIO,
  );
  reportGoal(
    t,
    `client's share (release → paste chord, backend excluded): p50 ${ms(c.p50)}, p95 ${ms(c.p95)} (goal: p95 <= ${CLIENT_GOAL_MS} ms)`,
    c.p95 <= CLIENT_GOAL_MS,
  );
  for (const [name, part] of parts) {
    const values = timings.map(part).filter((x) => !Number.isNaN(x));
    if (values.length === 0) continue; // a build that does not report this step
    const p = percentiles(values);
    t.diagnostic(`  ${name}: p50 ${ms(p.p50)}, p95 ${ms(p.p95)}`);
  }
  t.diagnostic(
    `invoke round trip (reference, ${roundTrips.length} between the dictations): p50 ${ms(r.p50)}, p95 ${ms(r.p95)}; ` +
      `client's share p50 ${(c.p50 / r.p50).toFixed(1)} round trips`,
  );
});
