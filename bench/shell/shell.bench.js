// Shell benchmark: invoke round trip page -> native -> page, and start to first paint of "main",
// each against a bare WebKitGTK page with no shell measured in the same run. The bare page's fetch to
// a custom scheme is the reference for invoke; its script message with a reply is shown beside it.
// Run through the end-to-end desktop: tests/e2e/run.sh <build> bench/shell/shell.bench.js
import { execFileSync, spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { it } from "node:test";
import { binary, startProgram, switchToLabel, waitForPage } from "../../tests/e2e/lib/program.js";
import { reportGoal } from "../lib/goal.js";

const bare = join(dirname(binary), "bench", "shell", "bare_webview");

// When a process started, in epoch milliseconds. The kernel counts in clock ticks since boot; the
// boot instant is taken from the uptime now, since the recorded boot time drifts on virtual machines.
function processStartEpochMs(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  const startTicks = Number(fields[19]);
  const bootEpochMs = Date.now() - Number(readFileSync("/proc/uptime", "utf8").split(" ")[0]) * 1000;
  const ticksPerSecond = Number(execFileSync("getconf", ["CLK_TCK"]).toString().trim());
  return bootEpochMs + (startTicks / ticksPerSecond) * 1000;
}

function stats(batches) {
  const sorted = [...batches].sort((a, b) => a - b);
  const pick = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return { p50: pick(0.5), p99: pick(0.99) };
}

async function runBare() {
  const spawnedAt = Date.now();
  const child = spawn(bare, [], { stdio: ["ignore", "pipe", "inherit"] });
  const startedAt = processStartEpochMs(child.pid);
  let out = "";
  child.stdout.on("data", (d) => (out += d));
  await new Promise((resolve) => child.on("exit", resolve));
  const result = JSON.parse(out.trim());
  return { startToPaint: result.paintedAt - startedAt, ...stats(result.batches), message: stats(result.messageBatches) };
}

async function runOurs() {
  const program = await startProgram();
  try {
    const { browser } = program;
    await switchToLabel(browser, "main");
    await waitForPage(browser);
    const pid = Number(execFileSync("pgrep", ["-n", "-f", binary]).toString().trim());
    const startedAt = processStartEpochMs(pid);
    const result = await browser.executeAsync((done) => {
      // The way every command of the front end goes.
      const call = () => window.__quilloIpc.invoke("hotkey_sent", "{}");
      (async () => {
        const navigation = performance.getEntriesByType("navigation")[0];
        // Batches of 40 calls, as the bare page measures: the page's clock ticks in whole milliseconds.
        for (let i = 0; i < 50; i++) await call();
        const batches = [];
        for (let b = 0; b < 100; b++) {
          const start = performance.now();
          for (let i = 0; i < 40; i++) await call();
          batches.push((performance.now() - start) / 40);
        }
        done({ paintedAt: performance.timeOrigin + navigation.loadEventEnd, batches });
      })();
    });
    return { startToPaint: result.paintedAt - startedAt, ...stats(result.batches) };
  } finally {
    await program.stop();
  }
}

it("shell: invoke round trip and start to first paint", async (t) => {
  const baseline = await runBare();
  const ours = await runOurs();
  const ms = (v) => `${v.toFixed(3)} ms`;
  const load = readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
  t.diagnostic(`load average ${load}`);
  t.diagnostic(`bare web view: fetch to a scheme p50 ${ms(baseline.p50)}, p99 ${ms(baseline.p99)}; script message with reply p50 ${ms(baseline.message.p50)}, p99 ${ms(baseline.message.p99)}; start to loaded page ${ms(baseline.startToPaint)}`);
  t.diagnostic(`quillo:        invoke p50 ${ms(ours.p50)}, p99 ${ms(ours.p99)}, start to loaded page ${ms(ours.startToPaint)}`);
  t.diagnostic(`ratios to the fetch floor: invoke p50 ${(ours.p50 / baseline.p50).toFixed(2)}, p99 ${(ours.p99 / baseline.p99).toFixed(2)}; script message p50 ${(baseline.message.p50 / baseline.p50).toFixed(2)}`);
  const invoke = ours.p50 / baseline.p50;
  reportGoal(t, `invoke p50 ${ms(ours.p50)}, ratio ${invoke.toFixed(2)} to the bare fetch floor (goal <= 0.50)`, invoke <= 0.5);
  const start = ours.startToPaint / baseline.startToPaint;
  reportGoal(t, `start to loaded page, ratio ${start.toFixed(2)} (goal <= 1.20)`, start <= 1.2);
});
