// Main window benchmarks on the real program: start to the Home screen painted with a 300-entry library,
// against the bare WebKitGTK page's start to its loaded page in the same run (the overlay's frames are in
// bench/overlay). A figure that misses its goal prints MISSED on its own line.
// Run through the end-to-end desktop: tests/e2e/run.sh <build> bench/mainshell/mainshell.bench.js
import { execFileSync, spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { it } from "node:test";
import { startBackend } from "../../tests/e2e/lib/backend.js";
import { seedAccount, serviceEnv } from "../../tests/e2e/lib/dictation.js";
import { binary, makeHome, removeHome, startProgram, switchToLabel } from "../../tests/e2e/lib/program.js";

const bare = join(dirname(binary), "bench", "shell", "bare_webview");
const startGoal = 1.3;

// When a process started, in epoch milliseconds (clock ticks since boot, the boot instant from the uptime).
function processStartEpochMs(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  const ticksPerSecond = Number(execFileSync("getconf", ["CLK_TCK"]).toString().trim());
  const bootEpochMs = Date.now() - Number(readFileSync("/proc/uptime", "utf8").split(" ")[0]) * 1000;
  return bootEpochMs + (Number(fields[19]) / ticksPerSecond) * 1000;
}

async function bareStartToPaint() {
  const child = spawn(bare, [], { stdio: ["ignore", "pipe", "inherit"] });
  const startedAt = processStartEpochMs(child.pid);
  let out = "";
  child.stdout.on("data", (d) => (out += d));
  await new Promise((resolve) => child.on("exit", resolve));
  return JSON.parse(out.trim()).paintedAt - startedAt;
}

/** From the program's start to the first frame painted after Home lists its entries. */
async function homeStartToPaint(backend) {
  const home = makeHome();
  await seedAccount(home, backend);
  const program = await startProgram({ home, env: serviceEnv(backend) });
  try {
    const { browser } = program;
    const pid = Number(execFileSync("pgrep", ["-n", "-f", binary]).toString().trim());
    const startedAt = processStartEpochMs(pid);
    await switchToLabel(browser, "main", 20000);
    const result = await browser.executeAsync((done) => {
      const listed = () => document.querySelector("[data-library-page=home] [data-entry]") !== null;
      const loaded = performance.timeOrigin + performance.getEntriesByType("navigation")[0].loadEventEnd;
      const painted = (late) => requestAnimationFrame(() => done({ at: performance.timeOrigin + performance.now(), loaded, late }));
      if (listed()) return painted(true);
      const watch = new MutationObserver(() => {
        if (!listed()) return;
        watch.disconnect();
        painted(false);
      });
      watch.observe(document, { childList: true, subtree: true });
    });
    return { ms: result.at - startedAt, loadedMs: result.loaded - startedAt, late: result.late };
  } finally {
    await program.stop();
    await removeHome(home);
  }
}

it("main window: start to Home with 300 entries", async (t) => {
  const backend = await startBackend({ recognizer: "silent" });
  try {
    await backend.seedLibrary("library");
    await backend.seedHistory("history-300");
    const reference = await bareStartToPaint();
    // The first start fills the web view's caches; the second is measured.
    await homeStartToPaint(backend);
    const ours = await homeStartToPaint(backend);
    const ratio = ours.ms / reference;
    t.diagnostic(`bare web view: start to loaded page ${reference.toFixed(0)} ms`);
    t.diagnostic(`quillo: start to Home painted with 300 entries ${ours.ms.toFixed(0)} ms${ours.late ? " (listed before the probe ran: an upper bound)" : ""}, of which start to the loaded page ${ours.loadedMs.toFixed(0)} ms`);
    t.diagnostic(`ratio ${ratio.toFixed(2)} (goal <= ${startGoal})`);
    if (ratio > startGoal) console.log("MISSED");
  } finally {
    await backend.stop();
  }
});
