import { describe, expect, it } from "vitest";
import type { Library } from "../../backend/records";
import { historyEntryFixture, libraries, libraryFixture, upgradeFixture } from "../../testing/fixtures";
import { FIXED_NOW } from "../../testing/time";
import { speechStatusText } from "../../dictation/labels";
import {
  continueLabel,
  needsOnboarding,
  needsStarterPick,
  nextStep,
  onboardingBusy,
  shownStep,
  stepDone,
  triedIt,
  type OnboardingStep,
  type StepInputs,
} from "./rules";

/** A new account's library: starters offered, nothing saved or said. */
function newcomer(fields: Partial<Library["settings"]> = {}, saved = 0): Library {
  const library = libraries.empty();
  return {
    ...library,
    settings: { ...library.settings, nativeLanguage: "de", ...fields },
    saved: library.starters.slice(0, saved).map((starter) => upgradeFixture({ id: starter.id, plain: starter.plain, better: starter.better })),
  };
}

describe("needsStarterPick and needsOnboarding", () => {
  const settled = { onboarded: true, signedIn: true, permissionsGranted: true };

  it.each<[string, Library, boolean]>([
    ["2 saved of 3 starters, nothing dictated", newcomer({}, 2), true],
    ["3 saved", newcomer({}, 3), false],
    ["the vocabulary game off", newcomer({ vocabularyGame: false }), false],
    ["learning nothing with another native language", newcomer({ learning: "none" }), false],
    ["English native, not learning (suggestions stay on)", newcomer({ nativeLanguage: "en", learning: "none" }), true],
    ["words already dictated", { ...newcomer(), stats: { ...newcomer().stats, totalWords: 1 } }, false],
    ["no starters offered", { ...newcomer(), starters: [] }, false],
  ])("%s", (_name, library, picks) => {
    expect(needsStarterPick(library)).toBe(picks);
    expect(needsOnboarding({ ...settled, library })).toBe(picks);
  });

  it.each<[string, Partial<Parameters<typeof needsOnboarding>[0]>, boolean]>([
    ["everything settled", {}, false],
    ["no library yet", { library: null }, false],
    ["not onboarded", { onboarded: false }, true],
    ["signed out", { signedIn: false }, true],
    ["a permission missing", { permissionsGranted: false }, true],
    ["native language open with languages offered", { library: libraryFixture() }, true],
    ["native language open, no languages offered", { library: libraryFixture({ natives: [] }) }, false],
  ])("onboarding with %s", (_name, change, needed) => {
    expect(needsOnboarding({ ...settled, library: libraries.rich(), ...change })).toBe(needed);
  });
});

describe("the step shown and the next one", () => {
  const all: StepInputs = { signedIn: true, library: libraries.rich(), permissionsGranted: true, triedIt: false };
  const show = (stored: unknown, inputs: Partial<StepInputs> = {}, onboarded = false) =>
    shownStep(stored, (step) => stepDone(step, { ...all, ...inputs }), onboarded);

  it.each<[string, unknown, Partial<StepInputs>, boolean, OnboardingStep]>([
    ["a fresh install", undefined, { signedIn: false, library: null }, false, "signIn"],
    ["a stored value that is no step", "nowhere", { signedIn: false }, false, "signIn"],
    ["a stored step with nothing missing before it", "features", {}, false, "features"],
    ["the microphone revoked after it", "features", { permissionsGranted: false }, false, "permissions"],
    ["an unfinished step after the stored one", "welcome", { permissionsGranted: false }, false, "welcome"],
    ["signed out again past the sign-in", "tryIt", { signedIn: false }, false, "signIn"],
    ["no library yet on the words step", "words", { library: null }, false, "language"],
    ["onboarded with nothing missing", "tryIt", {}, true, "permissions"],
    ["onboarded, accessibility lost", "welcome", { permissionsGranted: false }, true, "permissions"],
    ["onboarded, a starter pick open", "welcome", { library: newcomer() }, true, "words"],
  ])("%s", (_name, stored, inputs, onboarded, step) => {
    expect(show(stored, inputs, onboarded)).toBe(step);
  });

  it.each<[OnboardingStep, boolean, Library | null, OnboardingStep | null]>([
    ["signIn", true, null, "welcome"],
    ["welcome", true, null, "language"],
    ["permissions", true, newcomer({ nativeLanguage: "en", learning: "none" }), "words"],
    ["permissions", true, newcomer({ learning: "none" }), "features"],
    ["permissions", true, null, "words"],
    ["features", true, null, "tryIt"],
    ["tryIt", true, null, null],
  ])("after %s (signed in %s) comes the next", (shown, signedIn, library, next) => {
    expect(nextStep(shown, signedIn, library)).toBe(next);
  });

  it("Continue waits while signing in or loading a new user's library; its label names the end", () => {
    expect(onboardingBusy(true, true, true, true)).toBe(true);
    expect(onboardingBusy(false, false, true, false)).toBe(true);
    expect(onboardingBusy(false, true, true, false)).toBe(false);
    expect(onboardingBusy(false, false, false, false)).toBe(false);
    expect([continueLabel("welcome", false), continueLabel("tryIt", false), continueLabel("permissions", true)]).toEqual([
      "Continue",
      "Start Using Quillo",
      "Start Using Quillo",
    ]);
  });
});

describe("triedIt", () => {
  const start = { at: FIXED_NOW.getTime(), held: new Set<string>() };
  const at = (seconds: number, text = "Hello there") =>
    historyEntryFixture({ date: new Date(FIXED_NOW.getTime() + seconds * 1000).toISOString(), text });

  it.each([
    ["a dictation after the start", [at(5)], true],
    ["one at the very start", [at(0)], true],
    ["only digits and marks", [at(5, "42 !?")], false],
    ["a letter of another script", [at(5, "ø")], true],
    ["nothing new", [], false],
  ])("%s", (_name, entries, tried) => {
    expect(triedIt(entries, start)).toBe(tried);
  });

  it("counts an entry that arrived since the start even when the server's clock lags, and never one held before", () => {
    const before = at(-40);
    const lagging = at(-20);
    expect(triedIt([lagging, before], { ...start, held: new Set([before.id]) })).toBe(true);
    expect(triedIt([before], { ...start, held: new Set([before.id]) })).toBe(false);
    expect(triedIt([at(5)], null)).toBe(false);
  });
});

it.each([
  [{ asleep: {} }, "Speech engine asleep"],
  [{ loading: { progress: 0.4 } }, "Waking up the speech engine…"],
  [{ failed: { message: "x" } }, "Speech model failed to load"],
  [{ ready: {} }, null],
])("speech status %j reads %s", (speech, text) => {
  expect(speechStatusText(speech)).toBe(text);
});
