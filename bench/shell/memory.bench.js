// Memory of the whole process tree (the program and its WebKit processes) against a bare WebKitGTK
// page measured in the same run; whether it stays put through rounds of use (every page visited, then
// dictations); and how fast a request to end (SIGTERM, SIGINT) ends the program.
// Run through the end-to-end desktop: tests/e2e/run.sh <build> bench/shell/memory.bench.js
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { it } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { startBackend } from "../../tests/e2e/lib/backend.js";
import { keepMicrophoneLive, keyDown, keyUp, startDictation } from "../../tests/e2e/lib/dictation.js";
import { movePointer, until, windowsTitled } from "../../tests/e2e/lib/overlay.js";
import { openFromSidebar, sidebarPages } from "../../tests/e2e/lib/screens.js";
import { binary, invoke, makeHome, programEnv, removeHome, startProgram, switchToLabel, waitForPage } from "../../tests/e2e/lib/program.js";
import { reportGoal } from "../lib/goal.js";
import { describeMemory as mb, memory, programPid, tree } from "../lib/processes.js";

const bare = join(dirname(binary), "bench", "shell", "bare_webview");
// The whole tree once the three windows are built and idle, proportional set size.
const GOAL_PSS_MB = 275;
const GOAL_END_MS = 200;
// After the third round of use, the tree's PSS against the first round's.
const GOAL_GROWTH = 1.2;
const ROUNDS = 3;
const DICTATIONS = 50;

it("memory: the process tree idle and after a drag, against a bare WebKitGTK page", { timeout: 180_000 }, async (t) => {
  const reference = spawn(bare, ["--idle"], { stdio: "ignore" });
  await sleep(10_000);
  const bareIdle = memory(tree(reference.pid));
  reference.kill("SIGTERM");

  const started = Date.now();
  const program = await startProgram();
  try {
    const { browser } = program;
    const pid = programPid(program.driverPid, binary);
    await switchToLabel(browser, "main");
    await waitForPage(browser);
    await sleep(10_000 - (Date.now() - started));
    const idle = memory(tree(pid));

    // A drag of the overlay builds the guides window, the third.
    await switchToLabel(browser, "overlay");
    await waitForPage(browser);
    await invoke(browser, "overlay_show", { visible: true });
    movePointer(640, 700);
    await invoke(browser, "overlay_drag");
    for (const x of [600, 400, 200, 60]) {
      movePointer(x, 400);
      await invoke(browser, "overlay_drag");
      await sleep(50);
    }
    await invoke(browser, "overlay_drop");
    await invoke(browser, "overlay_place", { slot: "bottom" });
    await invoke(browser, "overlay_show", { visible: false });
    await sleep(2_000);
    const dragged = memory(tree(pid));
    await sleep(30_000);
    const settled = memory(tree(pid));

    t.diagnostic(`bare WebKitGTK page, 10 s idle:        ${mb(bareIdle)}`);
    t.diagnostic(`quillo, 10 s idle (main, overlay):     ${mb(idle)}`);
    t.diagnostic(`quillo, after a drag (guides built):   ${mb(dragged)}`);
    t.diagnostic(`quillo, 30 s later, three windows:     ${mb(settled)}`);
    t.diagnostic(
      `ratio to the bare page, 30 s later: PSS ${(settled.pss / bareIdle.pss).toFixed(2)}, RSS ${(settled.rss / bareIdle.rss).toFixed(2)}, ` +
        `private ${(settled.own / bareIdle.own).toFixed(2)}`,
    );
    const webProcesses = settled.names.filter((n) => n.startsWith("WebKitWebProces")).length;
    reportGoal(t, `web processes for the three windows: ${webProcesses} (goal 1)`, webProcesses === 1);
    reportGoal(t, `three windows idle: PSS ${settled.pss.toFixed(0)} MB (goal below ${GOAL_PSS_MB} MB)`, settled.pss < GOAL_PSS_MB);
  } finally {
    await program.stop();
  }
});

/** Rounds of use in one run of the program with `env` added; answers the tree's memory after each. */
async function rounds(t, backend, how, env) {
  const d = await startDictation({ backend, field: true, env });
  try {
    await d.ready(30_000);
    const { browser } = d;
    const pid = programPid(d.program.driverPid, binary);
    t.diagnostic(`${how}, at start: ${mb(memory(tree(pid)))}`);

    const after = [];
    let dictated = 0;
    for (let round = 1; round <= ROUNDS; round++) {
      // Every page as a user opens it from the sidebar, Home's history scrolled to its end once.
      for (const [label, page] of [...sidebarPages.slice(1), sidebarPages[0]]) {
        await openFromSidebar(browser, label, page);
        await sleep(1_000);
      }
      for (let more = true; more; ) {
        more = await browser.execute(() => {
          const sentinel = document.querySelector(".q-history > [data-sentinel]:last-child");
          sentinel?.scrollIntoView();
          return !!sentinel;
        });
        await sleep(500);
      }
      // This round's share of the dictations, each pasted into the test window's field.
      const share = Math.round((DICTATIONS * round) / ROUNDS) - dictated;
      for (let i = 0; i < share; i++, dictated++) {
        await backend.fixFinalText(`dictation ${dictated + 1} of the memory round ${round}`);
        await keyDown();
        await d.waitForPhase("recording");
        await sleep(600);
        await keyUp();
        await d.waitForPhase("idle", 15_000);
      }
      await sleep(5_000);
      after.push(memory(tree(pid)));
      t.diagnostic(`${how}, after round ${round} (${dictated} dictations): ${mb(after.at(-1))}`);
    }
    await sleep(60_000);
    t.diagnostic(`${how}, 60 s later, idle: ${mb(memory(tree(pid)))}`);
    return after;
  } finally {
    await d.stop();
  }
}

it("memory: rounds of every page visited and dictations, against the first round", { timeout: 1_800_000 }, async (t) => {
  const backend = await startBackend({ recognizer: "silent" });
  const microphone = keepMicrophoneLive();
  try {
    await backend.seedLibrary("library");
    await backend.seedHistory("history-300");
    for (const [how, env] of [
      ["as configured", {}],
      ["compositing off", { WEBKIT_DISABLE_COMPOSITING_MODE: "1" }],
    ]) {
      const after = await rounds(t, backend, how, env);
      const growth = after.at(-1).pss / after[0].pss;
      const own = after.at(-1).own / after[0].own;
      reportGoal(t, `${how}: PSS after round ${ROUNDS} against round 1: ${growth.toFixed(2)}, private memory ${own.toFixed(2)} (goal <= ${GOAL_GROWTH})`, growth <= GOAL_GROWTH);
    }
  } finally {
    await microphone.stop();
    await backend.stop();
  }
});

it("ending: SIGTERM and SIGINT to the exit of the program and of its whole tree", { timeout: 120_000 }, async (t) => {
  for (const signal of ["SIGTERM", "SIGINT"]) {
    const exits = [], trees = [];
    for (let round = 0; round < 3; round++) {
      const home = makeHome();
      const child = spawn(binary, [], { env: programEnv(home), stdio: "ignore" });
      const ended = new Promise((resolve) => child.on("exit", () => resolve(performance.now())));
      try {
        await until(() => windowsTitled("Quillo").some((w) => w.width === 1060), "the main window", 15_000);
        await sleep(2_000);
        const pids = tree(child.pid);
        const names = memory(pids).names;
        const sent = performance.now();
        child.kill(signal);
        exits.push((await ended) - sent);
        // A process that ended but was not yet reaped by its parent counts as ended.
        const alive = () =>
          pids.filter((pid) => {
            try {
              return !/\) Z /.test(readFileSync(`/proc/${pid}/stat`, "latin1"));
            } catch {
              return false;
            }
          });
        let last = [];
        await until(() => (last = alive()).length === 0, "the tree ended", 10_000, 5).catch(() => {});
        trees.push(performance.now() - sent);
        if (trees.at(-1) > GOAL_END_MS) t.diagnostic(`  last to end: ${names.join(", ")}; still there at the end: ${last.join(", ")}`);
      } finally {
        child.kill("SIGKILL");
        await removeHome(home);
      }
    }
    const median = (xs) => [...xs].sort((a, b) => a - b)[1];
    t.diagnostic(`${signal}: the program ended after ${exits.map((x) => x.toFixed(0)).join(", ")} ms; its whole tree after ${trees.map((x) => x.toFixed(0)).join(", ")} ms`);
    reportGoal(t, `${signal} to the end of the whole tree, median ${median(trees).toFixed(0)} ms (goal <= ${GOAL_END_MS} ms)`, median(trees) <= GOAL_END_MS);
  }
});
