import { describe, expect, it, vi } from "vitest";
import {
  createSettingsStore,
  deviceId,
  forgetAccountUiKeys,
  memoryStorage,
  migrateLegacyUiKeys,
  readLocalSettings,
  type LocalSettings,
} from "./store";

const windowsAgent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36";
const macAgent = "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)";

const defaults: LocalSettings = {
  enabled: true,
  shortcut: "rightControl",
  sounds: true,
  soundStyle: "punt",
  microphone: "",
  microphoneReady: false,
  debug: false,
  formatModel: "larkspan",
  slot: "bottom",
};

describe("reading the stored settings", () => {
  it.each<[string, string | null, Partial<LocalSettings>]>([
    ["absent", null, {}],
    ["null", "null", {}],
    ["an array", "[]", {}],
    ["a number", "7", {}],
    ["unparsable text", "{slot: left", {}],
    ["a bad style beside a good slot", '{"soundStyle":"loud","slot":"left"}', { slot: "left" }],
    ["every field of the wrong type",
      '{"enabled":"yes","shortcut":5,"sounds":null,"soundStyle":1,"microphone":false,"microphoneReady":"true","debug":1,"formatModel":"gpt","slot":"middle"}',
      {}],
    ["every field set",
      '{"enabled":false,"shortcut":"f9","sounds":false,"soundStyle":"tap","microphone":"mic-2","microphoneReady":true,"debug":true,"formatModel":"q7","slot":"top"}',
      { enabled: false, shortcut: "f9", sounds: false, soundStyle: "tap", microphone: "mic-2", microphoneReady: true, debug: true, formatModel: "q7", slot: "top" }],
    ["an unknown field", '{"volume":11,"sounds":false}', { sounds: false }],
  ])("%s", (_name, text, fields) => {
    expect(readLocalSettings(text, windowsAgent)).toEqual({ ...defaults, ...fields });
  });

  it("defaults the shortcut to fn on a Mac", () => {
    expect(readLocalSettings(null, macAgent).shortcut).toBe("fn");
  });
});

/** A stand-in for another window writing the shared storage: the write, then this window's storage event. */
function foreignWrite(storage: Storage, events: EventTarget, key: string, value: string): void {
  storage.setItem(key, value);
  events.dispatchEvent(Object.assign(new Event("storage"), { key }));
}

describe("settingsStore", () => {
  function makeStore(developerMode = true) {
    const storage = memoryStorage();
    const events = new EventTarget();
    const store = createSettingsStore({ storage, events, developerMode, userAgent: windowsAgent });
    return { storage, events, store };
  }

  it("hands out the same object until a change, then a new one written whole", () => {
    const { storage, store } = makeStore();
    const listener = vi.fn();
    store.subscribe(listener);
    const first = store.get();
    expect(store.get()).toBe(first);
    expect(store.getSnapshot()).toBe(first);

    store.set({ slot: "left" });
    expect(listener).toHaveBeenCalledTimes(1);
    expect(store.get()).not.toBe(first);
    expect(store.get()).toEqual({ ...defaults, slot: "left" });
    expect(JSON.parse(storage.getItem("settings")!)).toEqual({ ...defaults, slot: "left" });
  });

  it("follows another window's writes of settings and no other key", () => {
    const { storage, events, store } = makeStore();
    const listener = vi.fn();
    const unsubscribe = store.subscribe(listener);
    const before = store.get();

    foreignWrite(storage, events, "ui.sidebarHidden", "true");
    expect(listener).not.toHaveBeenCalled();
    expect(store.get()).toBe(before);

    foreignWrite(storage, events, "settings", '{"slot":"top","sounds":false}');
    expect(listener).toHaveBeenCalledTimes(1);
    expect(store.get()).toEqual({ ...defaults, slot: "top", sounds: false });

    unsubscribe();
    foreignWrite(storage, events, "settings", "{}");
    expect(listener).toHaveBeenCalledTimes(1);
  });

  it("does not undo another window's write that has not reached it yet", () => {
    const { storage, store } = makeStore();
    storage.setItem("settings", JSON.stringify({ ...defaults, slot: "right" }));
    store.set({ enabled: false });
    expect(store.get()).toMatchObject({ slot: "right", enabled: false });
  });

  it.each([
    [true, true, "q7"],
    [false, false, "larkspan"],
  ] as const)("developer mode %s: debug %s, format model %s", (developerMode, debug, formatModel) => {
    const { store } = makeStore(developerMode);
    store.set({ debug: true, formatModel: "q7" });
    expect(store.get()).toMatchObject({ debug: true, formatModel: "q7" });
    expect(store.debug).toBe(debug);
    expect(store.formatModel).toBe(formatModel);
  });
});

describe("deviceId", () => {
  it("makes an id once and keeps it", () => {
    const storage = memoryStorage();
    const id = deviceId(storage);
    expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(deviceId(storage)).toBe(id);
    expect(storage.getItem("device")).toBe(id);
  });
});

describe("ui keys", () => {
  function storageWith(items: Record<string, unknown>): Storage {
    const storage = memoryStorage();
    for (const [key, value] of Object.entries(items)) storage.setItem(key, JSON.stringify(value));
    return storage;
  }
  const read = (storage: Storage, key: string) => JSON.parse(storage.getItem(key) ?? "null") as unknown;

  it.each<[string, string | null, Record<string, unknown>, unknown, unknown]>([
    ["signed in, both legacy keys", "ann@example.com", { "ui.onboarded": true, "ui.visited": ["home", "insights"] },
      { "ann@example.com": true }, { "ann@example.com": ["home", "insights"] }],
    ["signed in, merged into existing maps", "ann@example.com",
      { "ui.onboarded": true, "ui.onboardedAccounts": { "bob@example.com": true }, "ui.visitedPages": { "bob@example.com": [] } },
      { "bob@example.com": true, "ann@example.com": true }, { "bob@example.com": [] }],
    ["signed in, legacy flag false", "ann@example.com", { "ui.onboarded": false }, null, null],
    ["signed in without an e-mail", "", { "ui.onboarded": true }, { "": true }, null],
    ["signed in, nothing legacy", "ann@example.com", {}, null, null],
    ["signed out: removed, not moved", null, { "ui.onboarded": true, "ui.visited": ["home"] }, null, null],
  ])("migration %s", (_name, account, items, onboarded, visited) => {
    const storage = storageWith(items);
    migrateLegacyUiKeys(account, storage);
    expect(read(storage, "ui.onboardedAccounts")).toEqual(onboarded);
    expect(read(storage, "ui.visitedPages")).toEqual(visited);
    expect(storage.getItem("ui.onboarded")).toBeNull();
    expect(storage.getItem("ui.visited")).toBeNull();
  });

  it.each(["ann@example.com", ""])("forgets the deleted account %j and its onboarding step only", (account) => {
    const storage = storageWith({
      "ui.onboardedAccounts": { [account]: true, "bob@example.com": true },
      "ui.visitedPages": { [account]: ["home"], "bob@example.com": ["home"] },
      "ui.onboardingStep": "microphone",
      "ui.settingsTab": "account",
      settings: { slot: "top" },
    });
    forgetAccountUiKeys(account, storage);
    expect(read(storage, "ui.onboardedAccounts")).toEqual({ "bob@example.com": true });
    expect(read(storage, "ui.visitedPages")).toEqual({ "bob@example.com": ["home"] });
    expect(storage.getItem("ui.onboardingStep")).toBeNull();
    expect(read(storage, "ui.settingsTab")).toBe("account");
    expect(read(storage, "settings")).toEqual({ slot: "top" });
  });
});
