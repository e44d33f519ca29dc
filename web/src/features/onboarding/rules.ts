// The onboarding's rules, apart from the screens: whether onboarding is needed at all, when each step counts
// as done, which step shows, where Continue leads, and whether a dictation has been tried.
import type { HistoryEntry } from "../../backend/messages";
import type { Library } from "../../backend/records";
import { suggestionsOn, vocabularyGameOn } from "../../upgrade";

export const onboardingSteps = ["signIn", "welcome", "language", "permissions", "words", "features", "tryIt"] as const;
export type OnboardingStep = (typeof onboardingSteps)[number];

/** The steps that must be done before onboarding may end, in their order. */
const requiredSteps: readonly OnboardingStep[] = ["signIn", "language", "permissions", "words"];

export function isOnboardingStep(value: unknown): value is OnboardingStep {
  return (onboardingSteps as readonly unknown[]).includes(value);
}

/** How many starter words a new user picks. */
export const starterPicks = 3;

/** The user still has to pick starter words: the game is on, starters are offered and nothing much is saved or said. */
export function needsStarterPick(library: Library): boolean {
  return (
    vocabularyGameOn(library.settings) &&
    library.starters.length > 0 &&
    library.saved.length < starterPicks &&
    library.stats.totalWords === 0
  );
}

/** The native-language question is settled: a language is set, or the library offers none to choose from. */
export function languageSettled(library: Library): boolean {
  return library.natives.length === 0 || library.settings.nativeLanguage !== undefined;
}

export interface OnboardingNeeds {
  onboarded: boolean;
  signedIn: boolean;
  /** Both permissions granted. */
  permissionsGranted: boolean;
  library: Library | null;
}

/** Onboarding shows unless a finished, signed-in user with both permissions has nothing left to settle. */
export function needsOnboarding({ onboarded, signedIn, permissionsGranted, library }: OnboardingNeeds): boolean {
  const settled = !library || (languageSettled(library) && !needsStarterPick(library));
  return !(onboarded && signedIn && permissionsGranted && settled);
}

/** When the try-it step first showed, and which entries were held then. */
export interface TryItStart {
  at: number;
  held: ReadonlySet<string>;
}

const letter = /\p{L}/u;

/**
 * A dictation with a letter in its text reached the history since the try-it step began: dated at or after its
 * start, or new since then (entry dates come from the server's clock, which may lag this one).
 */
export function triedIt(entries: readonly HistoryEntry[], start: TryItStart | null): boolean {
  if (!start) return false;
  return entries.some((entry) => (entry.date.getTime() >= start.at || !start.held.has(entry.id)) && letter.test(entry.text));
}

export interface StepInputs {
  signedIn: boolean;
  library: Library | null;
  permissionsGranted: boolean;
  triedIt: boolean;
}

export function stepDone(step: OnboardingStep, inputs: StepInputs): boolean {
  const { library } = inputs;
  switch (step) {
    case "signIn":
      return inputs.signedIn;
    case "language":
      return library !== null && languageSettled(library);
    case "permissions":
      return inputs.permissionsGranted;
    case "words":
      return library !== null && !needsStarterPick(library);
    case "tryIt":
      return inputs.triedIt;
    case "welcome":
    case "features":
      return true;
  }
}

/**
 * The step to show: the first unfinished required step when it comes before the stored one (always, for a user
 * who finished before, with "permissions" when none is unfinished); else the stored step.
 */
export function shownStep(stored: unknown, done: (step: OnboardingStep) => boolean, onboarded: boolean): OnboardingStep {
  const unfinished = requiredSteps.find((step) => !done(step));
  if (onboarded) return unfinished ?? "permissions";
  const current = isOnboardingStep(stored) ? stored : "signIn";
  if (unfinished && onboardingSteps.indexOf(unfinished) < onboardingSteps.indexOf(current)) return unfinished;
  return current;
}

/**
 * The step after `shown`, passing over sign-in while signed in and the starter words while the library's settings
 * turn suggestions off; null after the last.
 */
export function nextStep(shown: OnboardingStep, signedIn: boolean, library: Library | null): OnboardingStep | null {
  const skipped = (step: OnboardingStep) =>
    (step === "signIn" && signedIn) || (step === "words" && library !== null && !suggestionsOn(library.settings));
  return onboardingSteps.slice(onboardingSteps.indexOf(shown) + 1).find((step) => !skipped(step)) ?? null;
}

/** Waiting for the sign-in to finish, or for a new user's library and history. */
export function onboardingBusy(finishingSignIn: boolean, onboarded: boolean, signedIn: boolean, loaded: boolean): boolean {
  return finishingSignIn || (!onboarded && signedIn && !loaded);
}

export function continueLabel(shown: OnboardingStep, onboarded: boolean): string {
  return shown === "tryIt" || onboarded ? "Start Using Quillo" : "Continue";
}
