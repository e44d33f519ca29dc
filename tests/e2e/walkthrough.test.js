// The product walked through as a new user would, on the real program against the local backend with real
// recognition: the first start and onboarding with the sign-in through the browser, a dictation into a test
// window, its entry on Home played back, Insights counting it, a word added in Vocabulary, a setting kept
// across a restart, the overlay's pill dragged by hand, and the tray's "Open Quillo" and "Quit Quillo".
// Pictures of every page, the overlay while recording and the guides during the drag go to
// <build>/walkthrough; the preview pages, whose content is fixed, are compared with tests/e2e/baselines
// (QUILLO_UPDATE_BASELINES=1 rewrites them).
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readlinkSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, it } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { makeSpeech, play, recordMonitor } from "./lib/audio.js";
import { openSession, startBackend } from "./lib/backend.js";
import { dictationView, keyDown, keyUp, received, serviceEnv, tap } from "./lib/dictation.js";
import { xdotool } from "./lib/hotkey.js";
import { grabScreen, screenSize, until, windowInfo, windowTitled, windowsTitled, windowUnderPointer } from "./lib/overlay.js";
import { startPasteWindow } from "./lib/paste.js";
import { binary, invoke, makeHome, processesIn, removeHome, startProgram, switchToLabel, waitForPage } from "./lib/program.js";
import { browserStandIn, choose, press, screen, switchIsOn, waitForScreen, waitForStep } from "./lib/screens.js";
import { chooseOpenOrQuit } from "./lib/tray.js";
import { decodePng, encodePng } from "./lib/webcore.js";
import { comparePictures } from "../views/lib/harness.js";

const here = dirname(fileURLToPath(import.meta.url));
const artefacts = join(dirname(binary), "walkthrough");
const baselines = join(here, "baselines");
const scratch = mkdtempSync(join(tmpdir(), "quillo-walkthrough-"));

let backend;
let speech;
let tray;
let home;
let env;
let program;
let field;
let dictated = "";

const browser = () => program.browser;

/** Whether the program itself (not only its web processes) still runs in `home`. */
function programRunning() {
  const image = realpathSync(binary);
  return processesIn(home).some((pid) => {
    try {
      return readlinkSync(`/proc/${pid}/exe`) === image;
    } catch {
      return false;
    }
  });
}

before(async () => {
  rmSync(artefacts, { recursive: true, force: true });
  mkdirSync(artefacts, { recursive: true });
  speech = await makeSpeech(join(scratch, "speech.wav"), "hello team");
  backend = await startBackend();
  home = makeHome();
  // The engine answers for a picture of the page only when GDK's GL takes its composited frames; without a
  // GPU the program leaves that driver unloaded unless GDK_GL is set, so the walk-through, which keeps the
  // engine's pictures, sets it (empty: GDK's default).
  env = { ...serviceEnv(backend), ...browserStandIn().env, GDK_GL: "" };
  // The notification area first, so the program's icon docks in it.
  tray = spawn("trayer", ["--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24"], { stdio: "ignore" });
  program = await startProgram({ home, env });
  await switchToLabel(browser(), "main");
  await waitForPage(browser());
});
after(async () => {
  await field?.stop();
  await program?.stop().catch(() => {});
  tray?.kill("SIGTERM");
  await backend?.stop();
  if (home) await removeHome(home);
  rmSync(scratch, { recursive: true, force: true });
});

/**
 * Saves the current web view's picture as an artefact once the page has painted: its entrance animations (a step
 * sliding in from transparent) run to their end, then two frames; answers the PNG.
 */
async function snapshot(name) {
  await browser().executeAsync((done) => {
    const ending = document.getAnimations().filter((animation) => animation.effect?.getComputedTiming().iterations !== Infinity);
    const frames = () => requestAnimationFrame(() => requestAnimationFrame(() => done()));
    Promise.race([Promise.all(ending.map((animation) => animation.finished)), new Promise((resolve) => setTimeout(resolve, 3000))]).then(frames, frames);
  });
  const png = Buffer.from(await browser().takeScreenshot(), "base64");
  writeFileSync(join(artefacts, `${name}.png`), png);
  return png;
}

/** Saves what the whole screen shows (the display's frame buffer), for windows a page picture misses. */
function screenPicture(name) {
  const { width, height } = screenSize();
  const frame = grabScreen({ x: 0, y: 0, width, height });
  const rgb = Buffer.alloc(width * height * 3);
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) rgb.set(frame.at(x, y).split(",").map(Number), (y * width + x) * 3);
  writeFileSync(join(artefacts, `${name}.png`), encodePng(width, height, rgb));
}

function matchesBaseline(name, png) {
  const file = join(baselines, `${name}.png`);
  if (process.env.QUILLO_UPDATE_BASELINES === "1" || !existsSync(file)) {
    assert.ok(process.env.QUILLO_UPDATE_BASELINES === "1", `no baseline ${file}: run with QUILLO_UPDATE_BASELINES=1 and review it`);
    writeFileSync(file, png);
    return;
  }
  const comparison = comparePictures(decodePng(readFileSync(file)), decodePng(png), 40);
  if (comparison.diff && comparison.share > 0.002) writeFileSync(join(artefacts, `${name}.diff.png`), comparison.diff);
  assert.ok(!comparison.sizeDiffers, `${name}: picture is ${comparison.size}, baseline ${comparison.baselineSize}`);
  assert.ok(comparison.share <= 0.002, `${name}: ${(comparison.share * 100).toFixed(3)} % of the pixels differ`);
}

const shownPage = () => browser().execute(() => document.querySelector("[data-library-page]")?.dataset.libraryPage ?? null);

/** Opens a page from the sidebar, as a user would, and waits for its screen. */
async function openFromSidebar(label, page) {
  await (await browser().$(`//nav//button[.//span[normalize-space(.)="${label}"]]`)).click();
  await browser().waitUntil(async () => (await shownPage()) === page, { timeout: 10000, timeoutMsg: `${label} did not open` });
}

async function hold(sink) {
  await keyDown();
  await browser().waitUntil(async () => (await dictationView(browser()))?.phase === "recording", { timeout: 5000, interval: 20 });
  await play(sink, speech);
  await sleep(400); // the capture delivers the last samples a moment after the player ends
  await keyUp();
}

describe("walk-through", () => {
  it("starts on onboarding, signs in through the browser and reaches the try-it step's end", async () => {
    await waitForScreen(browser(), "onboarding", 20000);
    await waitForStep(browser(), "signIn");
    const signIn = decodePng(await snapshot("01-onboarding-sign-in"));
    // Painted: the step's title and its blue button, not a blank page.
    let inked = 0;
    for (let at = 0; at < signIn.pixels.length; at += signIn.channels) if (signIn.pixels[at] < 128) inked++;
    assert.ok(inked / (signIn.width * signIn.height) > 0.003, "the sign-in picture shows the step");
    await press(browser(), "Continue with Google");
    await waitForStep(browser(), "welcome", 20000);
    await press(browser(), "Continue");
    await waitForStep(browser(), "language");
    await choose(browser(), "Native language", "de");
    await press(browser(), "Continue");
    await waitForStep(browser(), "permissions");
    await press(browser(), "Continue");
    await waitForStep(browser(), "words");
    await browser().waitUntil(async () => (await browser().$$(".q-starter")).length > 0, { timeout: 10000 });
    for (const starter of (await browser().$$(".q-starter")).slice(0, 3)) {
      await starter.click();
      await browser().waitUntil(async () => (await starter.getAttribute("aria-pressed")) === "true", { timeout: 10000 });
    }
    await snapshot("01b-onboarding-words");
    await press(browser(), "Continue");
    await waitForStep(browser(), "features");
    await press(browser(), "Continue");
    await waitForStep(browser(), "tryIt");
    await browser().waitUntil(async () => /^Hold /.test((await dictationView(browser()))?.text ?? ""), { timeout: 30000, interval: 50 });
    await hold("micsink");
    await browser().waitUntil(() => browser().execute(() => document.body.textContent.includes("That's it.")), { timeout: 30000, interval: 50 });
    await press(browser(), "Start Using Quillo");
    await waitForScreen(browser(), "main");
    assert.equal(await shownPage(), "home");
  });

  it("dictates into a test window: recognised speech is pasted there", async () => {
    field = await startPasteWindow();
    await field.focus();
    await keyDown();
    await browser().waitUntil(async () => (await dictationView(browser()))?.phase === "recording", { timeout: 5000, interval: 20 });
    await play("micsink", speech);
    // The overlay while recording.
    await switchToLabel(browser(), "overlay");
    await snapshot("02-overlay-recording");
    await switchToLabel(browser(), "main");
    await sleep(400);
    await keyUp();
    await until(() => field.text.trim() !== "", "the dictation pasted into the test window", 30000);
    dictated = field.text.trim();
    assert.match(dictated, /\p{L}/u, "the recogniser heard words");
  });

  it("lists the entry on Home and plays its recording", async () => {
    const id = await browser().waitUntil(
      () =>
        browser().execute((text) => {
          const row = [...document.querySelectorAll("[data-entry]")].find((entry) => entry.textContent.includes(text));
          return row?.dataset.entry ?? false;
        }, dictated),
      { timeout: 20000, timeoutMsg: `no entry with ${dictated}` },
    );
    await snapshot("03-home");
    const speakers = recordMonitor("speakers");
    try {
      await speakers.ready();
      const from = speakers.length();
      const row = await browser().$(`[data-entry="${id}"]`);
      await row.scrollIntoView({ block: "center" });
      await row.moveTo();
      await row.$("button[title=Play]").click();
      const sound = await speakers.waitForSound(from, { quiet: 0.3, timeoutMs: 15000 });
      assert.ok((sound.end - sound.start) / speakers.rate > 0.5, "the recording played");
    } finally {
      await speakers.stop();
    }
  });

  it("counts both dictations on Insights", async () => {
    await openFromSidebar("Insights", "insights");
    const session = await openSession(backend, { timeZone: await browser().execute(() => Intl.DateTimeFormat().resolvedOptions().timeZone) });
    const { stats } = (await session.waitFor((event) => "library" in event)).library.library;
    session.close();
    assert.equal(stats.dictations, 2);
    assert.ok(stats.totalWords > 0);
    const figure = () => browser().execute(() => document.querySelector("[data-card=dictated] .q-figure")?.textContent ?? null);
    await browser().waitUntil(async () => (await figure()) === stats.totalWords.toLocaleString("en-US"), {
      timeout: 15000,
      timeoutMsg: `Insights shows ${await figure()}, the backend ${stats.totalWords}`,
    });
    const [dictations] = await browser().execute(() => [...document.querySelectorAll("[data-card=dictated] .q-card-stat-value")].map((e) => e.textContent));
    assert.equal(dictations, "2");
    await snapshot("04-insights");
  });

  it("adds a word in Vocabulary", async () => {
    await openFromSidebar("Vocabulary", "vocabulary");
    await browser().$("button*=Add Word").waitForClickable({ timeout: 15000 });
    await snapshot("05-vocabulary");
    await browser().$("button*=Add Word").click();
    const input = await browser().$("input[aria-label='Word or phrase']");
    await input.waitForExist({ timeout: 5000 });
    await input.setValue("sluggish");
    await browser().keys(["Enter"]);
    await browser().waitUntil(async () => (await received(backend, "command")).some((c) => c._0?.addWord?.text === "sluggish"), { timeout: 10000 });
    await browser().keys(["Escape"]);
  });

  it("shows every other page, the previews as their baselines", async () => {
    for (const [label, page, name] of [
      ["Snippets", "snippets", "06-snippets"],
      ["Dictionary", "dictionary", "07-dictionary"],
      ["Notetaker", "notetaker", "08-notetaker"],
      ["Pronunciation", "pronunciation", "09-pronunciation"],
    ]) {
      await openFromSidebar(label, page);
      await sleep(300); // fonts and pictures settle
      const png = await snapshot(name);
      if (page === "notetaker" || page === "pronunciation") matchesBaseline(`walkthrough-${page}`, png);
    }
  });

  it("shows the guides while the overlay's pill is dragged by hand, and docks it back at the bottom", async () => {
    // Hands-free, so the pill stays up without the key held; cancelled with Escape at the end.
    await tap();
    await tap();
    await browser().waitUntil(async () => (await dictationView(browser()))?.phase === "recording", { timeout: 5000, interval: 20 });
    const overlay = await until(() => windowTitled("Quillo overlay"), "the overlay window");
    await until(() => windowInfo(overlay.id).mapped, "the overlay shown");
    const start = windowInfo(overlay.id);
    await switchToLabel(browser(), "overlay");
    const bars = await browser().waitUntil(
      () => browser().execute(() => document.querySelector(".ov-bars")?.getBoundingClientRect().toJSON() ?? false),
      { timeout: 5000, interval: 20 },
    );
    await sleep(400); // the hands-free buttons grow in
    await switchToLabel(browser(), "main");
    const grab = { x: Math.round(start.x + bars.left + bars.width / 2), y: Math.round(start.y + bars.top + bars.height / 2) };
    await xdotool("mousemove", "--sync", grab.x, grab.y);
    await until(() => windowUnderPointer() === overlay.id, "the overlay taking the pointer over its pill");
    await xdotool("mousedown", 1);
    const { width, height } = screenSize();
    const slide = async (from, to) => {
      for (let step = 1; step <= 12; step++) {
        await xdotool("mousemove", Math.round(from.x + ((to.x - from.x) * step) / 12), Math.round(from.y + ((to.y - from.y) * step) / 12));
        await sleep(40);
      }
    };
    const left = { x: 30, y: Math.round(height / 2) };
    await slide(grab, left);
    const guides = await until(() => windowTitled("Quillo guides"), "the guides window");
    await until(() => windowInfo(guides.id).mapped, "the guides shown");
    await switchToLabel(browser(), "guides");
    try {
      const highlighted = (slot) => async () => {
        // Moves made while a drag step is under way are dropped: a resting hand still jitters a little.
        await xdotool("mousemove_relative", "--", 1, 0);
        await xdotool("mousemove_relative", "--", -1, 0);
        return (await browser().execute(() => document.querySelector("[data-view=guides]")?.getAttribute("data-slot") ?? null)) === slot;
      };
      await browser().waitUntil(highlighted("left"), { timeout: 5000, interval: 50, timeoutMsg: "left not highlighted" });
      screenPicture("10-guides-drag");
      await slide(left, { x: Math.round(width / 2), y: height - 30 });
      await browser().waitUntil(highlighted("bottom"), { timeout: 5000, interval: 50, timeoutMsg: "bottom not highlighted" });
    } finally {
      await switchToLabel(browser(), "main");
    }
    await xdotool("mouseup", 1);
    await until(() => !windowInfo(guides.id).mapped, "the guides hidden");
    await xdotool("key", "Escape");
    await browser().waitUntil(async () => (await dictationView(browser()))?.phase === "idle", { timeout: 10000, interval: 20 });
  });

  it("keeps a changed setting across a restart", async () => {
    await openFromSidebar("Settings", "settings");
    const toggle = await browser().$('[role="switch"][aria-label="Sound effects"]');
    await toggle.waitForClickable({ timeout: 10000 });
    assert.equal(await switchIsOn(browser(), "Sound effects"), true);
    await toggle.click();
    assert.equal(await switchIsOn(browser(), "Sound effects"), false);
    await sleep(400); // the switch slides over
    await snapshot("11-settings");

    await program.stop();
    program = await startProgram({ home, env });
    await switchToLabel(browser(), "main");
    await waitForPage(browser());
    await browser().waitUntil(async () => (await screen(browser())) === "main", { timeout: 20000, interval: 50 });
    await openFromSidebar("Settings", "settings");
    await browser().$('[role="switch"][aria-label="Sound effects"]').waitForExist({ timeout: 10000 });
    assert.equal(await switchIsOn(browser(), "Sound effects"), false);
    await openFromSidebar("Home", "home");
  });

  it("opens the main window from the tray and quits from it", async () => {
    const main = await until(() => windowsTitled("Quillo").find((w) => w.width >= 600), "the main window", 10000);
    execFileSync(process.env.QUILLO_XCLOSE, [main.id]);
    await until(() => !windowInfo(main.id).mapped, "the main window hidden");
    await chooseOpenOrQuit("open");
    await until(() => windowInfo(main.id).mapped, "the main window shown by the tray", 10000);
    await chooseOpenOrQuit("quit");
    await until(() => !programRunning(), "the program ended", 10000);
  });
});
