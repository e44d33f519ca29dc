// @vitest-environment happy-dom
import type { Root } from "react-dom/client";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";

// Each page's root, unmounted after its case: a mounted page's effects would outlive the test's window.
const roots = vi.hoisted(() => [] as Root[]);
vi.mock("react-dom/client", async (importOriginal) => {
  const actual = await importOriginal<typeof import("react-dom/client")>();
  return {
    ...actual,
    createRoot: (...args: Parameters<typeof actual.createRoot>) => {
      const root = actual.createRoot(...args);
      roots.push(root);
      return root;
    },
  };
});

// The see-through windows load their views once the main window's first screen is announced.
beforeAll(async () => {
  const { announceMainScreen } = await import("../shell/startOrder");
  announceMainScreen();
});

afterEach(() => {
  for (const root of roots.splice(0)) root.unmount();
  delete window.__QUILLO_INIT__;
});

/** Loads the entry script fresh in a window with the given label and waits for its view. */
async function openPage(label: string, htmlClass: string, init: { dark?: boolean } = {}): Promise<HTMLElement> {
  vi.resetModules();
  document.documentElement.className = htmlClass;
  document.body.innerHTML = '<div id="root"></div>';
  window.__QUILLO_INIT__ = { label, ...init };
  const { installFakeShell } = await import("../shell/fake");
  installFakeShell(label);
  await import("./main");
  // A generous ceiling: a cold run transforms the whole renderer first.
  const ceiling = { timeout: 15_000 };
  return vi.waitFor(() => {
    const view = document.querySelector<HTMLElement>("#root [data-view]");
    if (!view) throw new Error("no view yet");
    return view;
  }, ceiling);
}

describe("bootstrap", { timeout: 30_000 }, () => {
  it.each([
    // label, view, the class before, transparent page
    ["main", "main", "overlay", false],
    ["overlay", "overlay", "", true],
    ["guides", "guides", "", true],
    ["settings", "main", "overlay", false],
    ["", "main", "", false],
  ])("label %j renders the %s view", async (label, view, before, transparent) => {
    const element = await openPage(label, before);
    expect(element.dataset.view).toBe(view);
    expect(document.documentElement.classList.contains("overlay")).toBe(transparent);
  });

  it.each([
    // label, dark flag, dark page
    ["overlay", true, true],
    ["guides", true, true],
    ["overlay", false, false],
    ["main", true, false],
  ])("window %j with dark %j has a dark page: %j", async (label, dark, darkPage) => {
    await openPage(label, "", { dark });
    expect(document.documentElement.classList.contains("overlay-dark")).toBe(darkPage);
  });

  it("gives the main application the page named in the address", async () => {
    window.history.replaceState(null, "", "/index.html?page=insights");
    await openPage("main", "");
    expect(document.querySelector("[data-page]")?.getAttribute("data-page")).toBe("insights");
    window.history.replaceState(null, "", "/index.html");
  });
});
