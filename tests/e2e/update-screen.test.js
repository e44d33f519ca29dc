// The update screen in the real program: the backend refuses this version, the loopback update feed offers a
// newer signed build, and the screen's button installs it: the program restarts as the new build.
import assert from "node:assert/strict";
import { readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { describe, it } from "node:test";
import { startBackend } from "./lib/backend.js";
import { seedAccount, serviceEnv } from "./lib/dictation.js";
import { makeHome, removeHome, startProgram, switchToLabel, waitForPage } from "./lib/program.js";
import { button, waitForScreen } from "./lib/screens.js";
import { copyProgram, endProgram, processImage, programPid, startUpdateServer, waitFor } from "./lib/update.js";

describe("update screen", () => {
  it("shows the downloaded version once the backend refuses this one, and installing restarts into it", async () => {
    const backend = await startBackend();
    const home = makeHome();
    const program = copyProgram(join(home.root, "app"));
    // The served build differs in its package-kind marker: the bytes tell the two builds apart.
    const release = copyProgram(join(home.root, "release"), { kind: "APP" });
    const server = await startUpdateServer(["--package", release]);
    let app;
    let pid;
    try {
      await backend.minVersion(1);
      await seedAccount(home, backend);
      app = await startProgram({ home, program, env: { ...serviceEnv(backend), ...server.env } });
      pid = programPid(app.driverPid, program);
      const before = processImage(pid);
      const browser = app.browser;
      await switchToLabel(browser, "main");
      await waitForPage(browser);

      await waitForScreen(browser, "update", 20000);
      assert.ok(await browser.execute(() => document.body.textContent.includes("This version no longer works with Quillo's server.")));
      const install = await button(browser, "Update to version 82.1.0", 30000);
      // The install restarts the program in place of answering: the driver may lose the page mid-click.
      await install.click().catch(() => {});

      const after = await waitFor(() => {
        const image = processImage(pid);
        return image && image.inode !== before.inode && image.args.length > 0 && image;
      }, "the restart");
      assert.equal(after.path, program);
      assert.deepEqual(after.args, before.args);
      assert.ok(readFileSync(program).equals(readFileSync(release)), "the program file is the served build");
      assert.equal(statSync(program).ino, after.inode);
    } finally {
      await app?.stop().catch(() => {});
      await endProgram(pid, program);
      server.stop();
      await backend.stop();
      await removeHome(home);
    }
  });
});
