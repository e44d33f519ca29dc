// Memory of the whole process tree (the program and its WebKit processes) against a bare WebKitGTK
// page measured in the same run, and how fast a request to end (SIGTERM, SIGINT) ends the program.
// Run through the end-to-end desktop: tests/e2e/run.sh <build> bench/shell/memory.bench.js
import { spawn } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { it } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { movePointer, until, windowsTitled } from "../../tests/e2e/lib/overlay.js";
import { binary, invoke, makeHome, programEnv, removeHome, startProgram, switchToLabel, waitForPage } from "../../tests/e2e/lib/program.js";
import { reportGoal } from "../lib/goal.js";

const bare = join(dirname(binary), "bench", "shell", "bare_webview");
// The whole tree once the three windows are built and idle, proportional set size.
const GOAL_PSS_MB = 275;
const GOAL_END_MS = 200;

/** Parent of every process now: pid → ppid. */
function parents() {
  const map = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      map.set(Number(name), Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
    } catch {
      // ended meanwhile
    }
  }
  return map;
}

/** `root` and every process below it. */
function tree(root) {
  const all = parents();
  const found = [root];
  for (let i = 0; i < found.length; i++) for (const [pid, ppid] of all) if (ppid === found[i]) found.push(pid);
  return found;
}

/**
 * PSS, RSS and private memory (USS) of the processes, MB, and their command names. PSS moves with
 * whatever else on the machine maps the same libraries; the private figure does not.
 */
function memory(pids) {
  let pss = 0, rss = 0, own = 0;
  const names = [];
  const kb = (rollup, field) => Number(rollup.match(new RegExp(`^${field}:\\s+(\\d+)`, "m"))[1]);
  for (const pid of pids) {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
      pss += kb(rollup, "Pss");
      rss += kb(rollup, "Rss");
      own += kb(rollup, "Private_Clean") + kb(rollup, "Private_Dirty");
      names.push(readFileSync(`/proc/${pid}/comm`, "utf8").trim());
    } catch {
      // ended meanwhile
    }
  }
  return { pss: pss / 1024, rss: rss / 1024, own: own / 1024, names };
}

const mb = (m) =>
  `PSS ${m.pss.toFixed(0)} MB, RSS ${m.rss.toFixed(0)} MB, private ${m.own.toFixed(0)} MB (${m.names.length} processes: ${m.names.join(", ")})`;

/** The program's own process under the driver: a child of the driver running the binary. */
function programPid(driverPid) {
  for (const [pid, ppid] of parents()) {
    if (ppid !== driverPid) continue;
    try {
      if (readFileSync(`/proc/${pid}/cmdline`, "latin1").split("\0")[0] === binary) return pid;
    } catch {
      // ended meanwhile
    }
  }
  throw new Error("the program's process was not found under the driver");
}

it("memory: the process tree idle and after a drag, against a bare WebKitGTK page", { timeout: 180_000 }, async (t) => {
  const reference = spawn(bare, ["--idle"], { stdio: "ignore" });
  await sleep(10_000);
  const bareIdle = memory(tree(reference.pid));
  reference.kill("SIGTERM");

  const started = Date.now();
  const program = await startProgram();
  try {
    const { browser } = program;
    const pid = programPid(program.driverPid);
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
