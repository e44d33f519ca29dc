// The program's process tree from /proc: who belongs to it, what memory it holds, how much CPU it spent.
import { execFileSync } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";

/** Parent of every process now: pid → ppid. */
export function parents() {
  const map = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      map.set(Number(name), Number(statFields(Number(name))[1]));
    } catch {
      // ended meanwhile
    }
  }
  return map;
}

/** The fields of /proc/<pid>/stat after the command name: [0] is the state, [1] the parent. */
function statFields(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  return stat.slice(stat.lastIndexOf(")") + 2).split(" ");
}

/** `root` and every process below it. */
export function tree(root) {
  const all = parents();
  const found = [root];
  for (let i = 0; i < found.length; i++) for (const [pid, ppid] of all) if (ppid === found[i]) found.push(pid);
  return found;
}

/** The program's own process under the driver: a child of the driver running `binary`. */
export function programPid(driverPid, binary) {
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

/**
 * PSS, RSS and private memory (USS) of the processes, MB, and their command names. PSS moves with
 * whatever else on the machine maps the same libraries; the private figure does not.
 */
export function memory(pids) {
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

export const describeMemory = (m) =>
  `PSS ${m.pss.toFixed(0)} MB, RSS ${m.rss.toFixed(0)} MB, private ${m.own.toFixed(0)} MB (${m.names.length} processes: ${m.names.join(", ")})`;

const ticksPerSecond = Number(execFileSync("getconf", ["CLK_TCK"]).toString().trim());

/** CPU seconds (user + system, all threads) each process of the tree has spent so far: name → seconds. */
function cpuByProcess(root) {
  const spent = new Map();
  for (const pid of tree(root)) {
    try {
      const fields = statFields(pid);
      const name = readFileSync(`/proc/${pid}/comm`, "utf8").trim();
      spent.set(`${pid} ${name}`, (Number(fields[11]) + Number(fields[12])) / ticksPerSecond);
    } catch {
      // ended meanwhile
    }
  }
  return spent;
}

/**
 * The CPU the tree under `root` spends in `ms` of wall time, as a share of one core (1 = one core busy), in
 * total and by process name. A process that starts meanwhile counts from zero.
 */
export async function cpuShare(root, ms) {
  const before = cpuByProcess(root);
  const started = performance.now();
  await new Promise((resolve) => setTimeout(resolve, ms));
  const after = cpuByProcess(root);
  const seconds = (performance.now() - started) / 1000;
  const byName = {};
  let total = 0;
  for (const [key, spent] of after) {
    const share = (spent - (before.get(key) ?? 0)) / seconds;
    const name = key.slice(key.indexOf(" ") + 1);
    byName[name] = (byName[name] ?? 0) + share;
    total += share;
  }
  return { total, byName };
}

/** "1.2 % (quillo-test 0.3, WebKitWebProces 0.9)": shares of a core as percentages. */
export const describeCpu = (c) =>
  `${(c.total * 100).toFixed(1)} % of a core (${Object.entries(c.byName)
    .map(([name, share]) => `${name} ${(share * 100).toFixed(1)}`)
    .join(", ")})`;

/** The load average of the last minute, for the record beside a figure. */
export const loadAverage = () => readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
