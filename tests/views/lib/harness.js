// The screens' rig: the harness pages (built by tests/views/run.sh) served from a small static server and
// shown in WebKitGTK's own MiniBrowser, driven through WebKitWebDriver. Independent of the native program:
// the pages run over a fake shell.
//
//   const rig = viewRig();                       // in a test file: one browser for the file's tests
//   const view = await rig.open("gallery");      // a named harness view with the rich fixture library
//   await view.matchesBaseline("gallery");       // its picture against tests/views/baselines/gallery.png
import { after, before } from "node:test";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { dirname, extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";
import { startWebDriver } from "../../e2e/lib/driver.js";
import { decodePng, encodePng } from "../../e2e/lib/webcore.js";

const here = dirname(fileURLToPath(import.meta.url));
export const baselineDir = join(here, "..", "baselines");
const artifactDir = join(here, "..", "..", "e2e", "artifacts", "views");
const miniBrowser = process.env.QUILLO_MINIBROWSER ?? "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";
// Dates and Intl answers depend on the zone: one with daylight saving, the same in every run.
export const harnessZone = "America/New_York";

const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml", ".png": "image/png" };

/** Serves `root` on a free loopback port; answers { url, close() }. */
function serve(root) {
  const server = createServer((request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url, "http://x").pathname)).replace(/^(\.\.[/\\])+/, "");
    const file = join(root, path === "/" ? "harness.html" : path);
    if (!file.startsWith(root) || !existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { "Content-Type": types[extname(file)] ?? "application/octet-stream", "Cache-Control": "no-store" });
    response.end(readFileSync(file));
  });
  return new Promise((resolve) => {
    server.listen(0, "127.0.0.1", () => {
      resolve({ url: `http://127.0.0.1:${server.address().port}`, close: () => new Promise((done) => server.close(done)) });
    });
  });
}

/** Starts the static server and a MiniBrowser session before the file's tests and stops them after. */
export function viewRig() {
  const root = process.env.QUILLO_HARNESS;
  if (!root) throw new Error("QUILLO_HARNESS is not set: run the screens' tests through tests/views/run.sh");
  let server;
  let session;
  before(async () => {
    server = await serve(root);
    session = await startWebDriver({
      binary: miniBrowser,
      args: ["--automation"],
      env: { ...process.env, TZ: harnessZone, LANG: "en_US.UTF-8", GTK_THEME: "Adwaita" },
    });
  });
  after(async () => {
    await session?.stop();
    await server?.close();
  });
  return {
    get browser() {
      return session.browser;
    },
    /**
     * Shows the harness view `name` with the fixture library `library` ("rich", "empty" or "none"); more query
     * parameters in `params`. Answers a ViewPage once the view has painted.
     */
    async open(name, { library = "rich", params = {} } = {}) {
      const query = new URLSearchParams({ view: name, library, ...params });
      const { browser } = session;
      await browser.url(`${server.url}/harness.html?${query}`);
      await browser.waitUntil(() => browser.execute(() => window.__harness?.ready === true || window.__harness?.error), {
        timeout: 10000,
        interval: 50,
      });
      const error = await browser.execute(() => window.__harness.error ?? null);
      if (error) throw new Error(error);
      // The window's inner size becomes the view's own viewport.
      const [size, inner] = await browser.execute(() => [window.__harness.size, [innerWidth, innerHeight]]);
      if (size.width !== inner[0] || size.height !== inner[1]) {
        const outer = await browser.getWindowRect();
        await browser.setWindowRect(0, 0, size.width + outer.width - inner[0], size.height + outer.height - inner[1]);
        await browser.waitUntil(() => browser.execute((w, h) => innerWidth === w && innerHeight === h, size.width, size.height), {
          timeout: 5000,
          interval: 50,
        });
      }
      // Two painted frames (a page whose clock stands still keeps the engine's frames for this).
      await browser.executeAsync((done) => {
        const frame = (then) => (window.__harness.clock ? window.__harness.clock.painted(then) : requestAnimationFrame(() => then()));
        frame(() => frame(done));
      });
      return new ViewPage(browser);
    },
  };
}

export class ViewPage {
  constructor(browser) {
    this.browser = browser;
  }

  /** Runs `script` in the page with the harness (its shell, dictation and account fakes) as first argument. */
  run(script, ...args) {
    return this.browser.execute(`return (${script}).apply(null, [window.__harness, ...arguments])`, ...args);
  }

  /** The calls the fake dictation controller recorded, as [method, args] pairs. */
  controllerCalls() {
    return this.run((harness) => harness.dictation.calls.map((call) => [call.method, call.args]));
  }

  /** The view's picture: the stage element, at its own size. */
  async picture() {
    const stage = await this.browser.$("#root");
    return Buffer.from(await this.browser.takeElementScreenshot(stage.elementId), "base64");
  }

  /**
   * Compares the view's picture with the committed baseline `name`: at most `ratio` of the pixels may differ by
   * more than `threshold` in a channel. QUILLO_UPDATE_BASELINES=1 writes the baseline instead. On a mismatch
   * the picture and a difference map go to tests/e2e/artifacts/views.
   */
  async matchesBaseline(name, { threshold = 40, ratio = 0.002 } = {}) {
    const png = await this.picture();
    const baseline = join(baselineDir, `${name}.png`);
    if (process.env.QUILLO_UPDATE_BASELINES === "1") {
      mkdirSync(baselineDir, { recursive: true });
      writeFileSync(baseline, png);
      return;
    }
    if (!existsSync(baseline)) throw new Error(`no baseline ${baseline}: run with QUILLO_UPDATE_BASELINES=1 and review it`);
    const comparison = comparePictures(decodePng(readFileSync(baseline)), decodePng(png), threshold);
    if (comparison.sizeDiffers || comparison.share > ratio) {
      mkdirSync(artifactDir, { recursive: true });
      writeFileSync(join(artifactDir, `${name}.actual.png`), png);
      if (comparison.diff) writeFileSync(join(artifactDir, `${name}.diff.png`), comparison.diff);
      throw new Error(
        comparison.sizeDiffers
          ? `${name}: picture is ${comparison.size}, baseline ${comparison.baselineSize}`
          : `${name}: ${(comparison.share * 100).toFixed(3)} % of the pixels differ (at most ${ratio * 100} %); see ${artifactDir}`,
      );
    }
  }
}

/** Share of pixels that differ by more than `threshold` in some channel, and a map of them (red) as PNG. */
export function comparePictures(baseline, actual, threshold) {
  const size = `${actual.width}x${actual.height}`;
  const baselineSize = `${baseline.width}x${baseline.height}`;
  if (size !== baselineSize) return { sizeDiffers: true, size, baselineSize };
  const { width, height } = actual;
  const map = Buffer.alloc(width * height * 3, 255);
  let differing = 0;
  for (let i = 0; i < width * height; i++) {
    let worst = 0;
    for (let c = 0; c < 3; c++) {
      worst = Math.max(worst, Math.abs(actual.pixels[i * actual.channels + c] - baseline.pixels[i * baseline.channels + c]));
    }
    if (worst > threshold) {
      differing++;
      map.set([255, 0, 0], i * 3);
    } else {
      // the baseline, faded, for orientation
      for (let c = 0; c < 3; c++) map[i * 3 + c] = 200 + (baseline.pixels[i * baseline.channels + c] >> 3);
    }
  }
  return { share: differing / (width * height), diff: encodePng(width, height, map) };
}
