// A compositing manager (xcompmgr) on the runner's display, started and stopped while the program runs.
import { spawn } from "node:child_process";
import { after } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";

// The program hears of a change through the screen's compositing state, and the compositor paints the
// desktop a moment later: the time both are given.
const settleMs = 1000;

let running = null;

const ended = (child) => child.exitCode !== null || child.signalCode !== null;

/** Starts xcompmgr unless it runs already. */
export async function startCompositor() {
  if (running && !ended(running)) return;
  running = spawn("xcompmgr", [], { stdio: "ignore" });
  await sleep(settleMs);
}

/** Stops the xcompmgr that startCompositor started, if it still runs. */
export async function stopCompositor() {
  const child = running;
  running = null;
  if (!child || ended(child)) return;
  const exited = new Promise((resolve) => child.once("exit", resolve));
  child.kill("SIGTERM");
  await exited;
  await sleep(settleMs);
}

// A compositor left running would keep the test file from ending.
after(stopCompositor);
