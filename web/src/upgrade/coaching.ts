// Review status of a saved word, the coaching switches as the library settings imply them, and language
// names and flags.
import { reviewSteps, type Library, type LibrarySettings, type Upgrade } from "../backend/records";

export type UpgradeStatus = { kind: "learned" } | { kind: "due" } | { kind: "cooldown"; until: Date };

/** Learned after more reviews than the schedule has steps; otherwise due from `dueAt` on. */
export function upgradeStatus(upgrade: Upgrade, now: Date | number): UpgradeStatus {
  if (upgrade.reviews > reviewSteps.length) return { kind: "learned" };
  const at = typeof now === "number" ? now : now.getTime();
  if (at >= upgrade.dueAt.getTime()) return { kind: "due" };
  return { kind: "cooldown", until: upgrade.dueAt };
}

/** The user's native language when it is set and is not English. */
export function nativeLanguageOf(library: Pick<Library, "settings">): string | undefined {
  const language = library.settings.nativeLanguage;
  return language && language !== "en" ? language : undefined;
}

type Switches = Pick<LibrarySettings, "learning" | "nativeLanguage" | "translation" | "vocabularyGame">;

/** Absent counts as learning. */
export const learnsEnglish = (settings: Switches): boolean => settings.learning !== "none";
export const nativeIsEnglish = (settings: Switches): boolean => settings.nativeLanguage === "en";
export const suggestionsOn = (settings: Switches): boolean => learnsEnglish(settings) || nativeIsEnglish(settings);
export const translationOn = (settings: Switches): boolean =>
  settings.translation && learnsEnglish(settings) && !nativeIsEnglish(settings);
export const vocabularyGameOn = (settings: Switches): boolean => settings.vocabularyGame && suggestionsOn(settings);

let languageNames: Intl.DisplayNames | null | undefined;

/** The English name of a language code (de → German); the code itself when there is none. */
export function languageName(code: string): string {
  if (languageNames === undefined) {
    try {
      languageNames = new Intl.DisplayNames(["en"], { type: "language", fallback: "none" });
    } catch {
      languageNames = null;
    }
  }
  try {
    return languageNames?.of(code) ?? code;
  } catch {
    return code; // not a well-formed code
  }
}

const regionalIndicatorOffset = 127_397;

/** The native languages to offer: English first, then the library's by English name, each once. */
export function nativeLanguageChoices(natives: readonly string[]): string[] {
  const offered = [...new Set(natives)].filter((code) => code !== "en");
  return ["en", ...offered.sort((a, b) => languageName(a).localeCompare(languageName(b), "en"))];
}

/** A language code as the pickers show it: its flag, two spaces, its English name. */
export function languageLabel(code: string): string {
  return `${flagEmoji(code)}  ${languageName(code)}`;
}

/** The flag of the region a language code most likely implies (en → 🇺🇸); "" when none follows. */
export function flagEmoji(code: string): string {
  let region: string | undefined;
  try {
    region = new Intl.Locale(code).maximize().region;
  } catch {
    return "";
  }
  if (!region || !/^[A-Z]{2}$/.test(region)) return "";
  return String.fromCodePoint(...[...region].map((letter) => regionalIndicatorOffset + letter.charCodeAt(0)));
}
