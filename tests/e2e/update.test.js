// The self-update in the real program against the loopback feed (tests/servers/update-server.mjs),
// which signs what it serves with the test key the build trusts.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { chmodSync, readFileSync, readdirSync, statSync } from "node:fs";
import { basename, join } from "node:path";
import { describe, it } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { binary, invoke, makeHome, programBinary, removeHome, startProgram, switchToLabel, waitForPage } from "./lib/program.js";
import {
  checkUntilFeedAsked,
  copyProgram,
  endProgram,
  feedPath,
  feedRequests,
  listenForUpdates,
  processImage,
  programPid,
  sendUpdateInstall,
  startUpdateServer,
  updateState,
  updatesSeen,
  userAgent,
  waitFor,
} from "./lib/update.js";

const feedRequest = { path: feedPath, accept: "application/json", userAgent };
const packageRequest = (path) => ({ path, accept: "application/octet-stream", userAgent });

async function mainPage(browser) {
  await switchToLabel(browser, "main");
  await waitForPage(browser);
  await listenForUpdates(browser);
}

describe("self-update", () => {
  it("checks at start, announces a newer signed build, and installing restarts the program as it", async () => {
    const home = makeHome();
    const program = copyProgram(join(home.root, "app"));
    // The served build differs in its package-kind marker, so once running it asks for its own
    // kind's package: the feed sees the new build at work.
    const release = copyProgram(join(home.root, "release"), { kind: "APP" });
    const server = await startUpdateServer([
      "--package", release,
      "--gate", "closed",
      "--extra-platform", "linux-x86_64-appimage",
    ]);
    let app;
    let pid;
    try {
      app = await startProgram({ home, env: server.env, program });
      pid = programPid(app.driverPid, program);
      assert.ok(pid, "the program's process");
      const before = processImage(pid);
      assert.equal(before.inode, statSync(program).ino);

      // The update thread asks the feed at start; the server holds the answer until the page listens.
      await waitFor(async () => (await feedRequests(server)).length >= 1, "the check at start");
      const browser = app.browser;
      await mainPage(browser);
      // While that check runs, the state query starts no second one.
      for (let i = 0; i < 3; i++) assert.equal(await updateState(browser), '{"canInstall":true,"ready":null}');
      await server.open();

      await waitFor(async () => (await updatesSeen(browser)).length > 0, "update-ready");
      assert.deepEqual(await updatesSeen(browser), ["82.1.0"]);
      await waitFor(() => browser.execute(() => document.querySelector('[data-update="82.1.0"]') !== null), "the page showing it");
      assert.equal(await updateState(browser), '{"canInstall":true,"ready":"82.1.0"}');
      assert.deepEqual(await server.requests(), [feedRequest, packageRequest("/pkg")]);
      assert.doesNotMatch(app.log(), /update failed/);

      await sendUpdateInstall(browser);
      // The same process now runs the new file, with the same arguments.
      const after = await waitFor(() => {
        const image = processImage(pid);
        // Mid-exec the new image may show before its arguments do.
        return image && image.inode !== before.inode && image.args.length > 0 && image;
      }, "the restart");
      assert.equal(after.path, program);
      assert.equal(after.inode, statSync(program).ino);
      assert.deepEqual(after.args, before.args);
      assert.ok(readFileSync(program).equals(readFileSync(release)), "the program file is the served build");
      // The new build checks at start too, and picks the package of its own kind.
      await waitFor(async () => (await server.requests()).some((r) => r.path === "/pkg/linux-x86_64-appimage"), "the new build's check");
      assert.equal(processImage(pid)?.inode, after.inode, "the new build still runs");
      assert.doesNotMatch(app.log(), /update failed/);
    } finally {
      await app?.stop().catch(() => {});
      await endProgram(pid, program);
      server.stop();
      await removeHome(home);
    }
  });

  it("offers nothing for 204, an older or the same version, a too deep feed or a bad signature; the next check still runs", async () => {
    const server = await startUpdateServer(["--feed", "204"]);
    let app;
    try {
      app = await startProgram({ env: server.env });
      const browser = app.browser;
      await waitFor(async () => (await feedRequests(server)).length >= 1, "the check at start");
      await mainPage(browser);

      // A later feed request means the run before it has ended (one run at a time).
      await checkUntilFeedAsked(browser, server, 2);
      for (const version of ["81.9.0", "82.0.0"]) {
        await server.set({ feed: "release", version });
        const asked = (await feedRequests(server)).length;
        await checkUntilFeedAsked(browser, server, asked + 2);
      }
      // Only feed requests: nothing was downloaded.
      const seen = await server.requests();
      assert.deepEqual(seen, seen.map(() => feedRequest));
      assert.deepEqual(await updatesSeen(browser), []);
      assert.equal(await updateState(browser), '{"canInstall":true,"ready":null}');
      assert.deepEqual(await invoke(browser, "update_install"), { ok: true, status: 200, value: false });

      // A newer release whose document nests 300,000 deep is refused at the feed: nothing is
      // downloaded or announced, and the program goes on answering.
      await server.set({ feed: "deep", version: "82.1.0" });
      await waitFor(async () => {
        if (app.log().includes("update failed: nested deeper than 512 levels\n")) return true;
        await updateState(browser);
        return false;
      }, "the refusal of the deep feed");
      assert.ok(!(await server.requests()).some((r) => r.path === "/pkg"), "nothing was downloaded");
      assert.deepEqual(await updatesSeen(browser), []);
      assert.deepEqual(await invoke(browser, "update_install"), { ok: true, status: 200, value: false });

      await server.set({ feed: "release", version: "82.1.0", signature: "corrupt" });
      await waitFor(async () => {
        if (app.log().includes("update failed: The signature verification failed\n")) return true;
        await updateState(browser);
        return false;
      }, "the refusal");
      assert.ok((await server.requests()).some((r) => r.path === "/pkg"), "the package was fetched");
      assert.deepEqual(await updatesSeen(browser), []);
      assert.equal(await updateState(browser), '{"canInstall":true,"ready":null}');

      await server.set({ signature: "legacy" });
      // Every check that asks the feed from here on gets the mended signature and ends by announcing
      // the update: once there are as many announcements as such checks, none is on its way.
      const feedsBefore = (await feedRequests(server)).length;
      const allAnnounced = async () =>
        (await updatesSeen(browser)).length >= (await feedRequests(server)).length - feedsBefore;
      await waitFor(async () => {
        if ((await updatesSeen(browser)).length > 0) return true;
        await updateState(browser);
        return false;
      }, "update-ready");
      // The page keeps asking while the update waits (its update screen does); that starts no check.
      for (let i = 0; i < 3; i++) {
        assert.equal(await updateState(browser), '{"canInstall":true,"ready":"82.1.0"}');
        await waitFor(allAnnounced, "the checks under way to end");
      }
      // Two checks may overlap right at the end and both announce it (a known, harmless overlap);
      // nothing more.
      const announced = await updatesSeen(browser);
      assert.ok(announced.length <= 2, `announced ${announced.length} times`);
      assert.deepEqual(announced, announced.map(() => "82.1.0"));
    } finally {
      await app?.stop();
      server.stop();
    }
  });

  it("refuses a signed package that does not run here: the program file stays and the program goes on", async () => {
    const home = makeHome();
    const program = copyProgram(join(home.root, "app"));
    // The server's own package: an ELF header and text, signed like any release, runnable nowhere.
    const server = await startUpdateServer();
    let app;
    try {
      app = await startProgram({ home, env: server.env, program });
      const browser = app.browser;
      await mainPage(browser);
      await waitFor(async () => (await updateState(browser)) === '{"canInstall":true,"ready":"82.1.0"}', "the download");
      const { ok, value } = await invoke(browser, "update_install");
      assert.deepEqual({ ok, value }, { ok: false, value: "the new program does not run: Exec format error (os error 8)" });
      assert.ok(readFileSync(program).equals(readFileSync(binary)), "the program file was replaced");
      assert.deepEqual(readdirSync(join(home.root, "app")), [basename(program)], "a candidate was left behind");
      // The program still answers, and the file still starts.
      assert.match(await updateState(browser), /^\{"canInstall":true,/);
      const next = spawnSync(program, ["--version"], { encoding: "utf8", timeout: 10000 });
      assert.equal(next.status, 0, next.stderr);
      assert.match(next.stdout, /^Quillo 82\.0\.0\n$/);
    } finally {
      await app?.stop();
      server.stop();
      await removeHome(home);
    }
  });

  it("reports a package download that stalls as a time-out", async () => {
    const server = await startUpdateServer(["--package-stall", "yes"]);
    let app;
    try {
      app = await startProgram({ env: { ...server.env, QUILLO_TEST_UPDATE_STALL_SECONDS: "2" } });
      const expected = `update failed: operation timed out for url (http://127.0.0.1:${server.port}/pkg)\n`;
      await waitFor(() => app.log().includes(expected), "the time-out", 15000);
      assert.doesNotMatch(app.log(), /error decoding response body/);
    } finally {
      await app?.stop();
      server.stop();
    }
  });

  it("an installation that cannot update itself never checks; update_install answers false", async () => {
    const home = makeHome();
    const folder = join(home.root, "read-only");
    const program = copyProgram(folder);
    chmodSync(folder, 0o555);
    const server = await startUpdateServer();
    let app;
    try {
      app = await startProgram({ home, env: server.env, program });
      const browser = app.browser;
      await mainPage(browser);
      assert.equal(await updateState(browser), '{"canInstall":false,"ready":null}');
      // The page's road when the user starts dictating in an outdated build: update_install, and
      // show_main when it answers false.
      await invoke(browser, "plugin:window|hide");
      assert.deepEqual(await invoke(browser, "update_install"), { ok: true, status: 200, value: false });
      assert.equal((await invoke(browser, "show_main")).ok, true);
      assert.equal((await invoke(browser, "plugin:window|is_visible")).value, true);
      assert.deepEqual(await server.requests(), []);
    } finally {
      await app?.stop();
      server.stop();
      chmodSync(folder, 0o755);
      await removeHome(home);
    }
  });

  it("the program as users get it names no feed and reads no test address", async () => {
    const home = makeHome();
    const server = await startUpdateServer();
    const service = `http://127.0.0.1:${server.port}`;
    let app;
    try {
      // Every address a test may give the test build.
      const env = { ...server.env, QUILLO_TEST_BACKEND_URL: service, QUILLO_TEST_AUTH_URL: service };
      app = await startProgram({ home, env, program: programBinary });
      const browser = app.browser;
      await mainPage(browser);
      assert.deepEqual(Object.keys(await browser.execute(() => window.__QUILLO_INIT__)).sort(), ["dark", "label"]);
      // With a feed, each of these would start a check.
      for (let i = 0; i < 3; i++) assert.equal(await updateState(browser), '{"canInstall":true,"ready":null}');
      await sleep(1000);
      assert.deepEqual(await server.requests(), []);
      assert.doesNotMatch(app.log(), /update failed/);
    } finally {
      await app?.stop();
      server.stop();
      await removeHome(home);
    }
  });

  it("reads a package whose Content-Length is no number to its end, and its signature admits it", async () => {
    const server = await startUpdateServer(["--package-length", "text"]);
    let app;
    try {
      app = await startProgram({ env: server.env });
      const browser = app.browser;
      await mainPage(browser);
      // The check at start may have announced it before the page listened: ask for the state.
      await waitFor(
        async () => (await updateState(browser)) === '{"canInstall":true,"ready":"82.1.0"}',
        "the download",
      );
      assert.doesNotMatch(app.log(), /update failed/);
    } finally {
      await app?.stop();
      server.stop();
    }
  });
});
