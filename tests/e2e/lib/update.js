// The loopback update feed, copies of the program that an install may replace, and a look at the
// program's process from outside (an install restarts it in place, so the driver loses it).
import { spawn } from "node:child_process";
import { once } from "node:events";
import { chmodSync, copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, readlinkSync, statSync, writeFileSync } from "node:fs";
import { basename, join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { fileURLToPath } from "node:url";
import { binary, invoke } from "./program.js";
import { until } from "./wait.js";

const serverScript = fileURLToPath(new URL("../../servers/update-server.mjs", import.meta.url));

export const feedPath = "/quillo-desktop/linux/latest.json";
export const userAgent = "quillo-updater/2.14.1";

/** Starts tests/servers/update-server.mjs with `args`; `env` points a program at it. */
export async function startUpdateServer(args = []) {
  const child = spawn("node", [serverScript, ...args], { stdio: ["pipe", "pipe", "inherit"] });
  const [line] = await Promise.race([
    once(child.stdout, "data"),
    once(child, "exit").then(([code]) => {
      throw new Error(`update server ended with ${code}`);
    }),
  ]);
  const { port } = JSON.parse(String(line).split("\n")[0]);
  const base = `http://127.0.0.1:${port}`;
  const get = async (path) => {
    const response = await fetch(base + path);
    if (!response.ok) throw new Error(`${path}: ${response.status}`);
    return response;
  };
  return {
    port,
    env: { QUILLO_TEST_UPDATE_FEED: base + feedPath, no_proxy: "127.0.0.1,localhost" },
    /** Every request so far: { path, accept, userAgent }. */
    requests: async () => (await (await get("/__stats")).json()).requests,
    /** Answers the feed requests held by `--gate closed`, and every later one at once. */
    open: () => get("/__open"),
    /** Changes feed, version or signature for later requests. */
    set: (options) => get("/__set?" + new URLSearchParams(options)),
    stop: () => child.stdin.end(),
  };
}

export async function feedRequests(server) {
  return (await server.requests()).filter((r) => r.path === feedPath);
}

/** Polls `probe` until it answers something truthy; answers that. */
export const waitFor = (probe, what, timeoutMs = 20000) => until(probe, what, timeoutMs);

// The marker as built: 24-character prefix, a code no package kind has, and its NUL.
const markerPrefix = "QUILLO_PACKAGE_KIND_IS::";
const builtMarker = Buffer.from(`${markerPrefix}BIN\0`, "latin1");

/**
 * Copies the build to `folder`/quillo. With `kind` (three letters), the copy's package-kind marker
 * says that kind instead: a build with other bytes that behaves observably differently (it asks
 * the feed for that kind's package first).
 */
export function copyProgram(folder, { kind = null } = {}) {
  mkdirSync(folder, { recursive: true });
  const target = join(folder, basename(binary));
  if (!kind) {
    copyFileSync(binary, target);
    return target;
  }
  const bytes = readFileSync(binary);
  const at = bytes.indexOf(builtMarker);
  if (at < 0 || bytes.indexOf(builtMarker, at + 1) >= 0) throw new Error("the build holds no single package-kind marker");
  bytes.write(kind, at + markerPrefix.length, "latin1");
  writeFileSync(target, bytes);
  chmodSync(target, 0o755);
  return target;
}

function parentOf(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "latin1");
    return Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
  } catch {
    return null;
  }
}

/** The process the driver started from `program` (a child of the driver). */
export function programPid(driverPid, program) {
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name) || parentOf(name) !== driverPid) continue;
    try {
      if (readlinkSync(`/proc/${name}/exe`).startsWith(program)) return Number(name);
    } catch {
      // gone meanwhile
    }
  }
  return null;
}

/** What process `pid` runs: the path and inode of its image, and its arguments. */
export function processImage(pid) {
  try {
    return {
      path: readlinkSync(`/proc/${pid}/exe`),
      inode: statSync(`/proc/${pid}/exe`).ino,
      args: readFileSync(`/proc/${pid}/cmdline`, "latin1").split("\0").filter(Boolean),
    };
  } catch {
    return null;
  }
}

/** Ends process `pid` if it still runs `program`. */
export async function endProgram(pid, program) {
  const running = () => existsSync(`/proc/${pid}`) && processImage(pid)?.path.startsWith(program);
  if (!pid || !running()) return;
  process.kill(pid, "SIGTERM");
  const deadline = Date.now() + 5000;
  while (running() && Date.now() < deadline) await sleep(50);
  if (running()) process.kill(pid, "SIGKILL");
}

/** Makes the page hear "update-ready" and record it (window.__seen) before any feed answer. */
export async function listenForUpdates(browser) {
  await browser.execute(() => {
    if (window.__updates) return;
    window.__updates = [];
    const original = window.__quilloDispatch;
    window.__quilloDispatch = (message) => {
      if (message.kind === "event" && message.event === "update-ready") window.__updates.push(message.payload);
      original?.(message);
    };
  });
  const answer = await invoke(browser, "plugin:event|listen", { event: "update-ready" });
  if (!answer.ok) throw new Error(`listen: ${JSON.stringify(answer.value)}`);
}

export const updatesSeen = (browser) => browser.execute(() => window.__updates ?? []);

/** update_state's answer, as its JSON text (the member order is part of it). */
export async function updateState(browser) {
  const answer = await invoke(browser, "update_state");
  if (!answer.ok) throw new Error(`update_state: ${JSON.stringify(answer.value)}`);
  return JSON.stringify(answer.value);
}

/** Asks update_state (which starts a check while nothing is pending) until the feed has been asked `count` times. */
export async function checkUntilFeedAsked(browser, server, count) {
  await waitFor(async () => {
    if ((await feedRequests(server)).length >= count) return true;
    await updateState(browser);
    return false;
  }, `feed request ${count}`);
}

/**
 * Sends update_install without waiting for it: a successful install restarts the program in place
 * of answering, and the driver loses the page. The call leaves the page after this script ended.
 */
export async function sendUpdateInstall(browser) {
  await browser.execute(() => {
    setTimeout(() => {
      void fetch("quillo-ipc://localhost/update_install", {
        method: "POST",
        body: "{}",
        headers: { "Content-Type": "application/json" },
      }).catch(() => {});
    }, 200);
  }).catch(() => {}); // the page may be gone before the driver hears the script's end
}
