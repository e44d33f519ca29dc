// Starts the real program through WebKitWebDriver and drives its web views.
//
// The runner (run.sh) provides the desktop: DISPLAY, a private XDG_RUNTIME_DIR with PulseAudio in
// it, QUILLO_BINARY (the test build, which the suite runs) and QUILLO_PROGRAM_BINARY (the program
// as users get it). Each program gets its own data folders unless the test passes some. When a test
// file ends, however its tests ended, the programs it left running are stopped and the homes it made
// are removed.
import { spawn } from "node:child_process";
import { chmodSync, mkdtempSync, mkdirSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { startWebDriver } from "./driver.js";

export const binary = process.env.QUILLO_BINARY;
if (!binary) throw new Error("QUILLO_BINARY is not set: run the suite through tests/e2e/run.sh");
export const programBinary = process.env.QUILLO_PROGRAM_BINARY;

const homesMade = new Set();
const sessionsOpen = new Set();
const foldersMade = new Set();

// Registered at the top level: it runs once this file's tests are done, failed ones included (a
// program left running would otherwise keep the file from ending at all).
after(async () => {
  for (const session of [...sessionsOpen]) await session.stop().catch(() => {});
  for (const home of [...homesMade]) await removeHome(home);
  for (const folder of foldersMade) rmSync(folder, { recursive: true, force: true });
});

/** A fresh temporary folder, removed when this test file ends. */
export function temporaryFolder(prefix) {
  const folder = mkdtempSync(join(tmpdir(), prefix));
  foldersMade.add(folder);
  return folder;
}

/**
 * Fresh folders for one program (or a set of restarts that share them): data, cache, config, a
 * private runtime folder (so each program is a first instance of its own) and a temporary folder.
 */
export function makeHome() {
  const root = mkdtempSync(join(tmpdir(), "quillo-e2e-"));
  const dirs = {
    root,
    data: join(root, "data"),
    cache: join(root, "cache"),
    config: join(root, "config"),
    runtime: join(root, "run"),
    tmp: join(root, "tmp"),
  };
  for (const dir of [dirs.data, dirs.cache, dirs.config, dirs.runtime, dirs.tmp]) mkdirSync(dir, { recursive: true });
  chmodSync(dirs.runtime, 0o700);
  homesMade.add(dirs);
  return dirs;
}

/** The environment of a program living in `home`: its own folders, the suite's sound server. */
export function programEnv(home, env = {}) {
  return {
    ...process.env,
    XDG_DATA_HOME: home.data,
    XDG_CACHE_HOME: home.cache,
    XDG_CONFIG_HOME: home.config,
    XDG_RUNTIME_DIR: home.runtime,
    TMPDIR: home.tmp,
    PULSE_SERVER: `unix:${process.env.XDG_RUNTIME_DIR}/pulse/native`,
    ...env,
  };
}

/** The processes living in `home`: the program and its web processes (they inherit its runtime folder). */
export function processesIn(home) {
  const marker = `\0XDG_RUNTIME_DIR=${home.runtime}\0`;
  return readdirSync("/proc")
    .filter((name) => /^\d+$/.test(name))
    .filter((pid) => {
      try {
        return `\0${readFileSync(`/proc/${pid}/environ`, "latin1")}`.includes(marker);
      } catch {
        return false; // gone meanwhile, or another user's
      }
    })
    .map(Number);
}

/**
 * Removes `home` once nothing runs in it any more: a program restarted outside the driver, and the web
 * processes of an ended one, go on writing their caches for a moment. What still runs after 10 s is killed.
 */
export async function removeHome(home) {
  const deadline = Date.now() + 10000;
  while (processesIn(home).length > 0 && Date.now() < deadline) await sleep(50);
  for (const pid of processesIn(home)) {
    try {
      process.kill(pid, "SIGKILL");
    } catch {
      // ended meanwhile
    }
  }
  rmSync(home.root, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  homesMade.delete(home);
}

/** Runs the program directly (a second launch, say); answers its exit code. */
export function launch(home, args, { env = {}, timeoutMs = 15000 } = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(binary, args, { env: programEnv(home, env), stdio: "ignore" });
    const timer = setTimeout(() => {
      child.kill("SIGKILL");
      reject(new Error(`${args.join(" ")}: still running after ${timeoutMs} ms`));
    }, timeoutMs);
    child.on("exit", (code) => {
      clearTimeout(timer);
      resolve(code);
    });
  });
}

/**
 * Starts the program under WebKitWebDriver. Answers { browser, driver, home, stop() }.
 * `env` adds to the program's environment (the driver hands its own environment down).
 * `program` runs another executable than the build (a copy that may be replaced, say);
 * `log()` answers what the program and the driver wrote to standard error so far.
 */
export async function startProgram({ home = makeHome(), env = {}, program = binary } = {}) {
  const session = await startWebDriver({ binary: program, args: ["--automation"], env: programEnv(home, env) });
  let stopping = null;
  const started = {
    ...session,
    home,
    env,
    // Once: the file's own clean-up may ask again after this module's.
    stop() {
      sessionsOpen.delete(started);
      stopping ??= session.stop();
      return stopping;
    },
  };
  sessionsOpen.add(started);
  return started;
}

/** Switches to the web view of the window `label` (window handles come in no fixed order). */
export async function switchToLabel(browser, label, timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    for (const handle of await browser.getWindowHandles()) {
      await browser.switchToWindow(handle);
      const found = await browser.execute(() => window.__QUILLO_INIT__?.label ?? null);
      if (found === label) return handle;
    }
    await sleep(100);
  }
  throw new Error(`no web view labelled ${label}`);
}

/** Waits until the current page has loaded its front end and rendered its view (each view loads lazily). */
export async function waitForPage(browser) {
  await browser.waitUntil(
    () =>
      browser.execute(
        () =>
          document.readyState === "complete" &&
          !!window.__quilloDispatch &&
          (document.getElementById("root")?.childElementCount ?? 0) > 0,
      ),
    { timeout: 10000, interval: 50 },
  );
}

/**
 * Calls a command from the current page exactly as the front end does (window.__quilloIpc).
 * Answers { ok, status, value } where value is the JSON answer, or { bytes: [...] } for raw bodies;
 * status is 200 for an answer and 400 for an error.
 */
export async function invoke(browser, command, args = {}, { raw = null, headers = {} } = {}) {
  return browser.executeAsync(
    (command, args, raw, headers, done) => {
      const body = raw ? new Uint8Array(raw) : JSON.stringify(args);
      window.__quilloIpc.invoke(command, body, headers).then(
        (value) =>
          done({ ok: true, status: 200, value: value instanceof Uint8Array ? { bytes: Array.from(value) } : value }),
        (error) => done({ ok: false, status: 400, value: error }),
      );
    },
    command,
    args,
    raw,
    headers,
  );
}

/** Records every native message the current page receives, in window.__seen. */
export async function recordNativeMessages(browser) {
  await browser.execute(() => {
    if (window.__seen) return;
    window.__seen = [];
    const original = window.__quilloDispatch;
    window.__quilloDispatch = (message) => {
      window.__seen.push(message);
      original?.(message);
    };
  });
}

export async function seenMessages(browser) {
  return browser.execute(() => window.__seen ?? []);
}
