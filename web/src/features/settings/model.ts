// The settings screen's rules apart from its components: the tabs, the library shown before one arrives, what
// an account-wide switch shows, what the pickers store, the delete confirmation and the app-support table.
import { emptyStats, type Library, type LibrarySettings } from "../../backend/records";
import type { Microphone } from "../../native";
import { slots, type FormatModel, type Slot, type Style } from "../../settings";
import type { IconName } from "../../upgrade";

export const settingsTabs = [
  { key: "general", icon: "gear", gradient: "var(--gradient-grey)" },
  { key: "features", icon: "sparkles", gradient: "var(--gradient-purple)" },
  { key: "experimental", icon: "flask", gradient: "var(--gradient-orange)" },
  { key: "developer", icon: "hammer", gradient: "var(--gradient-blue)" },
] as const satisfies readonly { key: string; icon: IconName; gradient: string }[];
export type SettingsTab = (typeof settingsTabs)[number]["key"];

export function offeredTabs(developerMode: boolean): SettingsTab[] {
  return settingsTabs.map((tab) => tab.key).filter((key) => key !== "developer" || developerMode);
}

/** The stored tab when it is offered; "general" otherwise. */
export function visibleTab(stored: unknown, developerMode: boolean): SettingsTab {
  return offeredTabs(developerMode).find((key) => key === stored) ?? "general";
}

export function tabLabel(key: SettingsTab): string {
  return key.charAt(0).toUpperCase() + key.slice(1);
}

/** What the account-wide rows show until the first library arrives. */
export const placeholderLibrary: Library = {
  terms: [],
  snippets: [],
  said: [],
  suggested: [],
  saved: [],
  spellings: [],
  analyzing: false,
  wordsUntilAnalysis: 0,
  stats: emptyStats(),
  wordListMissing: false,
  settings: {
    suggestions: true,
    triggerPhrases: "",
    format: true,
    translation: true,
    vocabularyGame: true,
    smartMatching: true,
    dueTranslations: true,
    speedLimit: false,
  },
  natives: [],
  starters: [],
  rules: { analysisWords: 0, speedLimit: 0, shownCooldown: 0 },
};

/** Switches that read as on while the settings lack them. */
export const defaultOnSettings = ["funnyEvents", "saveRecordings", "chatNames", "chatSuggestions", "learnEdits"] as const;

/** The account-wide settings that are switches. */
export type SwitchSetting =
  | "suggestions"
  | "format"
  | "translation"
  | "vocabularyGame"
  | "smartMatching"
  | "dueTranslations"
  | "speedLimit"
  | (typeof defaultOnSettings)[number]
  | "advancedFallback"
  | "sendIt";

export function switchValue(settings: LibrarySettings, key: SwitchSetting): boolean {
  const value = settings[key];
  if (typeof value === "boolean") return value;
  return (defaultOnSettings as readonly string[]).includes(key);
}

export const soundStyleOf = (value: string): Style => (value === "tap" ? "tap" : "punt");
export const formatModelOf = (value: string): FormatModel => (value === "q7" ? "q7" : "larkspan");
export const slotOf = (value: string): Slot | null => (slots as readonly string[]).find((slot) => slot === value) as Slot | null ?? null;

/** The stored microphone while it is connected; the system default ("") otherwise. */
export function microphoneSelectValue(stored: string, microphones: readonly Microphone[]): string {
  return microphones.some((microphone) => microphone.id === stored) ? stored : "";
}

/** The typed confirmation matches the account's e-mail, ignoring case and surrounding spaces. */
export function deleteEnabled(email: string, typed: string, running: boolean): boolean {
  return email !== "" && !running && typed.trim().toLowerCase() === email.toLowerCase();
}

export type SupportLevel = "full" | "partial" | "none";

export interface ContextSource {
  level: SupportLevel;
  description: string;
  apps: readonly string[];
}

/** What each kind of application lets the dictation read around the cursor. */
export const contextSources: readonly ContextSource[] = [
  { level: "full", description: "The thread's last 6 assistant messages, read through vq's CLI", apps: ["vq"] },
  {
    level: "full",
    description:
      "The last 4,000 characters of scrollback. Sessions of Claude Code, Codex, Gemini CLI and Neovim count under those tools' sites",
    apps: ["Ghostty", "Terminal", "iTerm2", "Warp", "kitty", "Alacritty", "WezTerm"],
  },
  { level: "full", description: "The page's text above the field. Words count under the site", apps: ["Browsers"] },
  { level: "full", description: "The text above the field", apps: ["Slack", "Cursor", "VS Code", "Claude", "Codex", "other web-based apps"] },
  {
    level: "partial",
    description: "The window's text above the field, read for at most 0.3 s",
    apps: ["ChatGPT", "Messages", "Mail", "Notes", "other native apps"],
  },
  { level: "none", description: "Shows no text to accessibility, so no chat", apps: ["Telegram"] },
];

export function appSupportSummary(sources: readonly ContextSource[] = contextSources): string {
  const count = (level: SupportLevel) => sources.filter((source) => source.level === level).length;
  return `${count("full")} full · ${count("partial")} partial · ${count("none")} none`;
}
