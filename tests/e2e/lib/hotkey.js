// The hot key from outside: keys and buttons pressed with xdotool (through XTest, as a user's
// would arrive; never with --window, which sends events straight to a window past every grab),
// a focused window that logs what reaches it, and the "hotkey" events a page receives.
import { execFile, spawn } from "node:child_process";
import { createInterface } from "node:readline";
import { promisify } from "node:util";
import { invoke, recordNativeMessages } from "./program.js";
import { until } from "./wait.js";

const run = promisify(execFile);

/**
 * X keycodes for xdotool where a key name is not enough: for some modifier names (Control_R)
 * xdotool also presses the key that carries the modifier first (Control_L).
 */
export const keycode = { rightControl: "105" };

/** Runs xdotool with the given arguments and waits for it. */
export async function xdotool(...args) {
  await run("xdotool", args.map(String));
}

/**
 * Starts the key-log window (tests/helpers/keylog) at the given place and waits until it has the focus.
 * Answers { id, geometry, lines, mark(), since(), waitFor(), focus(), pointAt(), settle(), stop() }.
 */
export async function startKeyLog({ x = 40, y = 40, width = 320, height = 160 } = {}) {
  const binary = process.env.QUILLO_KEYLOG;
  if (!binary) throw new Error("QUILLO_KEYLOG is not set: run the suite through tests/e2e/run.sh");
  const child = spawn(binary, [x, y, width, height].map(String), { stdio: ["ignore", "pipe", "inherit"] });
  const lines = [];
  createInterface({ input: child.stdout }).on("line", (line) => lines.push(line));
  const exited = new Promise((resolve) => child.once("exit", resolve));
  const ready = await until(() => lines.find((l) => l.startsWith("ready ")), "the key-log window", 10000);
  const log = {
    id: ready.split(" ")[1],
    geometry: { x, y, width, height },
    lines,
    /** A position in the log; `since` and `waitFor` look only at what came after it. */
    mark: () => lines.length,
    since: (mark) => lines.slice(mark),
    /** Waits for `line` after `mark`; answers the lines from `mark` up to and including it. */
    async waitFor(line, mark, timeoutMs = 5000) {
      return until(
        () => {
          const at = lines.indexOf(line, mark);
          return at >= 0 && lines.slice(mark, at + 1);
        },
        `"${line}" in the key log`,
        timeoutMs,
      );
    },
    /** Gives the window the input focus (the program's own windows may have taken it). */
    async focus() {
      await xdotool("windowfocus", "--sync", log.id);
    },
    /** Moves the pointer over the window, so that its buttons go there. */
    async pointAt() {
      const [px, py] = [x + width / 2, y + height / 2];
      const { stdout } = await run("xdotool", ["getmouselocation", "--shell"]);
      const at = Object.fromEntries(stdout.trim().split("\n").map((l) => l.split("=")));
      // --sync waits for a motion, and there is none when the pointer is there already.
      if (Number(at.X) !== px || Number(at.Y) !== py) await xdotool("mousemove", "--sync", px, py);
    },
    /**
     * Presses and releases a key nobody grabs and waits until the window has it: X delivers in
     * order, so whatever was pressed before has reached the window by then, or never will.
     * Answers the lines from `mark` up to the sentinel's release.
     */
    async settle(mark, key = "z") {
      await xdotool("key", key);
      return log.waitFor(`key release ${key}`, mark);
    },
    async stop() {
      child.kill("SIGTERM");
      await exited;
    },
  };
  return log;
}

/**
 * Starts listening for "hotkey" in the current page and starts the hot key. The page's own controller
 * no longer gets the events: it would answer them with commands of its own (an Escape cancels and
 * turns the dictation keys off, a capture sets a new shortcut) that race the case's commands.
 */
export async function listenForHotkey(browser) {
  await recordNativeMessages(browser);
  await browser.execute(() => {
    const deliver = window.__quilloDispatch;
    window.__quilloDispatch = (message) => {
      if (message.kind === "event" && message.event === "hotkey") window.__seen.push(message);
      else deliver(message);
    };
  });
  const listening = await invoke(browser, "plugin:event|listen", { event: "hotkey" });
  if (!listening.ok) throw new Error(`listen: ${JSON.stringify(listening.value)}`);
  const started = await invoke(browser, "hotkey_start");
  if (started.value !== true) throw new Error(`hotkey_start: ${JSON.stringify(started)}`);
}

/**
 * Every "hotkey" payload the current page has received so far, in arrival order. They cross over
 * as JSON text written in the page, since the driver's own transport does not keep member order.
 */
export async function hotkeyEvents(browser) {
  const texts = await browser.execute(() =>
    (window.__seen ?? []).filter((m) => m.kind === "event" && m.event === "hotkey").map((m) => JSON.stringify(m.payload)),
  );
  return texts.map((text) => JSON.parse(text));
}

/** Waits until the page has received `count` "hotkey" events after the first `from`; answers them. */
export async function waitForHotkeys(browser, from, count, timeoutMs = 5000) {
  let events = [];
  try {
    await browser.waitUntil(
      async () => {
        events = (await hotkeyEvents(browser)).slice(from);
        return events.length >= count;
      },
      { timeout: timeoutMs, interval: 20 },
    );
  } catch {
    throw new Error(`expected ${count} hotkey events, got ${JSON.stringify(events)}`);
  }
  return events;
}

/** Calls a hot-key command and insists that it succeeds. */
export async function hotkeyCommand(browser, command, args = {}) {
  const answer = await invoke(browser, command, args);
  if (!answer.ok) throw new Error(`${command}: ${JSON.stringify(answer.value)}`);
  return answer.value;
}
