// Device-local preferences in web storage, shared by the three windows of the program (same origin).
//
// "settings" holds `LocalSettings` as JSON; "device" the installation id; "serverURL" the developer's backend
// choice; keys under "ui." hold interface state as JSON text. Each window keeps its own `settingsStore` and
// follows the other windows' writes through the storage event.
import { useSyncExternalStore } from "react";
import { z } from "../kit/schema";

/** Developer settings and debug switches are available in this build. */
export const developerMode = true;

export const storageKeys = {
  settings: "settings",
  device: "device",
  serverUrl: "serverURL",
  onboardedAccounts: "ui.onboardedAccounts",
  visitedPages: "ui.visitedPages",
  onboardingStep: "ui.onboardingStep",
  settingsTab: "ui.settingsTab",
  sidebarHidden: "ui.sidebarHidden",
  vocabularyDebugOpen: "ui.vocabularyDebugOpen",
  legacyOnboarded: "ui.onboarded",
  legacyVisited: "ui.visited",
} as const;

/** Values of the "ui." keys when absent or unreadable (per-account maps: the value of a missing entry). */
export const uiDefaults = {
  onboardedAccounts: false,
  visitedPages: [] as readonly string[],
  onboardingStep: "signIn",
  settingsTab: "general",
  sidebarHidden: false,
  vocabularyDebugOpen: false,
} as const;

export const slots = ["top", "bottom", "left", "right"] as const;
export type Slot = (typeof slots)[number];
export const Slot = z.enum(slots);

export const soundStyles = ["punt", "tap"] as const;
export type Style = (typeof soundStyles)[number];

export const formatModels = ["larkspan", "q7"] as const;
export type FormatModel = (typeof formatModels)[number];

export interface LocalSettings {
  enabled: boolean;
  shortcut: string;
  sounds: boolean;
  soundStyle: Style;
  microphone: string;
  microphoneReady: boolean;
  debug: boolean;
  formatModel: FormatModel;
  slot: Slot;
}

function currentUserAgent(): string {
  return globalThis.navigator?.userAgent ?? "";
}

/** "fn" on a Mac keyboard, the right Control key everywhere else. */
export function defaultShortcut(userAgent: string = currentUserAgent()): string {
  return userAgent.includes("Mac") ? "fn" : "rightControl";
}

function settingsSchema(userAgent: string) {
  return z.object({
    enabled: z.boolean().catch(true),
    shortcut: z.string().catch(() => defaultShortcut(userAgent)),
    sounds: z.boolean().catch(true),
    soundStyle: z.enum(soundStyles).catch("punt"),
    microphone: z.string().catch(""),
    microphoneReady: z.boolean().catch(false),
    debug: z.boolean().catch(false),
    formatModel: z.enum(formatModels).catch("larkspan"),
    slot: Slot.catch("bottom"),
  });
}

export function parseOrUndefined(text: string | null): unknown {
  if (text === null) return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

export function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/**
 * Reads the stored text field by field: a field that is missing or invalid takes its default, the others keep
 * their values; unknown fields are dropped. Anything but a JSON object reads as all defaults.
 */
export function readLocalSettings(text: string | null, userAgent: string = currentUserAgent()): LocalSettings {
  const parsed = parseOrUndefined(text);
  return settingsSchema(userAgent).parse(isPlainObject(parsed) ? parsed : {});
}

export interface SettingsStore {
  /** The current settings: the same object until the next change. */
  get(): LocalSettings;
  /** Same as `get`, under the name external-store hooks expect. */
  getSnapshot(): LocalSettings;
  /** Replaces the given fields, writes the whole object and notifies every subscriber. */
  set(fields: Partial<LocalSettings>): void;
  subscribe(listener: () => void): () => void;
  /** The debug switch, honoured only in developer builds. */
  readonly debug: boolean;
  /** The formatting model to name in a dictation start; a chosen model is honoured only in developer builds. */
  readonly formatModel: FormatModel;
}

export interface SettingsStoreOptions {
  storage: Pick<Storage, "getItem" | "setItem">;
  /** Where storage events of other windows arrive; none in a page-less test. */
  events?: Pick<EventTarget, "addEventListener"> | undefined;
  developerMode?: boolean;
  userAgent?: string;
}

export function createSettingsStore(options: SettingsStoreOptions): SettingsStore {
  const { storage } = options;
  const developer = options.developerMode ?? developerMode;
  const userAgent = options.userAgent ?? currentUserAgent();
  const listeners = new Set<() => void>();
  const read = () => readLocalSettings(storage.getItem(storageKeys.settings), userAgent);
  let current = read();

  const notify = () => {
    for (const listener of [...listeners]) listener();
  };

  options.events?.addEventListener("storage", (event) => {
    // A window never receives the event of its own writes; its `set` has already notified.
    if ((event as StorageEvent).key !== storageKeys.settings) return;
    current = read();
    notify();
  });

  const store: SettingsStore = {
    get: () => current,
    getSnapshot: () => current,
    set(fields) {
      // Start from what is stored, not from this window's copy: another window's write may not have reached
      // us as an event yet, and writing the stale copy would undo it.
      current = { ...read(), ...fields };
      storage.setItem(storageKeys.settings, JSON.stringify(current));
      notify();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    get debug() {
      return developer && current.debug;
    },
    get formatModel() {
      return developer ? current.formatModel : "larkspan";
    },
  };
  return store;
}

/** Web storage kept in memory, for a page-less environment. */
export function memoryStorage(): Storage {
  const items = new Map<string, string>();
  return {
    get length() {
      return items.size;
    },
    clear: () => items.clear(),
    getItem: (key) => items.get(key) ?? null,
    key: (index) => [...items.keys()][index] ?? null,
    removeItem: (key) => void items.delete(key),
    setItem: (key, value) => void items.set(key, String(value)),
  };
}

export function pageStorage(): Storage {
  return globalThis.localStorage ?? fallbackStorage;
}
const fallbackStorage = memoryStorage();

/** This window's settings store. */
export const settingsStore: SettingsStore = createSettingsStore({
  storage: pageStorage(),
  events: typeof window === "undefined" ? undefined : window,
});

/** The current settings; re-renders on every change, from this window or another. */
export function useSettings(): LocalSettings {
  return useSyncExternalStore(settingsStore.subscribe, settingsStore.get);
}

/** The installation id, made and stored the first time it is asked for. */
export function deviceId(storage: Pick<Storage, "getItem" | "setItem"> = pageStorage()): string {
  const stored = storage.getItem(storageKeys.device);
  if (stored) return stored;
  const id = crypto.randomUUID().toLowerCase();
  storage.setItem(storageKeys.device, id);
  return id;
}

// ---- "ui." keys ----

type UiStorage = Pick<Storage, "getItem" | "setItem" | "removeItem">;

function readAccountMap(storage: UiStorage, key: string): Record<string, unknown> {
  const parsed = parseOrUndefined(storage.getItem(key));
  return isPlainObject(parsed) ? { ...parsed } : {};
}

/** Tells this window's preference hooks that a key changed underneath them. */
function announce(key: string): void {
  if (typeof window === "undefined" || typeof StorageEvent === "undefined") return;
  window.dispatchEvent(new StorageEvent("storage", { key }));
}

/**
 * Moves the account-less flags of older builds to the signed-in account (`account` is its e-mail, "" when it
 * has none; null when nobody is signed in), then removes them either way.
 */
export function migrateLegacyUiKeys(account: string | null, storage: UiStorage = pageStorage()): void {
  const changed: string[] = [];
  if (account !== null) {
    if (parseOrUndefined(storage.getItem(storageKeys.legacyOnboarded)) === true) {
      const map = readAccountMap(storage, storageKeys.onboardedAccounts);
      map[account] = true;
      storage.setItem(storageKeys.onboardedAccounts, JSON.stringify(map));
      changed.push(storageKeys.onboardedAccounts);
    }
    const visited = parseOrUndefined(storage.getItem(storageKeys.legacyVisited));
    if (Array.isArray(visited) && visited.every((page) => typeof page === "string")) {
      const map = readAccountMap(storage, storageKeys.visitedPages);
      map[account] = visited;
      storage.setItem(storageKeys.visitedPages, JSON.stringify(map));
      changed.push(storageKeys.visitedPages);
    }
  }
  storage.removeItem(storageKeys.legacyOnboarded);
  storage.removeItem(storageKeys.legacyVisited);
  for (const key of changed) announce(key);
}

/** After an account is deleted: forget its interface state and tell this window's hooks to read again. */
export function forgetAccountUiKeys(account: string, storage: UiStorage = pageStorage()): void {
  for (const key of [storageKeys.onboardedAccounts, storageKeys.visitedPages]) {
    const map = readAccountMap(storage, key);
    if (!Object.hasOwn(map, account)) continue;
    delete map[account];
    storage.setItem(key, JSON.stringify(map));
  }
  storage.removeItem(storageKeys.onboardingStep);
  for (const key of [storageKeys.onboardedAccounts, storageKeys.visitedPages, storageKeys.onboardingStep]) {
    announce(key);
  }
}
