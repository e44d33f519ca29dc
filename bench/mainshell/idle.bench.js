// Idle CPU of the whole process tree (the program, its web process and its network process) while nobody
// touches it: on each page of the main window, opened from the sidebar as a user would with a 300-entry history,
// then with the window hidden and minimised; 10 s each once the page has settled (its entrance painted, its
// animations ended), beside a bare WebKitGTK page idle for the same time in the same run. The goal is absolute:
// below 2 % of one core everywhere. Measured twice: as the program runs, and with WebKit's compositing mode off.
// Run through the end-to-end desktop: tests/e2e/run.sh <build> bench/mainshell/idle.bench.js
import { spawn } from "node:child_process";
import { dirname, join } from "node:path";
import { it } from "node:test";
import { startBackend } from "../../tests/e2e/lib/backend.js";
import { seedAccount, serviceEnv } from "../../tests/e2e/lib/dictation.js";
import { xdotool } from "../../tests/e2e/lib/hotkey.js";
import { until, windowsTitled } from "../../tests/e2e/lib/overlay.js";
import { binary, invoke, makeHome, startProgram, switchToLabel, waitForPage } from "../../tests/e2e/lib/program.js";
import { openFromSidebar, sidebarPages } from "../../tests/e2e/lib/screens.js";
import { reportGoal } from "../lib/goal.js";
import { cpuShare, describeCpu, loadAverage, programPid } from "../lib/processes.js";

const bare = join(dirname(binary), "bench", "shell", "bare_webview");
const GOAL_SHARE = 0.02;
const MEASURE_MS = 10_000;
// Settled: three seconds in a row in each of which the tree spent less than twice the goal, after the page's
// animations ended.
const SETTLED_SHARE = 2 * GOAL_SHARE;
const SETTLED_SECONDS = 3;
const SETTLE_LIMIT_MS = 30_000;


/** What still plays in the page: CSS animations and transitions. */
const runningAnimations = (browser) =>
  browser.execute(() =>
    document
      .getAnimations()
      .filter((a) => a.playState === "running")
      .map((a) => `${a.animationName ?? a.transitionProperty ?? a.constructor.name} on ${a.effect?.target?.className?.baseVal ?? a.effect?.target?.className ?? "?"}`),
  );

/** Waits until the tree under `pid` is quiet (see SETTLED_SHARE); answers how long that took, ms. */
async function settle(pid, browser) {
  const started = performance.now();
  if (browser) {
    await until(async () => (await runningAnimations(browser)).length === 0, "the page's animations to end", SETTLE_LIMIT_MS, 200).catch(() => {});
  }
  for (let quiet = 0; quiet < SETTLED_SECONDS && performance.now() - started < SETTLE_LIMIT_MS; ) {
    quiet = (await cpuShare(pid, 1_000)).total < SETTLED_SHARE ? quiet + 1 : 0;
  }
  return performance.now() - started;
}

/** Every page, then the window hidden and minimised, in one run of the program with `env` added. */
async function measureAll(t, backend, how, env) {
  const home = makeHome();
  await seedAccount(home, backend);
  const program = await startProgram({ home, env: { ...serviceEnv(backend), ...env } });
  try {
    const { browser } = program;
    const pid = programPid(program.driverPid, binary);
    await switchToLabel(browser, "main");
    await waitForPage(browser);
    await browser.waitUntil(() => browser.execute(() => document.querySelector("[data-entry]") !== null), { timeout: 20_000, timeoutMsg: "Home listed nothing" });
    const measure = async (what, page = true) => {
      const settled = await settle(pid, page ? browser : null);
      const running = page ? await runningAnimations(browser) : [];
      const cpu = await cpuShare(pid, MEASURE_MS);
      if (running.length) t.diagnostic(`  ${how}, ${what}: still running: ${running.join("; ")}`);
      const line = `${how}, ${what}: ${describeCpu(cpu)}; settled after ${(settled / 1000).toFixed(1)} s; load ${loadAverage()} (goal below ${GOAL_SHARE * 100} %)`;
      reportGoal(t, line, cpu.total < GOAL_SHARE);
    };

    for (const [label, page] of sidebarPages) {
      await openFromSidebar(browser, label, page);
      await measure(page === "home" ? "Home with 300 entries" : label);
    }

    // Home (the heaviest page) out of sight.
    await openFromSidebar(browser, "Home", "home");
    await settle(pid, browser);
    await invoke(browser, "plugin:window|hide");
    await measure("Home, window hidden", false);
    await invoke(browser, "plugin:window|show");
    await settle(pid, browser);
    // Minimised: the desktop unmaps the window (without a window manager here, xdotool does what it would).
    const main = await until(() => windowsTitled("Quillo").find((w) => w.width === 1060), "the main window", 10_000);
    await xdotool("windowunmap", main.id);
    await measure("Home, window minimised", false);
    await xdotool("windowmap", main.id);
  } finally {
    await program.stop();
  }
}

it("idle CPU of the process tree on every page, hidden and minimised", { timeout: 900_000 }, async (t) => {
  const reference = spawn(bare, ["--idle"], { stdio: "ignore" });
  try {
    const settled = await settle(reference.pid, null);
    const bareIdle = await cpuShare(reference.pid, MEASURE_MS);
    t.diagnostic(`bare WebKitGTK page: ${describeCpu(bareIdle)}; settled after ${(settled / 1000).toFixed(1)} s; load ${loadAverage()}`);
  } finally {
    reference.kill("SIGTERM");
  }

  const backend = await startBackend({ recognizer: "silent" });
  try {
    await backend.seedLibrary("library");
    await backend.seedHistory("history-300");
    await measureAll(t, backend, "as configured", {});
    await measureAll(t, backend, "compositing off", { WEBKIT_DISABLE_COMPOSITING_MODE: "1" });
  } finally {
    await backend.stop();
  }
});
