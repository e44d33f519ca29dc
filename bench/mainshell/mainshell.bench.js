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
import { loadAverage } from "../lib/processes.js";

const bare = join(dirname(binary), "bench", "shell", "bare_webview");
const startGoal = 1.3;
const startRounds = 5;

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

/** From the program's start in `home` to the first frame painted after Home lists its entries. */
async function homeStartToPaint(backend, home) {
  const program = await startProgram({ home, env: serviceEnv(backend) });
  try {
    const { browser } = program;
    const pid = Number(execFileSync("pgrep", ["-n", "-f", binary]).toString().trim());
    const startedAt = processStartEpochMs(pid);
    await switchToLabel(browser, "main", 20000);
    const result = await browser.executeAsync((done) => {
      const listed = () => document.querySelector("[data-library-page=home] [data-entry]") !== null;
      // The load event's end as the bare page reads it; null while the load event has not ended.
      const loaded = () => {
        const end = performance.getEntriesByType("navigation")[0].loadEventEnd;
        return end > 0 ? performance.timeOrigin + end : null;
      };
      const painted = (late) => requestAnimationFrame(() => done({ at: performance.timeOrigin + performance.now(), loaded: loaded(), late }));
      if (listed()) return painted(true);
      const watch = new MutationObserver(() => {
        if (!listed()) return;
        watch.disconnect();
        painted(false);
      });
      watch.observe(document, { childList: true, subtree: true });
    });
    return { ms: result.at - startedAt, loadedMs: result.loaded === null ? null : result.loaded - startedAt, late: result.late };
  } finally {
    await program.stop();
  }
}

it("main window: start to Home with 300 entries", async (t) => {
  const backend = await startBackend({ recognizer: "silent" });
  try {
    await backend.seedLibrary("library");
    await backend.seedHistory("history-300");
    // A returning user's start: the first start in this home signs in, fills the web view's caches and
    // remembers the account as set up. Then the bare page and ours start in turns, so that both see the
    // same load, and the median of the rounds' ratios is the figure.
    const home = makeHome();
    await seedAccount(home, backend);
    await homeStartToPaint(backend, home);
    const ratios = [];
    for (let round = 1; round <= startRounds; round++) {
      const reference = await bareStartToPaint();
      const ours = await homeStartToPaint(backend, home);
      ratios.push(ours.ms / reference);
      t.diagnostic(
        `start, round ${round}: bare web view loaded ${reference.toFixed(0)} ms; quillo's Home painted with 300 entries ` +
          `${ours.ms.toFixed(0)} ms${ours.late ? " (listed before the probe ran: an upper bound)" : ""}, ` +
          `${ours.loadedMs === null ? "before its page's load event ended" : `its page loaded ${ours.loadedMs.toFixed(0)} ms`}; ` +
          `ratio ${ratios.at(-1).toFixed(2)}; load ${loadAverage()}`,
      );
    }
    await removeHome(home);
    const ratio = [...ratios].sort((a, b) => a - b)[Math.floor(ratios.length / 2)];
    t.diagnostic(`start to Home against the bare page: median ratio ${ratio.toFixed(2)}, rounds ${ratios.map((r) => r.toFixed(2)).join(", ")} (goal <= ${startGoal})`);
    if (ratio > startGoal) console.log("MISSED");
  } finally {
    await backend.stop();
  }
});
