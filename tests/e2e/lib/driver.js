// Starts a web-view program under WebKitWebDriver and opens a session on it: the real program for the
// end-to-end suite, WebKitGTK's own MiniBrowser for the screens' harness pages.
import { spawn } from "node:child_process";
import { createServer } from "node:net";
import { setTimeout as sleep } from "node:timers/promises";
import { remote } from "webdriverio";

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function waitForPort(port, child, timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`WebKitWebDriver ended with ${child.exitCode}`);
    try {
      const response = await fetch(`http://127.0.0.1:${port}/status`);
      if (response.ok) return;
    } catch {
      // not listening yet
    }
    await sleep(50);
  }
  throw new Error("WebKitWebDriver did not start");
}

/**
 * Starts WebKitWebDriver with `env` (the program inherits it) and a session that runs `binary` with `args`.
 * Answers { browser, driverPid, log(), stop() }; `log()` answers what the driver and the program wrote to
 * standard error so far.
 */
export async function startWebDriver({ binary, args, env }) {
  const port = await freePort();
  const driver = spawn("WebKitWebDriver", [`--port=${port}`], { env, stdio: ["ignore", "ignore", "pipe"] });
  let driverLog = "";
  driver.stderr.on("data", (chunk) => (driverLog += chunk));
  await waitForPort(port, driver);
  let browser;
  try {
    browser = await remote({
      hostname: "127.0.0.1",
      port,
      path: "/",
      logLevel: "error",
      connectionRetryTimeout: 15000,
      connectionRetryCount: 0,
      capabilities: {
        "webkitgtk:browserOptions": { binary, args },
        "wdio:enforceWebDriverClassic": true,
      },
    });
  } catch (error) {
    driver.kill("SIGKILL");
    throw new Error(`no session: ${error.message}\n${driverLog}`);
  }
  await browser.setTimeout({ script: 20000 });
  return {
    browser,
    driverPid: driver.pid,
    log: () => driverLog,
    async stop() {
      try {
        await browser.deleteSession();
      } finally {
        driver.kill("SIGTERM");
        await new Promise((resolve) => (driver.exitCode !== null ? resolve() : driver.once("exit", resolve)));
      }
    },
  };
}
