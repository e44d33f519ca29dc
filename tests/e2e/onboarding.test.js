// A new user's first start of the real program: onboarding, with the sign-in through the browser stand-in
// against a private local backend and its sign-in service, every step to the first dictation, and a restart
// that goes straight to the main screen.
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { makeSpeech, play } from "./lib/audio.js";
import { openSession, startBackend } from "./lib/backend.js";
import { accountFile, dictationView, keyDown, keyUp, serviceEnv } from "./lib/dictation.js";
import { makeHome, removeHome, startProgram, switchToLabel, waitForPage } from "./lib/program.js";
import { browserStandIn, choose, press, screen, waitForScreen, waitForStep } from "./lib/screens.js";

const scratch = mkdtempSync(join(tmpdir(), "quillo-onboarding-"));
let speech;
let backend;

before(async () => {
  speech = await makeSpeech(join(scratch, "speech.wav"), "hello team");
  backend = await startBackend();
});
after(async () => {
  await backend?.stop();
  rmSync(scratch, { recursive: true, force: true });
});

async function mainPage(program) {
  await switchToLabel(program.browser, "main");
  await waitForPage(program.browser);
  return program.browser;
}

describe("onboarding", () => {
  it("takes a new user from the sign-in in the browser to the first dictation, once", async () => {
    const home = makeHome();
    const browserStub = browserStandIn();
    const env = { ...serviceEnv(backend), ...browserStub.env };
    let program = await startProgram({ home, env });
    try {
      let browser = await mainPage(program);
      await waitForScreen(browser, "onboarding");
      await waitForStep(browser, "signIn");
      assert.equal(existsSync(accountFile(home)), false);

      // The browser opens the sign-in page, which sends it back to the program's callback address; the
      // desktop hands that to a second launch, and the running program finishes the sign-in.
      await press(browser, "Continue with Google");
      await waitForStep(browser, "welcome", 20000);
      const [authorize, ...more] = browserStub.opened();
      assert.deepEqual(more, []);
      const asked = new URL(authorize);
      assert.equal(`${asked.origin}${asked.pathname}`, `${backend.url}/auth/v1/authorize`);
      assert.equal(asked.searchParams.get("provider"), "google");
      assert.equal(asked.searchParams.get("redirect_to"), "quillo://auth-callback");
      assert.equal(asked.searchParams.get("code_challenge_method"), "s256");
      const session = JSON.parse(readFileSync(accountFile(home), "utf8"));
      assert.ok(session.accessToken && session.refreshToken && session.email, "the account file holds the session");

      await press(browser, "Continue");
      await waitForStep(browser, "language");
      await choose(browser, "Native language", "de");
      await press(browser, "Continue");
      // This desktop grants both permissions: the step is done as it shows.
      await waitForStep(browser, "permissions");
      await press(browser, "Continue");
      // Three starter words from the backend's tables, picked as a user would; the fourth cannot be.
      await waitForStep(browser, "words");
      await browser.waitUntil(async () => (await browser.$$(".q-starter")).length === 6, { timeout: 10000 });
      const picked = [];
      for (const starter of (await browser.$$(".q-starter")).slice(0, 3)) {
        picked.push(await starter.getProperty("textContent"));
        await starter.click();
        await browser.waitUntil(async () => (await starter.getAttribute("aria-pressed")) === "true", { timeout: 10000 });
      }
      assert.equal(await (await browser.$$(".q-starter"))[3].isEnabled(), false);
      const library = await backend.library();
      assert.deepEqual(
        library.saved.map((u) => `${u.plain}${u.better}`),
        picked,
      );
      for (const word of library.saved) assert.ok(word.note.length > 0 && word.reviews === 0, JSON.stringify(word));
      await press(browser, "Continue");
      await waitForStep(browser, "features");
      await press(browser, "Continue");
      await waitForStep(browser, "tryIt");

      // The try-it step ends once a dictation made there reaches the history.
      await browser.waitUntil(async () => /^Hold /.test((await dictationView(browser))?.text ?? ""), { timeout: 20000, interval: 50 });
      await backend.fixFinalText("Hello team");
      await keyDown();
      await browser.waitUntil(async () => (await dictationView(browser))?.phase === "recording", { timeout: 5000, interval: 20 });
      await play("micsink", speech);
      await sleep(400); // the capture delivers the last samples a moment after paplay ends
      await keyUp();
      await browser.waitUntil(() => browser.execute(() => document.body.textContent.includes("That's it.")), {
        timeout: 20000,
        interval: 50,
      });
      await press(browser, "Start Using Quillo");
      await waitForScreen(browser, "main");

      // The next start goes straight to the main screen, also once the library is in.
      await program.stop();
      program = await startProgram({ home, env });
      browser = await mainPage(program);
      await browser.waitUntil(async () => (await screen(browser)) !== "", { timeout: 15000, interval: 20 });
      assert.equal(await screen(browser), "main");
      await browser.waitUntil(async () => /^Hold /.test((await dictationView(browser))?.text ?? ""), { timeout: 20000, interval: 50 });
      assert.equal(await screen(browser), "main");
      assert.deepEqual(browserStub.opened(), [authorize]);
    } finally {
      await program.stop();
      await removeHome(home);
    }
  });
});
