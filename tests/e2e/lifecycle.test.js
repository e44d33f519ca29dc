// The main window's life, second launches and deep links, links, recordings and the account file.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { createConnection } from "node:net";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { after, before, describe, it } from "node:test";
import {
  binary,
  invoke,
  launch,
  makeHome,
  processesIn,
  programEnv,
  recordNativeMessages,
  removeHome,
  seenMessages,
  startProgram,
  switchToLabel,
  waitForPage,
} from "./lib/program.js";
import { windowInfo } from "./lib/overlay.js";
import { chooseOpenOrQuit, mapState, windows } from "./lib/tray.js";

const xclose = process.env.QUILLO_XCLOSE;
const identifier = "ai.nestwick.quillo.desktop";

/** A client of the program's single-instance socket that connects, sends `bytes` and then sits there. */
function idleClient(home, bytes = Buffer.alloc(0)) {
  return new Promise((resolve, reject) => {
    const socket = createConnection(join(home.runtime, `${identifier}.sock`), () => {
      socket.write(bytes);
      resolve(socket);
    });
    socket.on("error", reject);
  });
}

/** Runs the program as a second launch with `args`; answers its exit code and standard error. */
function launchWithOutput(home, args, env) {
  return new Promise((resolve, reject) => {
    const child = spawn(binary, args, { env: programEnv(home, env), stdio: ["ignore", "ignore", "pipe"] });
    let stderr = "";
    child.stderr.on("data", (chunk) => (stderr += chunk));
    const timer = setTimeout(() => {
      child.kill("SIGKILL");
      reject(new Error("the second launch still runs after 15 s"));
    }, 15000);
    child.on("exit", (code) => {
      clearTimeout(timer);
      resolve({ code, stderr });
    });
  });
}

// A stand-in for xdg-open, first on PATH: it records its arguments, one per line.
function stubOpener(home) {
  const bin = join(home.root, "bin");
  mkdirSync(bin, { recursive: true });
  const log = join(home.root, "opened.log");
  writeFileSync(join(bin, "xdg-open"), `#!/bin/sh\nfor a in "$@"; do printf '%s\\n' "$a" >> '${log}'; done\n`);
  chmodSync(join(bin, "xdg-open"), 0o755);
  return { env: { PATH: `${bin}:${process.env.PATH}` }, log };
}

const opened = (log) => (existsSync(log) ? readFileSync(log, "utf8").split("\n").filter(Boolean) : []);

async function until(predicate, what, timeoutMs = 8000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    const value = await predicate();
    if (value) return value;
    await sleep(50);
  }
  throw new Error(`timed out waiting for ${what}`);
}

describe("main window, second launches, links and recordings", () => {
  let program;
  let browser;
  let opener;
  before(async () => {
    const home = makeHome();
    opener = stubOpener(home);
    program = await startProgram({ home, env: opener.env });
    browser = program.browser;
    await switchToLabel(browser, "main");
    await waitForPage(browser);
    await browser.execute(() => {
      window.__seen = [];
      const original = window.__quilloDispatch;
      window.__quilloDispatch = (message) => {
        window.__seen.push({ ...message, visibility: document.visibilityState });
        original?.(message);
      };
    });
    assert.equal((await invoke(browser, "plugin:event|listen", { event: "deep-link" })).ok, true);
  });
  after(async () => program?.stop());

  const hideMain = async () => {
    assert.equal((await invoke(browser, "plugin:window|hide")).ok, true);
    assert.equal((await invoke(browser, "plugin:window|is_visible")).value, false);
    await browser.execute(() => (window.__seen.length = 0));
  };

  it("forwards a second launch's deep link to main, then shows main", async () => {
    await hideMain();
    const url = "quillo://auth-callback?code=abc";
    assert.equal(await launch(program.home, [url], { env: opener.env }), 0);
    await browser.waitUntil(async () => (await seenMessages(browser)).length > 0, { timeout: 8000 });
    const seen = await seenMessages(browser);
    assert.deepEqual(seen.map((m) => [m.event, m.payload]), [["deep-link", [url]]]);
    assert.equal(seen[0].visibility, "hidden", "the link arrives before main is shown");
    await browser.waitUntil(async () => (await invoke(browser, "plugin:window|is_visible")).value === true);
  });

  it("hands a second launch over while other clients of its socket sit silent", async () => {
    await hideMain();
    // One silent client, one that sent half a length and stopped: each used to hold the socket for 10 s.
    const idle = [await idleClient(program.home), await idleClient(program.home, Buffer.from([2, 0]))];
    try {
      const url = "quillo://auth-callback?code=past-idle";
      assert.equal(await launch(program.home, [url], { env: opener.env }), 0);
      await browser.waitUntil(async () => (await seenMessages(browser)).length > 0, { timeout: 8000 });
      assert.deepEqual((await seenMessages(browser)).map((m) => [m.event, m.payload]), [["deep-link", [url]]]);
    } finally {
      for (const socket of idle) socket.destroy();
    }
  });

  it("refuses a second launch of more than 1 MiB of arguments with a message, and goes on", async () => {
    await hideMain();
    // Each argument under the kernel's 128 KiB per-argument limit, 1.2 MB in all.
    const args = Array.from({ length: 10 }, (_, i) => `quillo://open?${i}=${"x".repeat(120000)}`);
    const { code, stderr } = await launchWithOutput(program.home, args, opener.env);
    assert.notEqual(code, 0);
    assert.match(stderr, /arguments are too long to hand to the running instance \(at most 1 MiB\)/);
    assert.deepEqual(await seenMessages(browser), []);
    // The running program still serves the next launch.
    assert.equal(await launch(program.home, [], { env: opener.env }), 0);
    await browser.waitUntil(async () => (await invoke(browser, "plugin:window|is_visible")).value === true, { timeout: 8000 });
  });

  it("only shows main for a web link or a text that is no URL", async () => {
    for (const arg of ["https://example.com/x", "not a url"]) {
      await hideMain();
      assert.equal(await launch(program.home, [arg], { env: opener.env }), 0);
      await browser.waitUntil(async () => (await invoke(browser, "plugin:window|is_visible")).value === true, {
        timeout: 8000,
      });
      assert.deepEqual(await seenMessages(browser), [], arg);
    }
  });

  it("hides main when it is closed; show_main brings it back", async () => {
    const main = windows().find((w) => w.name === "Quillo" && w.w === 1060);
    assert.ok(main, "main window");
    execFileSync(xclose, [main.id]);
    await browser.waitUntil(async () => (await invoke(browser, "plugin:window|is_visible")).value === false, {
      timeout: 5000,
    });
    // Still running: the page answers, and the overlay is still there.
    assert.equal((await invoke(browser, "hotkey_sent")).ok, true);
    assert.equal((await invoke(browser, "show_main")).value, null);
    await browser.waitUntil(async () => (await invoke(browser, "plugin:window|is_visible")).value === true);
  });

  it("opens web and mail links with the desktop's opener, one argument each", async () => {
    const url = "https://example.com/a b?q=\"x\"&y='z'";
    assert.deepEqual((await invoke(browser, "open_url", { url })).value, null);
    assert.deepEqual((await invoke(browser, "open_url", { url: "mailto:" })).value, null);
    for (const bad of ["ftp://x", "HTTPS://x", "https://a.example/\u0000https://b.example", "https://x/\n"]) {
      const answer = await invoke(browser, "open_url", { url: bad });
      assert.deepEqual([answer.ok, answer.value], [false, "only web pages and emails open"]);
    }
    await until(() => opened(opener.log).length >= 2, "the opener");
    assert.deepEqual(opened(opener.log), [url, "mailto:"]);
  });

  it("never leaves its own pages: a foreign address opens in the browser instead", async () => {
    const own = await browser.getUrl();
    const before = opened(opener.log).length;
    const foreign = "http://foreign.example/page?x=1";
    await browser.execute((address) => {
      location.href = address;
    }, foreign);
    await until(() => opened(opener.log).length > before, "the opener");
    // A link clicked to open in a new window goes the same way; an address that is no web link
    // opens nowhere.
    await browser.execute(() => {
      const link = Object.assign(document.createElement("a"), { id: "foreign-link", href: "https://example.com/new", target: "_blank", textContent: "new" });
      link.style.cssText = "position: fixed; left: 0; top: 0; z-index: 99999; padding: 20px; background: white";
      document.body.append(link);
    });
    await (await browser.$("#foreign-link")).click();
    for (const address of ["file:///etc/passwd", "about:blank", "data:text/html,<p>x"]) {
      await browser.execute((to) => {
        document.getElementById("foreign-link")?.remove();
        location.href = to;
      }, address);
    }
    await until(() => opened(opener.log).length > before + 1, "the opener again");
    await sleep(300);
    assert.deepEqual(opened(opener.log).slice(before), [foreign, "https://example.com/new"]);
    assert.equal(await browser.getUrl(), own);
    assert.equal((await invoke(browser, "hotkey_sent")).ok, true, "the page is still the program's");
  });

  it("writes a recording and shows it in the file manager", async () => {
    const uid = process.getuid();
    const folder = join(program.home.tmp, `quillo-${uid}`);
    const before = opened(opener.log).length;
    const id = "0f8fad5b-d9cb-469f-a165-70867728950e";
    const answer = await invoke(browser, "reveal_recording", {}, { raw: [82, 73, 70, 70, 0, 255], headers: { id } });
    assert.deepEqual([answer.ok, answer.value], [true, null]);
    assert.deepEqual([...readFileSync(join(folder, `${id}.wav`))], [82, 73, 70, 70, 0, 255]);
    assert.equal(statSync(folder).mode & 0o777, 0o700);
    await until(() => opened(opener.log).length > before, "the file manager");
    assert.equal(opened(opener.log).at(-1), folder);  // no file manager on a bus here: its folder

    const empty = await invoke(browser, "reveal_recording", {}, { raw: [], headers: { id: "abc" } });
    assert.equal(empty.ok, true);
    assert.equal(readFileSync(join(folder, "abc.wav")).length, 0);

    for (const bad of ["a/b", "a.b", "a b", ""]) {
      const refused = await invoke(browser, "reveal_recording", {}, { raw: [1], headers: { id: bad } });
      assert.deepEqual([refused.ok, refused.value], [false, "no id"], bad);
    }
    const json = await invoke(browser, "reveal_recording", { bytes: [1] }, { headers: { id: "abc" } });
    assert.deepEqual([json.ok, json.value], [false, "no recording"]);
  });

  it("answers the fixed commands", async () => {
    assert.equal((await invoke(browser, "launch_at_login")).value, false);
    assert.equal((await invoke(browser, "account_claim_scheme")).value, null);
    assert.equal((await invoke(browser, "permissions_request_microphone")).value, null);
    assert.equal((await invoke(browser, "permissions_request_accessibility")).value, null);
  });
});

describe("main window under a window manager", () => {
  let placer;
  let program;
  before(async () => {
    // A manager that places every window that does not ask for a place of its own.
    placer = spawn(process.env.QUILLO_XPLACER, [], { stdio: ["ignore", "pipe", "inherit"] });
    await new Promise((resolve, reject) => {
      placer.stdout.once("data", resolve);
      placer.once("exit", (code) => reject(new Error(`the window manager ended with ${code}`)));
    });
    program = await startProgram();
    await switchToLabel(program.browser, "main");
    await waitForPage(program.browser);
  });
  after(async () => {
    await program?.stop();
    placer?.kill("SIGTERM");
  });

  it("keeps the main window's place and size when it is closed and shown again", async () => {
    const { browser } = program;
    const main = await until(() => windows().find((w) => w.name === "Quillo" && w.w >= 860), "main");
    execFileSync("xdotool", ["windowsize", main.id, "900", "600", "windowmove", main.id, "270", "160"]);
    const placed = () => {
      const { x, y, width, height } = windowInfo(main.id);
      return { x, y, width, height };
    };
    await until(() => JSON.stringify(placed()) === JSON.stringify({ x: 270, y: 160, width: 900, height: 600 }), "the window moved and sized");
    const visible = async (shown) => (await invoke(browser, "plugin:window|is_visible")).value === shown;
    for (const showAgain of [() => invoke(browser, "show_main"), () => launch(program.home, [])]) {
      execFileSync(xclose, [main.id]);
      await browser.waitUntil(() => visible(false), { timeout: 5000 });
      await showAgain();
      await browser.waitUntil(() => visible(true), { timeout: 8000 });
      await until(() => windowInfo(main.id).mapped, "the window mapped again");
      await sleep(300); // the manager's placement, had there been one, would be done by now
      assert.deepEqual(placed(), { x: 270, y: 160, width: 900, height: 600 });
    }
  });
});

describe("account file", () => {
  it("round-trips across a restart, privately, and is deleted by null", async () => {
    const home = makeHome();
    const file = join(home.data, "ai.nestwick.quillo.desktop", "account.json");
    let program = await startProgram({ home });
    try {
      await switchToLabel(program.browser, "main");
      assert.equal((await invoke(program.browser, "account_load")).value, null);
      assert.equal((await invoke(program.browser, "account_save", { json: '{"token":"t"}' })).ok, true);
      assert.equal(statSync(file).mode & 0o777, 0o600);
      assert.equal(statSync(join(home.data, "ai.nestwick.quillo.desktop")).mode & 0o777, 0o700);
    } finally {
      await program.stop();
    }
    program = await startProgram({ home });
    try {
      await switchToLabel(program.browser, "main");
      assert.equal((await invoke(program.browser, "account_load")).value, '{"token":"t"}');
      assert.equal((await invoke(program.browser, "account_save", { json: null })).value, null);
      assert.equal(existsSync(file), false);
      assert.equal((await invoke(program.browser, "account_load")).value, null);
    } finally {
      await program.stop();
    }
  });

  it("answers null, at once, for a folder or a FIFO in the file's place", async () => {
    const home = makeHome();
    const file = join(home.data, identifier, "account.json");
    const program = await startProgram({ home });
    try {
      await switchToLabel(program.browser, "main");
      mkdirSync(file, { recursive: true });
      assert.deepEqual(await invoke(program.browser, "account_load"), { ok: true, status: 200, value: null });
      rmSync(file, { recursive: true });
      execFileSync("mkfifo", [file]);  // nobody writes to it: opening it for reading would wait for ever
      assert.deepEqual(await invoke(program.browser, "account_load"), { ok: true, status: 200, value: null });
      // The window still answers.
      assert.equal((await invoke(program.browser, "plugin:window|is_visible")).ok, true);
    } finally {
      await program.stop();
    }
  });
});

describe("notification-area icon", () => {
  it("opens main and quits with exit code 0", async () => {
    const home = makeHome();
    const tray = spawn("trayer", ["--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24"], {
      env: programEnv(home),
      stdio: "ignore",
    });
    const quillo = spawn(binary, [], { env: programEnv(home), stdio: "ignore" });
    const exited = new Promise((resolve) => quillo.on("exit", (code) => resolve(code)));
    try {
      const main = await until(() => windows().find((w) => w.name === "Quillo" && w.w === 1060), "main");
      await until(() => mapState(main.id) === "IsViewable", "main shown");
      execFileSync(xclose, [main.id]);
      await until(() => mapState(main.id) === "IsUnMapped", "main hidden");

      await chooseOpenOrQuit("open");
      await until(() => mapState(main.id) === "IsViewable", "main shown by the tray");
      await chooseOpenOrQuit("quit");
      const code = await Promise.race([exited, sleep(8000).then(() => "still running")]);
      assert.equal(code, 0);
    } finally {
      quillo.kill("SIGKILL");
      tray.kill("SIGTERM");
    }
  });
});

describe("quitting", () => {
  /** The program started on its own, its main window on screen; `ended` settles with how it exited. */
  async function startAlone() {
    const home = makeHome();
    const child = spawn(binary, [], { env: programEnv(home), stdio: "ignore" });
    const ended = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal, at: Date.now() })));
    const main = await until(() => windows().find((w) => w.name === "Quillo" && w.w === 1060), "main");
    await until(() => mapState(main.id) === "IsViewable", "main shown");
    return { home, child, ended, main };
  }
  const within = (ended, ms) => Promise.race([ended, sleep(ms).then(() => null)]);

  it("quits with exit code 0 on Ctrl+Q in the main window, as the menu's label says", async () => {
    const p = await startAlone();
    try {
      // No window manager gives the focus: the test does.
      execFileSync("xdotool", ["windowfocus", "--sync", p.main.id]);
      execFileSync("xdotool", ["key", "ctrl+q"]);
      const end = await within(p.ended, 8000);
      assert.deepEqual(end && { code: end.code, signal: end.signal }, { code: 0, signal: null });
    } finally {
      p.child.kill("SIGKILL");
      await removeHome(p.home);
    }
  });

  for (const signal of ["SIGTERM", "SIGINT"]) {
    it(`ends cleanly and at once on ${signal}, its web processes with it`, async () => {
      const p = await startAlone();
      try {
        await sleep(1000); // settled: pages loaded, the tray and the overlay built
        const sent = Date.now();
        p.child.kill(signal);
        const end = await within(p.ended, 8000);
        assert.deepEqual(end && { code: end.code, signal: end.signal }, { code: 0, signal: null });
        // A generous margin for a loaded machine; the speed itself is measured by the shell bench.
        assert.ok(end.at - sent < 1000, `ended ${end.at - sent} ms after ${signal}`);
        await until(() => processesIn(p.home).length === 0, "the web processes ended", 5000);
      } finally {
        p.child.kill("SIGKILL");
        await removeHome(p.home);
      }
    });
  }
});
