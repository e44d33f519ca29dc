// The program as the desktop's handler of its URL scheme: the entry it writes in the user's
// applications folder, and a link opened with the real xdg-open, in its generic mode (no desktop
// environment), reaching the running program.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { promisify } from "node:util";
import { describe, it } from "node:test";
import {
  binary,
  invoke,
  makeHome,
  programEnv,
  recordNativeMessages,
  removeHome,
  seenMessages,
  startProgram,
  switchToLabel,
  waitForPage,
} from "./lib/program.js";
import { waitFor } from "./lib/update.js";

const run = promisify(execFile);
const entryName = "ai.nestwick.quillo.desktop";

// xdg-mime, first on the program's PATH: logs each call, then runs the real one.
function loggingXdgMime(home) {
  const bin = join(home.root, "bin");
  mkdirSync(bin, { recursive: true });
  const log = join(home.root, "xdg-mime.log");
  writeFileSync(join(bin, "xdg-mime"), `#!/bin/sh\necho "$*" >> '${log}'\nexec /usr/bin/xdg-mime "$@"\n`);
  chmodSync(join(bin, "xdg-mime"), 0o755);
  const calls = () => (existsSync(log) ? readFileSync(log, "utf8").split("\n").filter(Boolean) : []);
  return { env: { PATH: `${bin}:${process.env.PATH}` }, calls };
}

// The environment of a session with no desktop environment: xdg-open's generic mode.
function genericDesktop(home) {
  const env = programEnv(home);
  const desktopVariables = ["XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID", "DE"];
  for (const name of [...desktopVariables, "BROWSER", "DBUS_SESSION_BUS_ADDRESS"]) delete env[name];
  return env;
}

describe("desktop entry", () => {
  it("registers the scheme once per change, and xdg-open hands a link to the running program", async () => {
    const home = makeHome();
    const xdgMime = loggingXdgMime(home);
    const applications = join(home.data, "applications");
    const mimeapps = join(home.config, "mimeapps.list");
    let program;
    try {
      program = await startProgram({ home, env: xdgMime.env });
      const handler = `x-scheme-handler/quillo=${entryName}`;
      await waitFor(() => existsSync(mimeapps) && readFileSync(mimeapps, "utf8").includes(handler), "the default handler");
      assert.deepEqual(readdirSync(applications), [entryName], "one entry, named once");
      const entry = readFileSync(join(applications, entryName), "utf8");
      const exec = entry.split("\n").find((line) => line.startsWith("Exec="));
      assert.equal(exec, `Exec=${binary} %u`, "a path without spaces goes unquoted");
      assert.equal(xdgMime.calls().length, 1);

      const browser = program.browser;
      await switchToLabel(browser, "main");
      await waitForPage(browser);
      await recordNativeMessages(browser);
      assert.equal((await invoke(browser, "plugin:event|listen", { event: "deep-link" })).ok, true);
      const url = "quillo://auth-callback?code=x";
      await run("/usr/bin/xdg-open", [url], { env: genericDesktop(home), timeout: 15000 });
      await browser.waitUntil(async () => (await seenMessages(browser)).some((m) => m.event === "deep-link"), {
        timeout: 10000,
        timeoutMsg: "no deep link reached the program",
      });
      const links = (await seenMessages(browser)).filter((m) => m.event === "deep-link").map((m) => m.payload);
      assert.deepEqual(links, [[url]]);
      await program.stop();
      program = null;

      // The same entry at the next start: xdg-mime is not run again.
      program = await startProgram({ home, env: xdgMime.env });
      await switchToLabel(program.browser, "main");
      await waitForPage(program.browser);
      await sleep(1500);
      assert.equal(xdgMime.calls().length, 1, xdgMime.calls().join("\n"));
    } finally {
      await program?.stop();
      await removeHome(home);
    }
  });
});
