// The dictation controller as the screens see it: its one state record and the methods they call. The
// controller keeps the state in one object, replaced whole on every change, and calls every subscriber after.
import type { Command, HistoryEntry, HistoryQuery, ServiceStatus, SessionState } from "../backend/messages";
import type { Library, LibrarySettings, Term } from "../backend/records";

/** The dictation's phase. */
export type OverlayPhase =
  | { type: "idle" }
  | { type: "recording"; handsFree: boolean }
  | { type: "waking" }
  | { type: "offline" }
  | { type: "transcribing" }
  | { type: "result"; text: string; late?: { count: number; offline: boolean } };

/** The main window's pages. */
export const pages = ["home", "insights", "pronunciation", "notetaker", "vocabulary", "dictionary", "snippets", "settings"] as const;
export type Page = (typeof pages)[number];

export const levelCount = 12;

export interface DictationState {
  phase: OverlayPhase;
  /** The last 12 microphone levels, 0 to 1, oldest first. */
  levels: number[];
  expanded: boolean;
  online: boolean;
  outdated: boolean;
  status: ServiceStatus;
  session: SessionState | null;
  enabled: boolean;
  shortcut: string;
  capturingShortcut: boolean;
  /** Wall-clock milliseconds at which the result card closes; null when no countdown runs. */
  dismissAt: number | null;
  learned: Term | null;
  library: Library | null;
  loaded: boolean;
  /** History entries held, newest first. */
  entries: HistoryEntry[];
  /** Ids of held entries that have a recording. */
  recordings: string[];
  hasOlder: boolean;
  hasNewer: boolean;
  search: string;
  paging: boolean;
  wordRequest: { id: string; at: number } | null;
  typedWord: { id: string; reason: string | null } | null;
  pageRequest: { page: Page; at: number } | null;
}

/** The speech engine's status before the backend told anything. */
export function unknownStatus(): ServiceStatus {
  return { speech: { loading: { progress: 0 } }, suggestions: { off: {} } };
}

/** The library and history as they are before anything arrived, and again after an account change. */
export function emptyLibraryState() {
  return {
    library: null,
    loaded: false,
    entries: [],
    recordings: [],
    hasOlder: false,
    hasNewer: false,
    search: "",
  } satisfies Partial<DictationState>;
}

export function initialDictationState(settings: { enabled: boolean; shortcut: string }): DictationState {
  return {
    phase: { type: "idle" },
    levels: Array<number>(levelCount).fill(0),
    expanded: false,
    online: true,
    outdated: false,
    status: unknownStatus(),
    session: null,
    enabled: settings.enabled,
    shortcut: settings.shortcut,
    capturingShortcut: false,
    dismissAt: null,
    learned: null,
    ...emptyLibraryState(),
    paging: false,
    wordRequest: null,
    typedWord: null,
    pageRequest: null,
  };
}

/** What the screens call on the controller. */
export interface DictationController {
  subscribe(listener: () => void): () => void;
  getSnapshot(): DictationState;
  /** Runs `work` now, or once the dictation's text on its way has been handed over. */
  afterDelivery(work: () => void): void;

  send(command: Command): void;
  updateSettings(fields: Partial<LibrarySettings>): void;
  showHistory(query: HistoryQuery): void;
  loadOlder(): void;
  loadNewer(): void;
  /** Dismisses a suggested upgrade; answers the command that undoes it, or null when there is none such. */
  dismissUpgrade(id: string): Command | null;
  dismissSpelling(id: string): Command | null;
  /** Asks the backend to add a typed word; answers the id it goes by. */
  addWord(text: string): string;
  forgetTypedWord(): void;
  keepMicrophoneReady(ready: boolean): void;
  open(page: Page): void;
  openWord(id: string): void;
  /** The vocabulary screen opened the asked-for word: the request (by its time) is done, so it never opens again. */
  wordRequestDone(at: number): void;
  openNews(page: "vocabulary" | "dictionary"): void;
  undoLearned(): void;
  openLearned(): void;
  wake(): void;
  setEnabled(enabled: boolean): void;
  captureShortcut(): void;
  /** One line on the dictation's readiness, for the home screen and the tray menu. */
  readonly statusText: string;
  /** How a hot-key name is shown. */
  keyLabel(name: string): string;
}

/** The methods of `DictationController` besides the store's own: what a fake records. */
export const controllerMethods = [
  "send", "updateSettings", "showHistory", "loadOlder", "loadNewer", "dismissUpgrade", "dismissSpelling", "addWord",
  "forgetTypedWord", "keepMicrophoneReady", "open", "openWord", "wordRequestDone", "openNews", "undoLearned", "openLearned", "wake",
  "setEnabled", "captureShortcut", "keyLabel",
] as const satisfies readonly (keyof DictationController)[];
