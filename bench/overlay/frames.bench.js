// The overlay's frames while recording, on the real program, without a compositing manager and with one
// (xcompmgr, started while the program runs): requestAnimationFrame intervals in the overlay's own page over
// 3 s of speech, beside the same count taken in the overlay shown without a dictation under the same load.
// Beside each figure: what the web process's main thread (which lays out and paints the overlay and runs every
// page's scripts) spent on a CPU per frame, and the share of the time it waited for a CPU, with the load
// average: a frame missed while the thread waited is the machine's load, not the overlay's work.
// A figure that misses its goal prints MISSED on its own line.
// Run through the end-to-end desktop: tests/e2e/run.sh <build> bench/overlay/frames.bench.js
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { it } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { makeSpeech, startPlaying } from "../../tests/e2e/lib/audio.js";
import { startBackend } from "../../tests/e2e/lib/backend.js";
import { startCompositor, stopCompositor } from "../../tests/e2e/lib/compositor.js";
import { keepMicrophoneLive, keyDown, keyUp, startDictation } from "../../tests/e2e/lib/dictation.js";
import { invoke, processesIn, switchToLabel } from "../../tests/e2e/lib/program.js";
import { reportGoal } from "../lib/goal.js";

const frameMs = 1000 / 60;
const ms = (v) => `${v.toFixed(1)} ms`;
const loadNow = () => readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");

/** requestAnimationFrame intervals in the current page for `span` ms: how many, the longest, how many missed. */
function frames(browser, span) {
  return browser.executeAsync(
    (span, frameMs, done) => {
      const intervals = [];
      let last = null;
      const end = performance.now() + span;
      const step = (now) => {
        if (last !== null) intervals.push(now - last);
        last = now;
        if (now < end) requestAnimationFrame(step);
        else done({ count: intervals.length, longest: Math.max(...intervals), missed: intervals.filter((i) => i > frameMs * 1.5).length });
      };
      requestAnimationFrame(step);
    },
    span,
    frameMs,
  );
}

/** A thread's time on a CPU and waiting for one so far, ms (the kernel's scheduler statistics). */
function threadTimes(pid) {
  const [run, wait] = readFileSync(`/proc/${pid}/task/${pid}/schedstat`, "utf8").split(" ").map(Number);
  return { run: run / 1e6, wait: wait / 1e6 };
}

/** The overlay page's frames for `span` ms, with its web process's main thread's CPU per frame and waiting share. */
async function overlayFrames(browser, webProcess, span) {
  const before = threadTimes(webProcess);
  const result = await frames(browser, span);
  const after = threadTimes(webProcess);
  return { ...result, cpuPerFrame: (after.run - before.run) / result.count, waiting: (after.wait - before.wait) / span, load: loadNow() };
}

const describeFrames = (r) =>
  `${r.count} frames, ${r.missed} missed (an interval over 1.5 frames of ${ms(frameMs)}), longest ${ms(r.longest)}; ` +
  `web main thread ${ms(r.cpuPerFrame)} on a CPU per frame, waiting for one ${(r.waiting * 100).toFixed(0)} % of the time; load ${r.load}`;

it("overlay frames while recording, without and with a compositing manager", async (t) => {
  const backend = await startBackend({ recognizer: "silent" });
  const microphone = keepMicrophoneLive();
  const scratch = mkdtempSync(join(tmpdir(), "quillo-bench-"));
  let d = null;
  try {
    const speech = await makeSpeech(join(scratch, "speech.wav"), "this is a long enough sentence to keep the overlay busy for a few seconds while it records");
    d = await startDictation({ backend });
    await d.ready(30000);
    const webProcess = processesIn(d.home).find((pid) => readFileSync(`/proc/${pid}/cmdline`, "latin1").includes("WebKitWebProcess"));
    for (const desktop of ["no compositor", "xcompmgr"]) {
      if (desktop === "xcompmgr") await startCompositor();
      // The reference: the same window shown without a dictation, under the same load.
      await switchToLabel(d.browser, "overlay");
      await invoke(d.browser, "overlay_show", { visible: true });
      await sleep(600);
      const idle = await overlayFrames(d.browser, webProcess, 3000);
      await invoke(d.browser, "overlay_show", { visible: false });
      await switchToLabel(d.browser, "main");
      await sleep(800);
      t.diagnostic(`${desktop}, overlay shown without a dictation (reference): ${describeFrames(idle)}`);
      // Two recordings: the first after start also pays for opening the microphone and for the recording view's
      // first layout and paint.
      for (const which of ["first", "second"]) {
        await keyDown();
        await d.waitForPhase("recording");
        const playing = startPlaying("micsink", speech);
        await switchToLabel(d.browser, "overlay");
        await sleep(700); // the overlay's entrance
        const recording = await overlayFrames(d.browser, webProcess, 3000);
        await switchToLabel(d.browser, "main");
        await playing.stop();
        await keyUp();
        await sleep(2000);
        reportGoal(
          t,
          `${desktop}, overlay while recording (${which}): ${describeFrames(recording)} ` +
            `(goal: no frame missed beyond the ${idle.missed} the reference missed in as long)`,
          recording.missed <= idle.missed,
        );
      }
    }
  } finally {
    await stopCompositor();
    await d?.stop();
    await microphone.stop();
    await backend.stop();
    rmSync(scratch, { recursive: true, force: true });
  }
});
