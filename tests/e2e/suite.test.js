// The suite itself: what a test file leaves behind when its tests fail.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { it } from "node:test";
import { fileURLToPath } from "node:url";
import { processesIn } from "./lib/program.js";

const fixture = fileURLToPath(new URL("./fixtures/leaves-a-program.mjs", import.meta.url));

it("a failed test's running program is ended and its home removed when its file ends", async () => {
  const scratch = mkdtempSync(join(tmpdir(), "quillo-suite-"));
  try {
    const note = join(scratch, "home.txt");
    const env = { ...process.env, QUILLO_HOME_NOTE: note };
    delete env.NODE_TEST_CONTEXT; // a test file of its own, not a part of this one
    const child = spawn(process.execPath, [fixture], { env, stdio: ["ignore", "ignore", "ignore"] });
    const code = await new Promise((resolve) => {
      const timer = setTimeout(() => {
        child.kill("SIGKILL");
        resolve("still running after 60 s");
      }, 60000);
      child.on("exit", (exitCode) => {
        clearTimeout(timer);
        resolve(exitCode);
      });
    });
    assert.equal(code, 1, "the file ends, reporting its failed test");
    const root = readFileSync(note, "utf8");
    assert.equal(existsSync(root), false, `${root} is left behind`);
    assert.deepEqual(processesIn({ runtime: join(root, "run") }), []);
  } finally {
    rmSync(scratch, { recursive: true, force: true });
  }
});
