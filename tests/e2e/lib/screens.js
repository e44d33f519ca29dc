// The main window's screens in the real program: which one shows, pressing their buttons and choosing in
// their drop-downs as a user would, and the suite's browser stand-in for the sign-in page.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { binary, temporaryFolder } from "./program.js";

const standInFolder = fileURLToPath(new URL("../stand-in", import.meta.url));

/**
 * The browser stand-in (tests/e2e/stand-in/xdg-open) first on the program's PATH: it logs every address
 * the program opens and follows a sign-in page's redirect back into the program `program`. Answers
 * { env, opened() }.
 */
export function browserStandIn(program = binary) {
  const log = join(temporaryFolder("quillo-browser-"), "opened.txt");
  return {
    env: { PATH: `${standInFolder}:${process.env.PATH}`, QUILLO_STAND_IN_LOG: log, QUILLO_STAND_IN_PROGRAM: program },
    opened() {
      try {
        return readFileSync(log, "utf8").split("\n").filter(Boolean);
      } catch {
        return [];
      }
    },
  };
}

/** What the main window shows: "update", "onboarding", "settings", "main", or "" while it waits. */
export function screen(browser) {
  return browser.execute(() => document.querySelector("[data-screen]")?.getAttribute("data-screen") ?? null);
}

export async function waitForScreen(browser, name, timeout = 15000) {
  await browser.waitUntil(async () => (await screen(browser)) === name, { timeout, interval: 50 }).catch(async () => {
    throw new Error(`the main window shows ${await screen(browser)}, not ${name}`);
  });
}

/** The onboarding step on screen, or null. */
export function onboardingStep(browser) {
  return browser.execute(() => document.querySelector("[data-step]")?.getAttribute("data-step") ?? null);
}

export async function waitForStep(browser, step, timeout = 15000) {
  await browser.waitUntil(async () => (await onboardingStep(browser)) === step, { timeout, interval: 50 }).catch(async () => {
    throw new Error(`onboarding shows ${await onboardingStep(browser)}, not ${step}`);
  });
}

/** The button whose text is `text`, once it can be pressed. */
export async function button(browser, text, timeout = 10000) {
  const element = await browser.$(`//button[normalize-space(.)=${JSON.stringify(text)}]`);
  await element.waitForEnabled({ timeout });
  return element;
}

/** Presses the button whose text is `text` with the pointer. */
export async function press(browser, text) {
  await (await button(browser, text)).click();
}

/** Chooses `value` in the drop-down labelled `label`, as a pick in its list reaches the page. */
export async function choose(browser, label, value) {
  const found = await browser.execute(
    (label, value) => {
      const select = document.querySelector(`select[aria-label="${label}"]`);
      if (!select || ![...select.options].some((option) => option.value === value)) return false;
      select.focus();
      Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(select, value);
      select.dispatchEvent(new Event("change", { bubbles: true }));
      return true;
    },
    label,
    value,
  );
  if (!found) throw new Error(`no option ${value} in ${label}`);
}

/** Whether the switch labelled `label` is on. */
export function switchIsOn(browser, label) {
  return browser.execute((label) => document.querySelector(`[role="switch"][aria-label="${label}"]`)?.getAttribute("aria-checked") === "true", label);
}

/** Reloads the main page with the address parameter page=`page`. */
export async function openPage(browser, page) {
  await browser.execute((page) => {
    const address = new URL(window.location.href);
    address.searchParams.set("page", page);
    window.location.replace(address.href);
  }, page);
  await browser.waitUntil(
    () => browser.execute((page) => new URLSearchParams(window.location.search).get("page") === page && !!window.__quilloDispatch, page),
    { timeout: 10000, interval: 50 },
  );
}

/** Marks `email` as done with onboarding in the page's web storage. */
export async function markOnboarded(browser, email) {
  await browser.execute((email) => {
    const map = JSON.parse(localStorage.getItem("ui.onboardedAccounts") ?? "{}");
    map[email] = true;
    localStorage.setItem("ui.onboardedAccounts", JSON.stringify(map));
  }, email);
}

/** The main window's pages as its sidebar names them: [label, page key], top to bottom. */
export const sidebarPages = [
  ["Home", "home"],
  ["Insights", "insights"],
  ["Snippets", "snippets"],
  ["Notetaker", "notetaker"],
  ["Vocabulary", "vocabulary"],
  ["Pronunciation", "pronunciation"],
  ["Dictionary", "dictionary"],
  ["Settings", "settings"],
];

/** The page the main window shows, or null. */
export const shownPage = (browser) => browser.execute(() => document.querySelector("[data-library-page]")?.dataset.libraryPage ?? null);

/** Opens a page from the sidebar as a user would, and waits until it shows. */
export async function openFromSidebar(browser, label, page) {
  if ((await shownPage(browser)) === page) return;
  await (await browser.$(`//nav//button[.//span[normalize-space(.)="${label}"]]`)).click();
  await browser.waitUntil(async () => (await shownPage(browser)) === page, { timeout: 10_000, timeoutMsg: `${label} did not open` });
}
