import { describe, expect, it } from "vitest";
import type { LibrarySettings } from "../backend/records";
import { libraryFixture, upgradeFixture } from "../testing/fixtures";
import { FIXED_NOW } from "../testing/time";
import {
  learnsEnglish,
  nativeIsEnglish,
  nativeLanguageOf,
  suggestionsOn,
  translationOn,
  upgradeStatus,
  vocabularyGameOn,
} from "./coaching";

describe("upgradeStatus", () => {
  const dueAt = FIXED_NOW;
  it.each([
    ["4 reviews, due", 4, 0, { kind: "due" }],
    ["5 reviews", 5, 0, { kind: "learned" }],
    ["due this very moment", 0, 0, { kind: "due" }],
    ["due a millisecond later", 0, 1, { kind: "cooldown", until: dueAt }],
    ["4 reviews, not due yet", 4, 60_000, { kind: "cooldown", until: dueAt }],
  ])("%s", (_name, reviews, laterBy, status) => {
    expect(upgradeStatus(upgradeFixture({ reviews, dueAt }), FIXED_NOW.getTime() - laterBy)).toEqual(status);
  });
});

describe("coaching switches", () => {
  const base = libraryFixture().settings;
  // learning, native language → learnsEnglish, nativeIsEnglish, suggestionsOn, translationOn (translation on)
  it.each<[string | undefined, string | undefined, boolean, boolean, boolean, boolean]>([
    [undefined, undefined, true, false, true, true],
    [undefined, "en", true, true, true, false],
    [undefined, "de", true, false, true, true],
    ["en", "de", true, false, true, true],
    ["none", undefined, false, false, false, false],
    ["none", "en", false, true, true, false],
    ["none", "de", false, false, false, false],
  ])("learning %s, native %s", (learning, nativeLanguage, learns, english, suggestions, translation) => {
    const settings: LibrarySettings = { ...base, learning, nativeLanguage, translation: true, vocabularyGame: true };
    expect([learnsEnglish(settings), nativeIsEnglish(settings), suggestionsOn(settings), translationOn(settings)]).toEqual([
      learns,
      english,
      suggestions,
      translation,
    ]);
    expect(vocabularyGameOn(settings)).toBe(suggestions);
    expect(vocabularyGameOn({ ...settings, vocabularyGame: false })).toBe(false);
    expect(translationOn({ ...settings, translation: false })).toBe(false);
  });

  it.each([
    [undefined, undefined],
    ["en", undefined],
    ["de", "de"],
  ])("native language %s of a library is %s", (nativeLanguage, native) => {
    const library = libraryFixture();
    expect(nativeLanguageOf({ settings: { ...library.settings, nativeLanguage } })).toBe(native);
  });
});
