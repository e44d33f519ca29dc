// Texts that depend on the desktop the program runs on. Where a text was written for one desktop and names it
// (its file manager, its key symbols, its installer), Linux gets its own wording; the other desktops keep the
// original text.

export type Desktop = "linux" | "mac" | "windows";

export function desktopOf(userAgent: string): Desktop {
  if (userAgent.includes("Mac")) return "mac";
  if (userAgent.includes("Windows")) return "windows";
  return "linux";
}

export type Modifier = "command" | "option" | "control" | "shift";

export interface PlatformWording {
  /** The history menu item that shows a saved recording in the file manager. */
  showRecording: string;
  /** The sign-in panel's last line. */
  signInDetail: string;
  /** The permissions panel's detail. */
  permissionsDetail: string;
  /** Ends the accessibility permission's detail: where the user grants it (nothing where nothing opens). */
  accessibilityHint: string;
  /** The onboarding feature row on better words, with the keys that pick a suggestion. */
  sharperDetail: string;
  /** Under the download button of the update screen. */
  installHint: string;
  /** What follows "/download" in the download page's address. */
  downloadPath: string;
  /** How a modifier key is written after "Left " or "Right " (Right ⌃, Right Ctrl). */
  modifier: Readonly<Record<Modifier, string>>;
}

const signInMac = "Your dictations, words and progress stay in it, on every Mac you sign in on.";
const sharperMac = "Lean on a plain phrase and Quillo offers the stronger word. ⌥1 to ⌥5 picks one.";
const macSymbols = { command: "⌘", option: "⌥", control: "⌃", shift: "⇧" } as const;

const mac: PlatformWording = {
  showRecording: "Show in Finder",
  signInDetail: signInMac,
  permissionsDetail: "macOS asks before any app can hear you or type for you.",
  accessibilityHint: " Turn on Quillo in the list that opens.",
  sharperDetail: sharperMac,
  installHint: "Drag it into Applications, then open it from there.",
  downloadPath: "",
  modifier: macSymbols,
};

const wording: Readonly<Record<Desktop, PlatformWording>> = {
  mac,
  windows: { ...mac, installHint: "Run the installer, then open Quillo.", downloadPath: "/windows" },
  linux: {
    showRecording: "Show in Folder",
    signInDetail: "Your dictations, words and progress stay in it, on every computer you sign in on.",
    permissionsDetail: "Your desktop may ask before any app can hear you or type for you.",
    accessibilityHint: "",
    sharperDetail: "Lean on a plain phrase and Quillo offers the stronger word. Alt+1 to Alt+5 picks one.",
    installHint: "Replace Quillo with the downloaded file, then open it.",
    downloadPath: "/linux",
    modifier: { command: "Super", option: "Alt", control: "Ctrl", shift: "Shift" },
  },
};

export function wordingFor(desktop: Desktop): PlatformWording {
  return wording[desktop];
}

/** The wording of the desktop this page runs on. */
export const platformText: PlatformWording = wordingFor(desktopOf(globalThis.navigator?.userAgent ?? ""));
