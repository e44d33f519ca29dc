// Live coaching on the real program, against a private local backend that recognises speech played into
// the virtual microphone: a saved word due shows in the overlay as the recording starts and, said, shows
// as remembered with its review counted; a plain word with a saved upgrade brings its chip, which Alt+1
// picks into the pasted text; the waking speech engine shows in the overlay until it is ready; and the
// same clip dictated again after others gives the same text.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { openSession, startBackend } from "./lib/backend.js";
import { run } from "./lib/audio.js";
import { holdAndSpeak, keyDown, keyUp, speakInto, startDictation, tap } from "./lib/dictation.js";
import { xdotool } from "./lib/hotkey.js";
import { releaseXclipOwners } from "./lib/paste.js";
import { until } from "./lib/wait.js";
import { switchToLabel } from "./lib/program.js";

const scratch = mkdtempSync(join(tmpdir(), "quillo-live-coaching-"));
let backend;
let d;
const clips = {};

/** Speech the small recogniser hears well (espeak-ng's Klatt voices), at a volume. */
async function makeClip(name, text, voice, volume = 1) {
  const raw = join(scratch, `${name}.espeak.wav`);
  clips[name] = join(scratch, `${name}.wav`);
  await run("espeak-ng", ["-v", voice, "-s", "150", "-w", raw, text]);
  await run("sox", [raw, "-r", "48000", "-b", "16", clips[name], "vol", String(volume), "pad", "0.2", "0.2"]);
}

before(async () => {
  await makeClip("report", "the report was enormous", "en-us+klatt");
  await makeClip("soft", "the report was enormous", "en-us+klatt", 0.5);
  await makeClip("meeting", "we need to start the meeting", "en-us+klatt2");
  await makeClip("quiet", "we need to start the meeting", "en-us+klatt2", 0.15);
  await makeClip("mistake", "it was a massive mistake", "en-us+klatt3");
  backend = await startBackend();
  await backend.seedLibrary({ settings: { vocabularyGame: true } });
  d = await startDictation({ backend, field: true });
  await d.ready();
});
after(async () => {
  await d?.stop();
  await releaseXclipOwners();
  await backend?.stop();
  rmSync(scratch, { recursive: true, force: true });
});

/** The text of each element matching `selector` in the overlay's page. */
async function inOverlay(selector) {
  await switchToLabel(d.browser, "overlay");
  try {
    return await d.browser.execute((s) => [...document.querySelectorAll(s)].map((e) => e.textContent), selector);
  } finally {
    await switchToLabel(d.browser, "main");
  }
}

/** An empty field with the focus, the controller idle, a fresh overlay record. */
async function fresh() {
  await d.field.focus();
  if (d.field.text !== "") {
    await xdotool("key", "Return");
    await d.field.waitForText("");
  }
  await d.waitForPhase("idle", 15000);
  await d.watchOverlay();
}


// The overlay receives each callout with its kind read into a name.
const calloutsOf = (snapshot, kind) => (snapshot.session?.callouts ?? []).filter((c) => c.kind === kind);

describe("live coaching", () => {
  it("a saved word due shows as the recording starts; said, it shows as remembered and its review counts", async () => {
    await fresh();
    await backend.seedUpgrades([{ plain: "big", better: "enormous", saved: true, reviews: 0, dueInDays: -1 }]);
    await keyDown();
    await d.waitForSnapshot((s) => s.session?.due.some((w) => w.word.better === "enormous"), "the due word");
    assert.deepEqual(await inOverlay(".ov-due-chip"), ["enormous"]);
    await speakInto(d, clips.report);
    await keyUp();
    await d.field.waitForText("The report was enormous", 15000);
    const [remembered] = calloutsOf(
      await d.waitForSnapshot((s) => calloutsOf(s, "remembered").length > 0, "the remembered callout"),
      "remembered",
    );
    assert.equal(remembered.text, "enormous");
    assert.equal(remembered.reviews, 1);
    assert.deepEqual(await inOverlay('[data-callout="remembered"]'), ["enormous"]);
    const saved = (await backend.library()).saved.find((u) => u.better === "enormous");
    assert.equal(saved.reviews, 1);
    assert.ok(new Date(saved.dueAt) > new Date(), "the next review is ahead");
  });

  it("a plain word with a saved upgrade shows its chip; Alt+1 picks it and the pasted text carries it", async () => {
    await fresh();
    await backend.seedUpgrades([{ plain: "start", better: "commence", saved: true, dueInDays: 3 }]);
    // Hands-free, so that Alt+1 is pressed while nothing else is held.
    await tap();
    await tap();
    await d.waitForSnapshot((s) => s.phase.type === "recording" && s.phase.handsFree, "hands-free recording");
    await speakInto(d, clips.meeting);
    const offered = await d.waitForSnapshot((s) => s.session?.chips.some((c) => c.text === "commence"), "the chip", 15000);
    const [upgrade] = calloutsOf(offered, "upgrade");
    assert.equal(upgrade.detail, "start");
    await until(async () => (await inOverlay(".ov-chip-word")).includes("commence"), "the chip in the overlay");
    await xdotool("key", "alt+1");
    const chip = offered.session.chips[0].id;
    await d.waitForSnapshot((s) => s.session?.spoken === chip, "the chip picked");
    await tap();
    const pasted = await until(() => d.field.text, "the pasted text", 15000);
    assert.match(pasted, /\bcommence\b/);
    assert.doesNotMatch(pasted, /\bstart\b/);
  });

  it("while the speech engine sleeps the overlay shows it waking, until it is ready", async () => {
    await fresh();
    await backend.holdSpeech("asleep");
    await until(async () => /asleep/.test((await d.view()).text), "the status asleep");
    await keyDown();
    await d.waitForPhase("waking");
    // The start asked the backend to wake it: the engine loads.
    await d.waitForSnapshot((s) => s.phase.type === "waking" && "loading" in s.status.speech, "loading while waking");
    await until(async () => (await inOverlay(".ov-waking")).some((t) => t.includes("Waking up")), "the waking pill");
    await keyUp();
    await backend.holdSpeech(null);
    await d.waitForPhase("idle");
    await d.ready();
    assert.deepEqual(await inOverlay(".ov-waking"), []);
  });

  it("the same clip gives the same text after other clips, quieter and louder, were dictated", async () => {
    // A fresh recogniser, so that the first clip is heard as by a new one.
    await backend.restart();
    await d.ready(30000);
    const observer = await openSession(backend);
    await observer.waitFor((e) => "library" in e);
    const texts = [];
    for (const clip of [clips.soft, clips.quiet, clips.mistake, clips.soft]) {
      await fresh();
      const seen = observer.events.length;
      await holdAndSpeak(d, clip);
      const event = await until(() => observer.events.slice(seen).find((e) => "entry" in e), "the entry", 20000);
      texts.push(event.entry.entry.text);
    }
    observer.close();
    assert.notEqual(texts[0], texts[1]);
    assert.equal(texts[3], texts[0], `texts in turn: ${JSON.stringify(texts)}`);
  });
});
