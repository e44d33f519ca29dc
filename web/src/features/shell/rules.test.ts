// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { libraryFixture, statsFixture, upgradeFixture } from "../../testing/fixtures";
import { initialPage, minWindowSize, pageSeen, shortcutAction, sidebarTrailing, windowView } from "./rules";

const day = 86_400_000;

describe("main window rules", () => {
  it.each([
    ["?page=insights", "insights"],
    ["?page=nope", "home"],
    ["", "home"],
    ["?page=settings&x=1", "settings"],
  ])("the address %j opens %s", (search, page) => expect(initialPage(search)).toBe(page));

  it("decides what the window shows in order", () => {
    const base = { outdated: false, accountLoaded: true, permissionsLoaded: true, onboardingShowing: false, settingsOverOnboarding: false };
    expect(windowView({ ...base, outdated: true, accountLoaded: false })).toBe("update");
    expect(windowView({ ...base, permissionsLoaded: false, onboardingShowing: true })).toBe("none");
    expect(windowView({ ...base, onboardingShowing: true, settingsOverOnboarding: true })).toBe("settingsOverOnboarding");
    expect(windowView({ ...base, onboardingShowing: true })).toBe("onboarding");
    // Settings over onboarding means nothing once onboarding is over.
    expect(windowView({ ...base, settingsOverOnboarding: true })).toBe("main");
  });

  it("sizes the window for onboarding, a hidden sidebar and the full layout", () => {
    expect([minWindowSize(true, false), minWindowSize(false, true), minWindowSize(false, false)]).toEqual([
      { width: 600, height: 480 },
      { width: 650, height: 480 },
      { width: 860, height: 480 },
    ]);
  });

  it("counts a page as seen after a week of dictations, once visited, or before anything is known", () => {
    const now = Date.parse("2025-06-10T12:00:00Z");
    const iso = (ms: number) => new Date(ms).toISOString().replace(/\.\d+Z$/, "Z");
    const since = (ms: number) => ({ ...libraryFixture(), stats: statsFixture({ days: [{ day: iso(now - ms), words: 3 }] }) });
    const inputs = { loaded: true, visited: [] as string[], now };
    expect(pageSeen("insights", { ...inputs, library: since(7 * day) })).toBe(false);
    expect(pageSeen("insights", { ...inputs, library: since(7 * day + 1) })).toBe(true);
    expect(pageSeen("insights", { ...inputs, library: { ...libraryFixture(), stats: statsFixture({ days: [] }) } })).toBe(false);
    expect(pageSeen("insights", { ...inputs, visited: ["insights"], library: since(0) })).toBe(true);
    expect(pageSeen("insights", { ...inputs, loaded: false, library: since(0) })).toBe(true);
    expect(pageSeen("insights", { ...inputs, library: null })).toBe(true);
  });

  it("puts a due count on Vocabulary only while its game is on and the page is seen", () => {
    const now = Date.parse("2025-06-10T12:00:00Z");
    const due = [upgradeFixture({ dueAt: new Date(now - day) }), upgradeFixture({ dueAt: new Date(now - 2 * day) })];
    const library = (settings: Record<string, unknown>) =>
      ({ ...libraryFixture(), stats: statsFixture({ days: [] }), saved: due, settings: { ...libraryFixture().settings, ...settings } });
    const on = library({ vocabularyGame: true, learning: "en" });
    expect(sidebarTrailing("vocabulary", { loaded: true, library: on, visited: ["vocabulary"], now })).toEqual({ kind: "count", count: 2 });
    expect(sidebarTrailing("vocabulary", { loaded: true, library: on, visited: [], now })).toEqual({ kind: "dot" });
    const off = library({ vocabularyGame: false });
    expect(sidebarTrailing("vocabulary", { loaded: true, library: off, visited: ["vocabulary"], now })).toBeNull();
    expect(sidebarTrailing("notetaker", { loaded: true, library: on, visited: [], now })).toEqual({ kind: "soon" });
    expect(sidebarTrailing("home", { loaded: true, library: on, visited: [], now })).toBeNull();
  });

  it("maps keys with Control or Meta, never with Shift, and leaves Z to text fields", () => {
    const input = document.createElement("input");
    const editable = document.createElement("div");
    editable.contentEditable = "true";
    document.body.append(editable);
    const key = (key: string, more: Record<string, unknown> = {}) =>
      shortcutAction({ key, ctrlKey: true, metaKey: false, shiftKey: false, target: document.body, ...more });
    expect([key("z"), key("Z"), key(","), key("b"), key("B", { ctrlKey: false, metaKey: true })]).toEqual(["undo", "undo", "settings", "sidebar", "sidebar"]);
    expect([key("z", { shiftKey: true }), key("b", { ctrlKey: false }), key("x"), key("z", { isComposing: true })]).toEqual([null, null, null, null]);
    expect([key("z", { target: input }), key("z", { target: editable }), key(",", { target: input })]).toEqual([null, null, "settings"]);
  });
});
