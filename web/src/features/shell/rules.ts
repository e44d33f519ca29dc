// The main window's decisions as plain functions: which page opens first, what the window shows, its minimum
// size, which sidebar rows carry a dot or a count, and what a key press asks for.
import type { Library } from "../../backend/records";
import { dueUpgrades } from "../../backend/records";
import { pages, type Page } from "../../dictation";
import { vocabularyGameOn } from "../../upgrade/coaching";

export const pageKeys = pages;

export function isPage(value: unknown): value is Page {
  return typeof value === "string" && (pageKeys as readonly string[]).includes(value);
}

/** The first page: the address's "page" parameter when it names one, else Home. */
export function initialPage(search: string): Page {
  const asked = new URLSearchParams(search).get("page");
  return isPage(asked) ? asked : "home";
}

export type WindowView = "update" | "none" | "settingsOverOnboarding" | "onboarding" | "main";

export interface WindowViewInputs {
  outdated: boolean;
  accountLoaded: boolean;
  permissionsLoaded: boolean;
  onboardingShowing: boolean;
  settingsOverOnboarding: boolean;
}

export function windowView(inputs: WindowViewInputs): WindowView {
  if (inputs.outdated) return "update";
  if (!inputs.accountLoaded || !inputs.permissionsLoaded) return "none";
  if (inputs.onboardingShowing) return inputs.settingsOverOnboarding ? "settingsOverOnboarding" : "onboarding";
  return "main";
}

export const minWindowHeight = 480;

/** Logical pixels: onboarding needs the least room, the sidebar the most. */
export function minWindowSize(onboardingShowing: boolean, sidebarHidden: boolean): { width: number; height: number } {
  const width = onboardingShowing ? 600 : sidebarHidden ? 650 : 860;
  return { width, height: minWindowHeight };
}

const newForMs = 7 * 86_400_000;

export interface SeenInputs {
  loaded: boolean;
  library: Pick<Library, "stats"> | null;
  visited: readonly string[];
  now: number;
}

/**
 * A page counts as seen once visited, and for anyone who has dictated for more than a week (or before anything is
 * known, so nothing blinks while loading).
 */
export function pageSeen(page: Page, { loaded, library, visited, now }: SeenInputs): boolean {
  if (!loaded || !library || visited.includes(page)) return true;
  const days = library.stats.days;
  if (days.length === 0) return false;
  const earliest = Math.min(...days.map((day) => day.day.getTime()));
  return now - earliest > newForMs;
}

export type Trailing = { kind: "dot" } | { kind: "count"; count: number } | { kind: "soon" } | null;

export type SidebarPage = "home" | "insights" | "snippets" | "notetaker" | "vocabulary" | "pronunciation" | "dictionary";

/** What sits at the right of a sidebar row. */
export function sidebarTrailing(page: SidebarPage, inputs: SeenInputs & { library: Library | null }): Trailing {
  if (page === "notetaker" || page === "pronunciation") return { kind: "soon" };
  if (page === "home") return null;
  const seen = pageSeen(page, inputs);
  if (page === "vocabulary" && inputs.library && vocabularyGameOn(inputs.library.settings) && seen) {
    const count = dueUpgrades(inputs.library, inputs.now).length;
    return count > 0 ? { kind: "count", count } : null;
  }
  return seen ? null : { kind: "dot" };
}

/** The Vocabulary row is dimmed while its game is off. */
export function sidebarDimmed(page: SidebarPage, library: Library | null): boolean {
  if (page === "notetaker" || page === "pronunciation") return true;
  return page === "vocabulary" && library !== null && !vocabularyGameOn(library.settings);
}

export type ShortcutAction = "undo" | "settings" | "sidebar" | null;

interface KeyLike {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  isComposing?: boolean;
  target: EventTarget | null;
}

function isTextTarget(target: EventTarget | null): boolean {
  if (typeof HTMLElement === "undefined" || !(target instanceof HTMLElement)) return false;
  return target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement || target.isContentEditable;
}

/** Control or Meta without Shift: Z undoes (not inside a text field, where it undoes typing), "," and B. */
export function shortcutAction(event: KeyLike): ShortcutAction {
  if (!(event.ctrlKey || event.metaKey) || event.shiftKey || event.isComposing) return null;
  const key = event.key.toLowerCase();
  if (key === "z") return isTextTarget(event.target) ? null : "undo";
  if (key === ",") return "settings";
  if (key === "b") return "sidebar";
  return null;
}

/** A page that a new request asks for: requests are compared by their time, so asking twice still moves. */
export function requestedPage(
  request: { page: Page; at: number } | null,
  lastSeenAt: number | null,
): Page | null {
  if (!request || request.at === lastSeenAt) return null;
  return request.page;
}
