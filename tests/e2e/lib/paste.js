// The other side of a paste: the CLIPBOARD as another client sees it (xclip), and a GTK window
// with one text field that receives the pastes (the test window built with the unit tests).
import { execFile, spawn } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { until } from "./wait.js";
import { encodePng } from "./webcore.js";

const windowBinary = process.env.QUILLO_PASTE_WINDOW;
if (!windowBinary) throw new Error("QUILLO_PASTE_WINDOW is not set: run the suite through tests/e2e/run.sh");

export { until };

function run(file, args, { input = null, timeoutMs = 10000 } = {}) {
  return new Promise((resolve) => {
    const child = execFile(
      file,
      args,
      { encoding: "buffer", maxBuffer: 64 * 1024 * 1024, timeout: timeoutMs },
      (error, stdout, stderr) => resolve({ code: error ? (error.code ?? -1) : 0, stdout, stderr }),
    );
    if (input !== null) child.stdin.end(input);
  });
}

// xclip processes that serve a copy; each ends by itself once another client takes the clipboard.
const owners = new Set();

/**
 * The clipboard as xclip reads it with `target`: a Buffer, or null when nobody owns the clipboard
 * or the owner refuses that target.
 */
export async function readClipboard(target = "UTF8_STRING") {
  const result = await run("xclip", ["-o", "-selection", "clipboard", "-t", target]);
  return result.code === 0 ? result.stdout : null;
}

export async function readClipboardText() {
  return (await readClipboard())?.toString("utf8") ?? null;
}

/** Copies `data` as another application would (xclip owns the clipboard) and waits until it does. */
export async function copyWithXclip(data, target = "UTF8_STRING") {
  const child = spawn("xclip", ["-i", "-verbose", "-selection", "clipboard", "-t", target], {
    stdio: ["pipe", "pipe", "pipe"],
  });
  owners.add(child);
  child.once("exit", () => owners.delete(child));
  // With -verbose, xclip says on stderr when it owns the clipboard and waits for requests.
  const lines = createInterface({ input: child.stderr });
  const ready = new Promise((resolve, reject) => {
    lines.on("line", (line) => line.startsWith("Waiting for selection requests") && resolve());
    child.once("exit", (code) => reject(new Error(`xclip ended with ${code} before owning the clipboard`)));
  });
  child.stdout.resume();
  child.stdin.end(Buffer.from(data));
  await ready;
}

/** Leaves the clipboard with no owner: a copy whose owner then goes away. */
export async function emptyClipboard() {
  await copyWithXclip("about to vanish");
  await releaseXclipOwners();
  await until(async () => (await readClipboard("TARGETS")) === null, "an empty clipboard");
}

/** Ends every xclip that still serves a copy. */
export async function releaseXclipOwners() {
  const ending = [...owners].map(
    (child) => new Promise((resolve) => (child.exitCode !== null ? resolve() : child.once("exit", resolve))),
  );
  for (const child of owners) child.kill("SIGTERM");
  await Promise.all(ending);
}

/** Puts the input focus on an X window, as a click into it would. */
export async function focusWindow(windowId) {
  const result = await run("xdotool", ["windowfocus", "--sync", String(windowId)]);
  if (result.code !== 0) throw new Error(`xdotool windowfocus: ${result.stderr}`);
}

/**
 * Starts the test window. It takes the focus once mapped and reports its field's text after every
 * change and each press of Return in the field (which then empties it). A one-line field keeps at
 * most 64 KiB; a `multiline` one (a text view, where Return starts a new line) takes any paste.
 */
export async function startPasteWindow({ multiline = false } = {}) {
  const child = spawn(windowBinary, multiline ? ["--multiline"] : [], {
    env: { ...process.env, NO_AT_BRIDGE: "1", GDK_BACKEND: "x11" },
    stdio: ["ignore", "pipe", "inherit"],
  });
  const state = { windowId: null, text: "", activations: 0, exited: false };
  // Who waits for an exact text, resolved with the moment its report arrived (performance.now()).
  const watchers = new Set();
  child.once("exit", () => (state.exited = true));
  createInterface({ input: child.stdout, crlfDelay: Infinity }).on("line", (line) => {
    if (line.startsWith("ready ")) state.windowId = Number(line.slice(6));
    else if (line.startsWith("text ")) {
      state.text = Buffer.from(line.slice(5), "hex").toString("utf8");
      const at = performance.now();
      for (const watcher of watchers) if (watcher.text === state.text) watcher.resolve(at);
    } else if (line === "activate") state.activations += 1;
  });
  await until(() => state.windowId !== null || state.exited, "the test window to take the focus");
  if (state.exited) throw new Error("the test window ended before it was ready");
  return {
    pid: child.pid,
    get windowId() {
      return state.windowId;
    },
    get text() {
      return state.text;
    },
    get activations() {
      return state.activations;
    },
    focus: () => focusWindow(state.windowId),
    /** Waits until the field holds exactly `expected`. */
    async waitForText(expected, timeoutMs = 10000) {
      await until(() => state.text === expected, `the field to hold ${JSON.stringify(expected.slice(0, 60))}`, timeoutMs);
    },
    /**
     * Resolves with the moment (performance.now()) the field reports holding exactly `expected`, which
     * must happen after the call; for timing, where polling would blur the figure.
     */
    whenText(expected) {
      return new Promise((resolve) => {
        const watcher = {
          text: expected,
          resolve: (at) => {
            watchers.delete(watcher);
            resolve(at);
          },
        };
        watchers.add(watcher);
      });
    },
    /** Waits until Return has been pressed in the field `count` times in all. */
    async waitForActivations(count, timeoutMs = 10000) {
      await until(() => state.activations >= count, `${count} presses of Return in the field`, timeoutMs);
    },
    async stop() {
      if (state.exited) return;
      const ended = new Promise((resolve) => child.once("exit", resolve));
      child.kill("SIGTERM");
      await ended;
    },
  };
}

/** A valid PNG of `width` × `height` noisy RGB pixels, stored uncompressed: about 3 bytes a pixel. */
export function makePng(width, height) {
  const rgb = Buffer.alloc(width * height * 3);
  let seed = 12345;
  for (let i = 0; i < rgb.length; ++i) {
    seed = (seed * 1103515245 + 12345) >>> 0;
    rgb[i] = seed >>> 24;
  }
  return encodePng(width, height, rgb, { level: 0 });
}

/**
 * Starts an xterm whose terminal takes every byte as it comes (raw, no echo, no literal-next) and
 * writes what it receives to a file. Answers { windowId, received(), focus(), stop() }.
 */
export async function startXterm() {
  const folder = mkdtempSync(join(tmpdir(), "quillo-xterm-"));
  const out = join(folder, "received");
  const title = `quillo-e2e-xterm-${process.pid}-${Date.now()}`;
  const child = spawn(
    "xterm",
    ["-title", title, "-geometry", "60x5+600+400", "-e", "sh", "-c", `stty raw -echo -iexten && exec cat > '${out}'`],
    { stdio: "ignore" },
  );
  const exited = new Promise((resolve) => child.once("exit", resolve));
  const found = await run("xdotool", ["search", "--sync", "--name", title], { timeoutMs: 10000 });
  if (found.code !== 0) throw new Error(`no xterm window: ${found.stderr}`);
  const windowId = Number(String(found.stdout).trim().split("\n")[0]);
  // The shell opens the file once the terminal is raw.
  await until(() => existsSync(out), "the xterm's shell");
  return {
    windowId,
    received: () => readFileSync(out, "utf8"),
    focus: () => focusWindow(windowId),
    async stop() {
      if (child.exitCode === null) child.kill("SIGTERM");
      await exited;
      rmSync(folder, { recursive: true, force: true });
    },
  };
}
