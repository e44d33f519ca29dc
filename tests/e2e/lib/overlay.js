// Looking at the overlay and guides windows from outside (xwininfo, xdotool), and a live element
// planted in the overlay page for pointer tests.
import { execFileSync } from "node:child_process";
import { dirname, join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { binary } from "./program.js";
import { screenPicture, screenSize } from "./screen.js";

export { grabScreen, screenPicture, screenSize } from "./screen.js";

// Built beside the program (tests/helpers/xpointer).
const xpointer = join(dirname(binary), "tests", "helpers", "xpointer", "quillo_xpointer");

/** Polls `probe` until it answers something truthy; answers that value. */
export async function until(probe, what, timeoutMs = 5000, intervalMs = 25) {
  const deadline = Date.now() + timeoutMs;
  let last;
  while (Date.now() < deadline) {
    last = await probe();
    if (last) return last;
    await sleep(intervalMs);
  }
  throw new Error(`timed out waiting for ${what} (last: ${JSON.stringify(last)})`);
}

/** Top-level windows titled `title`: [{ id, x, y, width, height }]. */
export function windowsTitled(title) {
  const tree = execFileSync("xwininfo", ["-root", "-children"], { encoding: "utf8" });
  const found = [];
  for (const line of tree.split("\n")) {
    const m = line.match(/^\s*(0x[0-9a-f]+) "([^"]*)":.*?\s(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s+\+(-?\d+)\+(-?\d+)\s*$/);
    if (m && m[2] === title) found.push({ id: m[1], width: +m[3], height: +m[4], x: +m[7], y: +m[8] });
  }
  return found;
}

/** The one top-level window titled `title`, or undefined. */
export function windowTitled(title) {
  const found = windowsTitled(title);
  if (found.length > 1) throw new Error(`${found.length} windows titled ${title}`);
  return found[0];
}

/** Geometry and map state of one window, straight from the X server. */
export function windowInfo(id) {
  const info = execFileSync("xwininfo", ["-id", id], { encoding: "utf8" });
  const number = (label) => +info.match(new RegExp(`${label}:\\s+(-?\\d+)`))[1];
  return {
    x: number("Absolute upper-left X"),
    y: number("Absolute upper-left Y"),
    width: number("Width"),
    height: number("Height"),
    mapped: info.match(/Map State: (\w+)/)[1] === "IsViewable",
  };
}

/**
 * The id (as xwininfo prints it) of the top-level window that would take a click at the pointer;
 * a click-through window does not count. "0x0" over the bare root window.
 */
export function windowUnderPointer() {
  return execFileSync(xpointer, { encoding: "utf8" }).trim();
}

export function movePointer(x, y) {
  execFileSync("xdotool", ["mousemove", String(Math.round(x)), String(Math.round(y))]);
}

export function click(x, y) {
  execFileSync("xdotool", ["mousemove", String(Math.round(x)), String(Math.round(y)), "click", "1"]);
}

/** Counts mousedown events that reach the current page in window.__downs. */
export async function countPageClicks(browser) {
  await browser.execute(() => {
    window.__downs = 0;
    if (window.__countingDowns) return;
    window.__countingDowns = true;
    window.addEventListener("mousedown", () => window.__downs++, true);
  });
}

export const pageClicks = (browser) => browser.execute(() => window.__downs);

/**
 * Plants a button at `rect` (logical pixels of the current page) that counts its clicks and
 * whether the pointer is over it; answers the rectangle as the page measures it.
 */
export async function plantButton(browser, rect) {
  return browser.execute((rect) => {
    document.getElementById("e2e-button")?.remove();
    const button = document.createElement("button");
    button.id = "e2e-button";
    button.textContent = "e2e";
    Object.assign(button.style, {
      position: "fixed",
      left: `${rect.x}px`,
      top: `${rect.y}px`,
      width: `${rect.width}px`,
      height: `${rect.height}px`,
      margin: "0",
      zIndex: "1000",
    });
    window.__button = { clicks: 0, over: false };
    button.addEventListener("click", () => window.__button.clicks++);
    button.addEventListener("pointerover", () => (window.__button.over = true));
    button.addEventListener("pointerout", () => (window.__button.over = false));
    document.body.appendChild(button);
    const r = button.getBoundingClientRect();
    return { x: r.x, y: r.y, width: r.width, height: r.height };
  }, rect);
}

export const buttonState = (browser) => browser.execute(() => window.__button);

/** The box around window `id`'s bounding shape, relative to the window: { x, y, width, height }; null unshaped. */
export function shapeExtents(id) {
  const info = execFileSync("xwininfo", ["-shape", "-id", id], { encoding: "utf8" });
  const m = info.match(/Window shape extents:\s+(\d+)x(\d+)([+-]\d+)([+-]\d+)/);
  return m ? { x: +m[3], y: +m[4], width: +m[1], height: +m[2] } : null;
}

/** Whether the window is cut to a shape (X's shape extension), as xwininfo sees it. */
export const shaped = (id) => !execFileSync("xwininfo", ["-shape", "-id", id], { encoding: "utf8" }).includes("No window shape defined");

/** The part of window `id` that lies on the screen (a docked overlay reaches past its edge). */
export function onScreen(id) {
  const w = windowInfo(id);
  const screen = screenSize();
  const [x, y] = [Math.max(w.x, 0), Math.max(w.y, 0)];
  return { x, y, width: Math.min(w.x + w.width, screen.width) - x, height: Math.min(w.y + w.height, screen.height) - y };
}

/** Waits until `area` of the screen stops changing (two reads `quietMs` apart alike); answers that picture. */
export async function settledPicture(area, what, { quietMs = 300, timeoutMs = 10000 } = {}) {
  let last = screenPicture(area);
  return until(async () => {
    await sleep(quietMs);
    const now = screenPicture(area);
    const settled = now.pixels.equals(last.pixels);
    last = now;
    return settled && now;
  }, what, timeoutMs, 0);
}
