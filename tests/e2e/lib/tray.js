// The notification area from outside: windows as the X server lists them, the icon a tray host (trayer) docks,
// what it shows, and its menu driven with the pointer and the keyboard.
import { execFileSync, spawn } from "node:child_process";
import { dirname, join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { binary, programEnv } from "./program.js";
import { until } from "./overlay.js";

// Built beside the program (tests/helpers/xgrab).
const xgrab = join(dirname(binary), "tests", "helpers", "xgrab", "quillo_xgrab");

/** Every window of the display as xwininfo lists them: { id, name, cls, w, h, x, y } (x, y absolute). */
export function windows() {
  // xwininfo fails when a window goes away while it walks the tree (a tray item being rebuilt, say):
  // walk again.
  let tree;
  for (let attempt = 1; !tree; attempt++) {
    try {
      tree = execFileSync("xwininfo", ["-root", "-tree"], { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
    } catch (error) {
      if (attempt === 5) throw error;
    }
  }
  const found = [];
  for (const line of tree.split("\n")) {
    const m = line.match(/^\s*(0x[0-9a-f]+) "([^"]*)": \("([^"]*)" "([^"]*)"\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s+\+(-?\d+)\+(-?\d+)/);
    if (m) found.push({ id: m[1], name: m[2], cls: [m[3], m[4]], w: +m[5], h: +m[6], x: +m[9], y: +m[10] });
  }
  return found;
}

export const mapState = (id) => execFileSync("xwininfo", ["-id", id], { encoding: "utf8" }).match(/Map State: (\w+)/)[1];

/** A tray host along the top edge of the screen, in the program's environment; kill it when done. */
export function startTrayHost(home, height = 24) {
  return spawn("trayer", ["--edge", "top", "--align", "right", "--widthtype", "request", "--height", String(height)], {
    env: programEnv(home),
    stdio: "ignore",
  });
}

/** The program's icon once docked and sized to its image (a moment after docking, on a busy machine). */
export function trayIcon(timeoutMs = 15000) {
  return until(
    // Titled like the main window, but icon-sized.
    () => windows().find((w) => w.name === "Quillo" && w.w > 1 && w.h > 1 && w.w <= 64 && w.h <= 64),
    "the tray icon",
    timeoutMs,
    50,
  );
}

/** Share of the pixels the screen shows over `rect` whose colour is close to `rgb`. */
export function shareOfColour(rect, rgb) {
  const ppm = execFileSync(xgrab, [rect.x, rect.y, rect.w, rect.h].map(String));
  // Header: "P6", width, height, maximum, each ended by one blank.
  let at = 0;
  for (let fields = 0; fields < 4; fields++) {
    while (ppm[at] === 0x20 || ppm[at] === 0x0a) at++;
    while (ppm[at] !== 0x20 && ppm[at] !== 0x0a) at++;
  }
  const pixels = ppm.subarray(at + 1);
  let close = 0;
  for (let i = 0; i < pixels.length; i += 3) {
    if (Math.abs(pixels[i] - rgb[0]) + Math.abs(pixels[i + 1] - rgb[1]) + Math.abs(pixels[i + 2] - rgb[2]) < 60) close++;
  }
  return close / (pixels.length / 3);
}

/**
 * Opens the icon's menu with a click and picks its `n`th item that can be chosen (the keyboard skips disabled
 * items and separators; a submenu counts as one), or closes it again for 0. Answers the menu window's height.
 */
/**
 * Clicks the icon and answers the menu's window once it shows. `findIcon` is asked again when a click
 * opens nothing: the icon moves while the page draws its own image, and a busy machine can miss a click.
 */
async function openTrayMenu(findIcon) {
  for (let attempt = 1; ; attempt++) {
    const icon = await findIcon();
    const known = new Set(windows().map((w) => w.id));
    execFileSync("xdotool", ["mousemove", String(icon.x + Math.floor(icon.w / 2)), String(icon.y + Math.floor(icon.h / 2)), "click", "1"]);
    try {
      const menu = await until(
        () =>
          windows().find((w) => !known.has(w.id) && w.name === "quillo" && w.h > 20) ??
          windows().find((w) => w.name === "quillo" && w.h > 20 && mapState(w.id) === "IsViewable"),
        "the tray menu",
        4000,
        50,
      );
      await sleep(200); // the menu takes the keyboard once shown
      return menu;
    } catch (error) {
      if (attempt === 3) throw error;
    }
  }
}

export async function chooseFromTrayMenu(icon, n) {
  const menu = await openTrayMenu(async () => icon);
  execFileSync("xdotool", ["key", ...(n === 0 ? ["Escape"] : [...Array(n).fill("Down"), "Return"])]);
  await until(() => mapState(menu.id) !== "IsViewable", "the tray menu closed", 8000, 50);
  return menu.h;
}

/**
 * Chooses "Open Quillo" or "Quit Quillo" (`item`: "open" or "quit") from whichever menu the icon shows:
 * counted up from the end, where the start-up menu ("Open Quillo", "Quit Quillo") and the one the page
 * draws ("Open Quillo", "Settings…", a separator, "Quit Quillo") agree on Quit. The icon is looked up
 * each time, as it moves once the page draws its own image.
 */
export async function chooseOpenOrQuit(item) {
  const menu = await openTrayMenu(() => trayIcon());
  const pageMenu = menu.h > 100; // the start-up menu's two items stay well under it
  const ups = item === "quit" ? 1 : pageMenu ? 3 : 2;
  execFileSync("xdotool", ["key", ...Array(ups).fill("Up"), "Return"]);
}
