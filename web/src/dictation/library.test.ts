// The library and history the controller holds: how server events change them, the commands the screens send,
// and the account watcher.
import { afterEach, describe, expect, it } from "vitest";
import type { HistoryEntry } from "../backend/messages";
import { startHarness, type Harness } from "../testing/dictation";
import { fixtureId, historyEntryFixture, wireLibrary, wireUpgrade } from "../testing/fixtures";
import { applyEntry, extendWithPage } from "./history";

let h: Harness;
afterEach(() => h?.dispose());

const at = (hour: number) => `2025-03-04T${String(hour).padStart(2, "0")}:00:00Z`;
const entry = (id: string, hour: number): HistoryEntry => historyEntryFixture({ id, date: at(hour) });
const ids = (entries: HistoryEntry[]) => entries.map((e) => e.id);
const [a, b, c, d] = [fixtureId(), fixtureId(), fixtureId(), fixtureId()];

describe("history entries", () => {
  const held = { entries: [entry(a, 12), entry(b, 10)], recordings: [], hasOlder: false, hasNewer: false, search: "" };

  it.each<[string, Partial<typeof held>, HistoryEntry, string[] | null]>([
    ["between two held entries", {}, entry(c, 11), [a, c, b]],
    ["newer than all", {}, entry(c, 13), [c, a, b]],
    ["older than all, nothing older beyond", {}, entry(c, 9), [a, b, c]],
    ["older than all while older entries exist: not taken", { hasOlder: true }, entry(c, 9), null],
    ["any new entry after a jump (newer ones exist): not taken", { hasNewer: true }, entry(c, 13), null],
    ["a held entry: replaced in place, even after a jump", { hasNewer: true }, { ...entry(b, 10), text: "fixed" }, [a, b]],
  ])("%s", (_, fields, incoming, expected) => {
    const change = applyEntry({ ...held, ...fields }, incoming, true);
    if (expected === null) return expect(change).toBeNull();
    expect(ids(change!.entries!)).toEqual(expected);
    expect(change!.entries!.find((e) => e.id === incoming.id)).toEqual(incoming);
    expect(change!.recordings).toEqual([incoming.id]);
  });

  it("an entry without a recording leaves the recordings as they are", () => {
    expect(applyEntry({ ...held, recordings: [a] }, entry(c, 11), false)!.recordings).toEqual([a]);
  });

  it.each([
    ["an older page adds the entries it does not hold, after the held ones", "older", [b, c], [a, b, c]],
    ["a newer page adds them before", "newer", [d, a], [d, a, b]],
  ] as const)("%s", (_, kind, pageIds, expected) => {
    const page = {
      query: { search: "", page: kind === "older" ? { older: { than: new Date(at(10)) } } : { newer: { than: new Date(at(12)) } } },
      entries: pageIds.map((id, i) => entry(id, kind === "older" ? 10 - i : 13 - i)),
      recordings: [b, c],
      older: true,
      newer: false,
    };
    const change = extendWithPage(held, page)!;
    expect(ids(change.entries!)).toEqual(expected);
    expect(change.recordings).toEqual([b, c]);
    expect(change[kind === "older" ? "hasOlder" : "hasNewer"]).toBe(kind === "older");
  });

  it("a page for another search than the held one is dropped", () => {
    const page = { query: { search: "old", page: { older: { than: new Date(at(10)) } } }, entries: [], recordings: [], older: false, newer: false };
    expect(extendWithPage(held, page)).toBeNull();
  });
});

function pageEvent(kind: "latest" | "older", entries: { id: string; hour: number }[], fields: Record<string, unknown> = {}) {
  return {
    page: {
      query: { search: "", page: kind === "latest" ? { latest: {} } : { older: { than: at(10) } } },
      entries: entries.map((e) => ({ id: e.id, date: at(e.hour), text: "t", duration: 1 })),
      recordings: [],
      older: true,
      newer: false,
      ...fields,
    },
  };
}

describe("library state", () => {
  it("asks for the newest history once at construction and is loaded after both a library and a page", async () => {
    h = await startHarness();
    expect(h.session.messages[0]).toEqual({ history: { _0: { search: "", page: { latest: {} } } } });
    await h.event({ library: { library: wireLibrary() } });
    expect(h.dictation.getSnapshot().loaded).toBe(false);
    await h.event(pageEvent("latest", [{ id: a, hour: 12 }]));
    expect(h.dictation.getSnapshot().loaded).toBe(true);
  });

  it("loads older entries once until the page arrives", async () => {
    h = await startHarness();
    await h.event(pageEvent("latest", [{ id: a, hour: 12 }, { id: b, hour: 10 }]));
    h.dictation.loadOlder();
    h.dictation.loadOlder();
    const queries = () => h.session.messages.filter((m) => "history" in m);
    expect(queries()).toHaveLength(2);
    expect(queries()[1]).toEqual({ history: { _0: { search: "", page: { older: { than: new Date(at(10)) } } } } });
    await h.event(pageEvent("older", [{ id: b, hour: 10 }, { id: c, hour: 9 }], { older: false }));
    expect(ids(h.dictation.getSnapshot().entries)).toEqual([a, b, c]);
    expect(h.dictation.getSnapshot()).toMatchObject({ paging: false, hasOlder: false });
    h.dictation.loadOlder();
    expect(queries()).toHaveLength(2);
  });

  it("dismisses a suggested upgrade with the command that undoes it; an unknown id sends nothing", async () => {
    h = await startHarness();
    const upgrade = wireUpgrade({ id: fixtureId().toUpperCase() });
    await h.event({ library: { library: wireLibrary({ suggested: [wireUpgrade(), upgrade] }) } });
    const held = h.dictation.getSnapshot().library!.suggested[1]!;
    expect(h.dictation.dismissUpgrade(fixtureId())).toBeNull();
    const sent = h.session.messages.length;
    expect(h.dictation.dismissUpgrade(String(upgrade.id))).toEqual({ restoreUpgrade: { upgrade: held, at: 1 } });
    expect(h.session.messages.slice(sent)).toMatchObject([{ command: { _0: { dismissUpgrade: { id: held.id } } } }]);
  });

  it("merges setting changes into the library and sends them whole; before any library nothing", async () => {
    h = await startHarness();
    h.dictation.updateSettings({ sendIt: true });
    expect(h.session.kinds()).not.toContain("command");
    await h.event({ library: { library: wireLibrary() } });
    h.dictation.updateSettings({ sendIt: true });
    const settings = h.dictation.getSnapshot().library!.settings;
    expect(settings.sendIt).toBe(true);
    expect(h.session.messages.at(-1)).toMatchObject({ command: { _0: { settings: { settings } } } });
  });

  it.each([
    ["a word", wireUpgrade(), null, null],
    ["a refusal with its reason", null, "Not a word.", "Not a word."],
    ["a refusal without one", null, null, "Couldn't add that."],
  ])("a typed word answered with %s", async (_, word, reason, shown) => {
    h = await startHarness();
    const id = h.dictation.addWord("serendipity");
    expect(h.session.messages.at(-1)).toMatchObject({ command: { _0: { addWord: { id, text: "serendipity" } } } });
    await h.event({ wordAdded: { id: fixtureId(), word: null, reason: "other dialog" } });
    expect(h.dictation.getSnapshot().typedWord).toEqual({ id, reason: null });
    await h.event({ wordAdded: { id, word, reason } });
    const state = h.dictation.getSnapshot();
    if (word) expect(state).toMatchObject({ typedWord: null, wordRequest: { id, at: Date.now() } });
    else expect(state.typedWord).toEqual({ id, reason: shown });
  });

  it("keeps a word request until the screen is done with it: then it is gone, and only a new one comes back", async () => {
    h = await startHarness();
    h.dictation.openWord("word-1");
    const first = h.dictation.getSnapshot().wordRequest!;
    expect(first.id).toBe("word-1");
    h.dictation.wordRequestDone(first.at - 1); // an older request's time changes nothing
    expect(h.dictation.getSnapshot().wordRequest).toBe(first);
    h.dictation.wordRequestDone(first.at);
    expect(h.dictation.getSnapshot().wordRequest).toBeNull();
    h.skewWall(1);
    h.dictation.openWord("word-1");
    expect(h.dictation.getSnapshot().wordRequest).toEqual({ id: "word-1", at: first.at + 1 });
  });

  it("shows a word learned from an edit when the library holds it, for 8 s", async () => {
    h = await startHarness();
    h.shell.answer("edits_field", 5).answer("edits_watch", { word: "Nestwick", heard: "nest wick" });
    await h.key("down");
    await h.key("up", 1);
    await h.final("nest wick");
    await h.wait();
    const learnEdit = h.session.messages.flatMap((m) => ("command" in m && "learnEdit" in m.command._0 ? [m.command._0.learnEdit] : []));
    expect(learnEdit).toEqual([{ id: expect.any(String), word: "Nestwick", heard: "nest wick" }]);
    const termId = learnEdit[0]!.id;
    await h.event({ library: { library: wireLibrary({ terms: [{ id: termId, text: "Nestwick" }] }) } });
    expect(h.dictation.getSnapshot().learned).toEqual({ id: termId, text: "Nestwick" });
    expect(h.commands("overlay_show").at(-1)).toEqual({ visible: true });
    await h.wait(8000);
    expect(h.dictation.getSnapshot().learned).toBeNull();
  });

  it("sends how many due words the overlay shows when the due list changes, for the current dictation only", async () => {
    h = await startHarness();
    await h.key("down");
    const id = h.sessionId();
    const state = (session: string, due: unknown[]) => ({
      session: { state: { session, callouts: [], chips: [], struggling: false, heard: "", due, news: false } },
    });
    const due = [{ word: wireUpgrade({ better: "crucial" }) }];
    await h.event(state(fixtureId(), due));
    expect(h.dictation.getSnapshot().session).toBeNull();
    await h.event(state(id, due));
    await h.event(state(id, due));
    expect(h.session.sessionMessages(id).filter((m) => "showing" in m)).toEqual([{ showing: { due: 1 } }]);
  });
});

describe("closed sessions", () => {
  it.each([
    ["unauthorized", "Sign in to dictate"],
    ["unknown", "Update Quillo to dictate"],
  ])("%s: the speech status says %s and a waking phase ends", async (reason, message) => {
    h = await startHarness({ status: { status: { status: { speech: { asleep: {} }, suggestions: { ready: {} } } } } });
    await h.key("down");
    expect(h.phase()).toBe("waking");
    h.session.handlers.online(false);
    await h.event({ closed: { reason } });
    expect(h.dictation.getSnapshot()).toMatchObject({
      phase: { type: "idle" },
      online: true,
      status: { speech: { failed: { message } }, suggestions: { ready: {} } },
    });
  });

  it("outdated sets outdated and shows the main window once", async () => {
    h = await startHarness();
    await h.event({ closed: { reason: "outdated" } });
    await h.event({ closed: { reason: "outdated" } });
    expect(h.dictation.getSnapshot().outdated).toBe(true);
    expect(h.snapshots().at(-1)).toMatchObject({ status: { speech: { failed: { message: "Update Quillo to dictate" } } } });
    expect(h.commands("show_main")).toHaveLength(1);
  });

  it("deleted forgets the account, and the watcher starts over signed out", async () => {
    h = await startHarness();
    await h.event({ closed: { reason: "deleted" } });
    expect(h.account.callsOf("forgetDeleted")).toHaveLength(1);
    expect(h.session.reconnects).toBe(1);
    expect(h.commands("hotkey_configure").at(-1)).toEqual({ shortcut: "rightControl", enabled: false });
  });
});

describe("the account watcher", () => {
  it("a token refresh for the same account changes nothing; another e-mail starts over with the newest history", async () => {
    h = await startHarness();
    await h.event({ library: { library: wireLibrary() } });
    await h.event(pageEvent("latest", [{ id: a, hour: 12 }], { query: { search: "ship", page: { latest: {} } } }));
    const session = h.account.getSnapshot().session!;
    h.account.set({ session: { ...session, accessToken: "fresh" } });
    expect(h.session.reconnects).toBe(0);
    expect(h.dictation.getSnapshot().search).toBe("ship");
    const sent = h.session.messages.length;
    h.account.set({ session: { ...session, email: "bo@example.com" } });
    expect(h.session.reconnects).toBe(1);
    expect(h.dictation.getSnapshot()).toMatchObject({ library: null, loaded: false, entries: [], search: "", status: { speech: { loading: { progress: 0 } } } });
    expect(h.session.messages.slice(sent)).toEqual([{ history: { _0: { search: "", page: { latest: {} } } } }]);
  });

  it("after a switch, stays unloaded (the spinner) until the new account's first history page, also once its library came", async () => {
    h = await startHarness();
    await h.event({ library: { library: wireLibrary() } });
    await h.event(pageEvent("latest", [{ id: a, hour: 12 }]));
    expect(h.dictation.getSnapshot().loaded).toBe(true);
    h.account.set({ session: { ...h.account.getSnapshot().session!, email: "bo@example.com" } });
    await h.event({ library: { library: wireLibrary() } });
    expect(h.dictation.getSnapshot()).toMatchObject({ loaded: false, entries: [] });
    await h.event(pageEvent("latest", [{ id: c, hour: 9 }]));
    expect(h.dictation.getSnapshot().loaded).toBe(true);
    expect(ids(h.dictation.getSnapshot().entries)).toEqual([c]);
  });

  it("waits for the stored session before it remembers an account", async () => {
    h = await startHarness({ account: { loaded: false, session: null } });
    const session = { accessToken: "t", refreshToken: "r", expiresAt: "2025-03-04T13:00:00Z", email: "ann@example.com" };
    h.account.set({ loaded: true, session });
    expect(h.session.reconnects).toBe(0);
    expect(h.commands("hotkey_configure").at(-1)).toEqual({ shortcut: "rightControl", enabled: true });
    h.account.set({ session: null });
    expect(h.session.reconnects).toBe(1);
  });
});

describe("pages and wake-ups", () => {
  it("an overlay request to open a page cancels the recording and shows the main window", async () => {
    h = await startHarness();
    await h.key("down");
    h.shell.emit("overlay-action", { type: "openNews", page: "dictionary" });
    await h.wait();
    expect(h.phase()).toBe("idle");
    expect(h.dictation.getSnapshot().pageRequest).toEqual({ page: "dictionary", at: Date.now() });
    expect(h.session.messages.some((m) => "command" in m && "markSeen" in m.command._0)).toBe(true);
    expect(h.commands("show_main")).toHaveLength(1);
  });

  it("logs an unknown overlay action and does nothing", async () => {
    h = await startHarness();
    const warnings: unknown[][] = [];
    const original = console.warn;
    console.warn = (...args: unknown[]) => void warnings.push(args);
    h.shell.emit("overlay-action", { type: "fly" });
    await h.wait();
    console.warn = original;
    expect(warnings).toEqual([["unknown overlay action", { type: "fly" }]]);
  });

  it("a speech engine asleep within a minute of the system's return is woken at once", async () => {
    h = await startHarness();
    const asleep = { status: { status: { speech: { asleep: {} }, suggestions: { off: {} } } } };
    await h.event(asleep);
    const retries = () => h.session.messages.filter((m) => "command" in m && "retry" in m.command._0).length;
    expect(retries()).toBe(0);
    h.shell.emit("system", "returned");
    await h.wait();
    expect(retries()).toBe(1);
    await h.wait(59_000);
    await h.event(asleep);
    expect(retries()).toBe(2);
    await h.wait(1000);
    await h.event(asleep);
    expect(retries()).toBe(2);
    h.shell.emit("system", "wake");
    await h.wait();
    expect(h.session.checks).toBe(1);
  });
});
