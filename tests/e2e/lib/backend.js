// A private local backend for one test file: its own data folder, a free port, and the control
// endpoint's knobs as functions. Also a minimal WebSocket client of the backend's session protocol.
//
//   const backend = await startBackend();           // { port, url, wsUrl, data, clientKey, … }
//   await backend.seedHistory("history-300");        // a fixture of tests/fixtures, or a list
//   await backend.knobs({ finalText: "hello" });     // any knob; the helpers below set one each
//   await backend.stop();
import { execFile, spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import http from "node:http";
import net from "node:net";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import WebSocket from "ws";

const fixtures = fileURLToPath(new URL("../../fixtures/", import.meta.url));

/** The backend executable: QUILLO_BACKEND, else beside the program under test. */
export function backendBinary() {
  const binary =
    process.env.QUILLO_BACKEND ??
    (process.env.QUILLO_BINARY && join(dirname(process.env.QUILLO_BINARY), "backend", "quillo-backend"));
  if (!binary) throw new Error("QUILLO_BACKEND is not set: run the suite through tests/e2e/run.sh");
  return binary;
}

/** The build's service settings: { backendUrl, authUrl, clientKey }. */
export function buildSettings() {
  return JSON.parse(readFileSync(join(dirname(backendBinary()), "settings.json"), "utf8"));
}

/** A JSON fixture of tests/fixtures by name (without ".json"). */
export function fixture(name) {
  return JSON.parse(readFileSync(join(fixtures, `${name}.json`), "utf8"));
}

function launch(binary, args) {
  return new Promise((resolve, reject) => {
    const child = spawn(binary, args, { stdio: ["pipe", "pipe", "pipe"] });
    let stderr = "";
    let stdout = "";
    child.stderr.on("data", (chunk) => (stderr += chunk));
    child.stdout.on("data", (chunk) => {
      stdout += chunk;
      const match = stdout.match(/listening (\d+)/);
      if (match) resolve({ child, port: Number(match[1]), stderr: () => stderr });
    });
    child.on("exit", (code) => reject(new Error(`quillo-backend ended with ${code} before listening: ${stderr}`)));
    child.on("error", reject);
  });
}

/**
 * Starts a backend with the control endpoint on. Options: `port` (0 = a free one), `data` (a data
 * folder to use; by default a fresh one, removed by stop()), `recognizer` ("pocketsphinx" or "silent"),
 * `args` (more command-line arguments), `waitForSpeech` (false: answer while the recogniser still
 * loads; by default once it is ready, as after restart()).
 */
export async function startBackend({ port = 0, data, recognizer = "pocketsphinx", args = [], waitForSpeech = true } = {}) {
  const binary = backendBinary();
  const ownData = !data;
  const folder = data ?? mkdtempSync(join(tmpdir(), "quillo-backend-"));
  const argv = (p) => [
    "--port", String(p), "--data", folder, "--control", "--exit-with-stdin", "--recognizer", recognizer, ...args,
  ];
  let running = await launch(binary, argv(port));
  const url = () => `http://127.0.0.1:${running.port}`;

  async function request(method, path, body) {
    const response = await fetch(url() + path, {
      method,
      headers: body === undefined ? {} : { "content-type": "application/json" },
      body: body === undefined ? undefined : typeof body === "string" ? body : JSON.stringify(body),
    });
    const text = await response.text();
    if (!response.ok) throw new Error(`${method} ${path}: ${response.status} ${text}`);
    return text ? JSON.parse(text) : null;
  }
  const knobs = (values) => request("POST", "/control/knobs", values);

  /** Waits until the recogniser has loaded (the speech status is no longer loading). */
  async function speechLoaded(timeoutMs = 60000) {
    const deadline = Date.now() + timeoutMs;
    while ((await request("GET", "/health")).speech === "loading") {
      if (Date.now() > deadline) throw new Error("the backend's recogniser never loaded");
      await sleep(50);
    }
  }

  async function stopChild() {
    const { child } = running;
    // Ended already, by itself or by a signal (a test's SIGKILL leaves exitCode null).
    if (child.exitCode !== null || child.signalCode !== null) return;
    const exited = new Promise((resolve) => child.once("exit", resolve));
    child.stdin.end();
    const timer = setTimeout(() => child.kill("SIGKILL"), 5000);
    await exited;
    clearTimeout(timer);
  }

  const backend = {
    get port() { return running.port; },
    /** The running backend's process id. */
    get pid() { return running.child.pid; },
    get url() { return url(); },
    get wsUrl() { return `ws://127.0.0.1:${running.port}/v1/connect`; },
    data: folder,
    clientKey: buildSettings().clientKey,
    /** What the backend wrote on its standard error (its errors about bad input, say). */
    stderr: () => running.stderr(),
    request,
    /**
     * GET /health on a connection of its own (a kept-alive idle one is what a backend short of
     * descriptors sheds first); answers the status, or fails after `timeoutMs`.
     */
    health: (timeoutMs = 5000) =>
      new Promise((resolve, reject) => {
        const asked = http.get(`${url()}/health`, { agent: false, timeout: timeoutMs }, (response) => {
          response.resume();
          response.on("end", () => resolve(response.statusCode));
        });
        asked.on("timeout", () => asked.destroy(new Error(`/health did not answer within ${timeoutMs} ms`)));
        asked.on("error", reject);
      }),
    /** Sets knobs by name (see the README); answers all of them. */
    knobs,
    /** Cuts every live connection now, without a close handshake. */
    dropNow: () => request("POST", "/control/drop"),
    /** Cuts each connection after it received `n` more audio frames (null: never). */
    dropAfterFrames: (n) => knobs({ dropAfterFrames: n }),
    /** Stops reading live connections, so their pings go unanswered (true: read again). */
    answerPings: (on) => knobs({ answerPings: on }),
    delayFinals: (ms) => knobs({ finalDelayMs: ms }),
    suppressFinals: (count = 1) => knobs({ suppressFinals: count }),
    duplicateFinals: (on = true) => knobs({ duplicateFinals: on }),
    /** Every final carries this text (null: what was recognised). */
    fixFinalText: (text) => knobs({ finalText: text }),
    /** Holds the speech status at "asleep" or "loading" (null: as it really is); a retry wakes a held sleep into a load. */
    holdSpeech: (state) => knobs({ holdSpeech: state }),
    /** A hello with a lower protocol version is answered "outdated". */
    minVersion: (version) => knobs({ minVersion: version }),
    refuseNextToken: (count = 1) => knobs({ refuseTokens: count }),
    /** The next `times` refresh grants are answered with `status` (429, 503, …). */
    refreshAnswers: (status, times = 1) => knobs({ refreshStatus: status, refreshStatusTimes: times }),
    /** The lifetime, in seconds, of the access tokens issued from now on. */
    expiresIn: (seconds) => knobs({ expiresIn: seconds }),
    /** Sends a text frame as it stands to every live session. */
    sendRaw: (text) => request("POST", "/control/send", { raw: text }),
    /** Sends `closed` with the reason to every live session and closes them. */
    sendClosed: (reason) => request("POST", "/control/send", { closed: reason }),
    seedLibrary: (library) => request("POST", "/control/library", typeof library === "string" ? fixture(library) : library),
    seedHistory: (entries) =>
      request("POST", "/control/history", typeof entries === "string" ? fixture(entries) : { entries }),
    /**
     * The coaching engine's knobs; answers the library. `analysisWords` (rules.analysisWords),
     * `wordsUntilAnalysis`, `analyze` (true: an analysis now), `upgrades` (seedUpgrades), `estimate`
     * ({ firstRangeWords, settleWords, settleDays }), `points` ([{ day, words }] before the computed ones).
     */
    coach: (values) => request("POST", "/control/coach", values),
    /**
     * Upgrades by their words, completed from the word tables: [{ plain, better?, saved?, reviews?,
     * dueInDays? (negative: overdue), shownAgo? (seconds) }]; without `saved`, offered as suggestions.
     */
    seedUpgrades: (upgrades) => request("POST", "/control/coach", { upgrades }),
    /** Runs an analysis of the recent dictations now, as the `analyze` command does. */
    analyzeNow: () => request("POST", "/control/coach", { analyze: true }),
    /** The local account's library as a session receives it now (`timeZone`: the session's zone). */
    async library({ timeZone } = {}) {
      const session = await openSession(backend, { timeZone });
      try {
        return (await session.waitFor((event) => "library" in event)).library.library;
      } finally {
        session.close();
      }
    },
    /** A fresh token pair for the local account, as the token endpoint answers it. */
    token: () => request("POST", "/control/token"),
    /** Everything received, oldest first: open, hello, message, audio, ping, close, http, error, duplicate. */
    log: async (since = 0) => (await request("GET", `/control/log?since=${since}`)).entries,
    clearLog: () => request("DELETE", "/control/log"),
    /** Waits until the log holds an entry for which `test` is true; answers it. */
    async waitForLog(test, timeoutMs = 10000) {
      const deadline = Date.now() + timeoutMs;
      for (;;) {
        const found = (await backend.log()).find(test);
        if (found) return found;
        if (Date.now() > deadline) throw new Error("the backend never received what was expected");
        await sleep(50);
      }
    },
    /** Knobs back to their defaults and the log emptied. */
    reset: () => request("POST", "/control/reset"),
    /** Stops and starts again on the same port with the same data. */
    async restart() {
      const port = running.port;
      await stopChild();
      running = await launch(binary, argv(port));
      await speechLoaded();
    },
    speechLoaded,
    async stop() {
      await stopChild();
      if (ownData) rmSync(folder, { recursive: true, force: true });
    },
  };
  if (waitForSpeech) await speechLoaded();
  return backend;
}

/** A process's resident memory in MB, from /proc. */
export function residentMb(pid) {
  return Number(readFileSync(`/proc/${pid}/status`, "utf8").match(/VmRSS:\s+(\d+)/)[1]) / 1024;
}

/** The processor time a process has used, user and system, in seconds (Linux counts 100 ticks a second). */
export function cpuSeconds(pid) {
  const fields = readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ");
  return (Number(fields[11]) + Number(fields[12])) / 100;
}

/**
 * Lowers the soft limit on a process's open descriptors to `soft` (with prlimit); answers a function
 * that puts the old limit back.
 */
export async function lowerDescriptorLimit(pid, soft) {
  const run = promisify(execFile);
  const old = readFileSync(`/proc/${pid}/limits`, "utf8").match(/Max open files\s+(\d+)/)[1];
  await run("prlimit", [`--pid=${pid}`, `--nofile=${soft}:`]);
  return () => run("prlimit", [`--pid=${pid}`, `--nofile=${old}:`]);
}

/**
 * Opens `count` connections to the backend that each send one header line and then nothing; settles
 * once each has sent it or been closed by the backend. Answers a function that closes them all.
 */
export async function idleConnections(backend, count) {
  const sockets = [];
  await Promise.all(
    Array.from({ length: count }, () => {
      const socket = net.connect(backend.port, "127.0.0.1");
      sockets.push(socket);
      socket.on("error", () => {});
      return new Promise((resolve) => {
        socket.on("connect", () => socket.write("GET /health HTTP/1.1\r\n", resolve));
        socket.on("close", resolve);
      });
    }),
  );
  return () => sockets.forEach((socket) => socket.destroy());
}

/** 16 bytes of session id, a signed 64-bit little-endian offset, then 16-bit samples. */
export function audioFrame(session, offset, samples) {
  const bytes = Buffer.alloc(24 + samples.length * 2);
  Buffer.from(session.replace(/-/g, ""), "hex").copy(bytes, 0);
  bytes.writeBigInt64LE(BigInt(offset), 16);
  for (let i = 0; i < samples.length; i++) bytes.writeInt16LE(samples[i], 24 + 2 * i);
  return bytes;
}

/**
 * A session on the backend's WebSocket as the desktop client speaks it. `token` null sends none.
 * Answers { ws, events, send(message), sendAudio(session, offset, samples), waitFor(test), closed, close() }.
 */
export async function openSession(backend, { token, version = 0, timeZone = "UTC" } = {}) {
  const ws = new WebSocket(backend.wsUrl, { maxPayload: 64 * 1024 * 1024 });
  await new Promise((resolve, reject) => {
    ws.once("open", resolve);
    ws.once("error", reject);
  });
  const events = [];
  const waiters = new Set();
  const session = {
    ws,
    events,
    closed: null,
    send: (message) => ws.send(JSON.stringify(message)),
    sendAudio: (id, offset, samples) => ws.send(audioFrame(id, offset, samples)),
    /** Resolves with the first event (in order of arrival) for which `test` is true. */
    waitFor(test, timeoutMs = 15000) {
      const found = events.find(test);
      if (found) return Promise.resolve(found);
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => {
          waiters.delete(waiter);
          reject(new Error(`no such event among ${events.map((e) => Object.keys(e)[0]).join(", ")}`));
        }, timeoutMs);
        const waiter = {
          test,
          resolve: (event) => {
            clearTimeout(timer);
            resolve(event);
          },
        };
        waiters.add(waiter);
      });
    },
    close: () => ws.close(),
  };
  ws.on("message", (data, binary) => {
    if (binary) return;
    const event = JSON.parse(String(data));
    events.push(event);
    for (const waiter of [...waiters]) {
      if (waiter.test(event)) {
        waiters.delete(waiter);
        waiter.resolve(event);
      }
    }
  });
  session.ended = new Promise((resolve) =>
    ws.on("close", (code, reason) => {
      session.closed = { code, reason: String(reason) };
      resolve(session.closed);
    }),
  );
  const hello = { version, timeZone, device: crypto.randomUUID(), launch: crypto.randomUUID(), platform: "linux" };
  if (token !== null) hello.token = token ?? (await backend.token()).access_token;
  ws.send(JSON.stringify(hello));
  return session;
}

/**
 * One dictation on an open session as the recorder streams it: 800 samples every 50 ms, then `finish`.
 * `onSent(samples, at)` hears each frame go, with the samples sent so far. Answers the milliseconds from
 * the finish to its final.
 */
export async function dictateInRealTime(session, samples, { onSent } = {}) {
  const id = crypto.randomUUID();
  session.send(messages.start(id));
  const begun = performance.now();
  for (let offset = 0, frame = 0; offset < samples.length; offset += 800, frame++) {
    const due = begun + frame * 50;
    if (due > performance.now()) await sleep(due - performance.now());
    const chunk = samples.subarray(offset, offset + 800);
    session.sendAudio(id, offset, chunk);
    onSent?.(offset + chunk.length, performance.now());
  }
  const finishedAt = performance.now();
  session.send(messages.finish(id, samples.length));
  await session.waitFor((e) => "final" in e && e.final.session === id, 60000);
  return performance.now() - finishedAt;
}

/** A one-entry history page asked and answered on an open session: everything sent before it was handled. */
export async function historyRoundTrip(session) {
  const pages = () => session.events.filter((e) => "page" in e).length;
  const before = pages();
  session.send(messages.history({ latest: {} }, { limit: 1 }));
  await session.waitFor(() => pages() > before);
}

/** Milliseconds `work` took. */
export async function timed(work) {
  const begun = performance.now();
  await work();
  return performance.now() - begun;
}

/** Message builders for the session protocol. */
export const messages = {
  start: (session, app) => ({ start: { _0: { session, app, debug: false, formatModel: "q7" } } }),
  finish: (session, samples) => ({ session: { id: session, message: { finish: { samples } } } }),
  cancel: (session) => ({ session: { id: session, message: { cancel: {} } } }),
  command: (id, command) => ({ command: { _0: command, id } }),
  history: (page, { search = "", limit } = {}) => ({ history: { _0: { search, page, limit } } }),
};
