// Reaches the front end's own modules and its rendering from WebDriver.
//
// The bundle keeps no global handle on its modules (a release build ships nothing for tests), so the page
// imports the native module's chunk itself: the entry script lists its chunks by file name, and the browser
// keys modules by URL, so the import answers the very instance the views use. Chunk exports are minified;
// the bridge is picked by its methods.
import { writeFileSync } from "node:fs";
import { crc32, deflateSync, inflateSync } from "node:zlib";

/** The native bridge of the current page, kept in window.__e2eBridge for the scripts that follow. */
export async function loadBridge(browser) {
  const found = await browser.executeAsync((done) => {
    if (window.__e2eBridge) return done(true);
    const entry = document.querySelector("script[type=module][src]")?.src;
    if (!entry) return done("no entry script");
    fetch(entry)
      .then((response) => response.text())
      .then((text) => {
        const chunk = text.match(/assets\/native-[\w-]+\.js/)?.[0];
        if (!chunk) throw new Error("the entry names no native chunk");
        return import(new URL("/" + chunk, location.href).href);
      })
      .then((module) => {
        const bridge = Object.values(module).find((value) => typeof value?.hotkeySent === "function");
        if (!bridge) throw new Error("no bridge among the native chunk's exports");
        window.__e2eBridge = bridge;
        done(true);
      })
      .catch((error) => done(String(error)));
  });
  if (found !== true) throw new Error(`no bridge in the page: ${found}`);
}

/**
 * Calls `method` of the page's bridge with `args`. Answers { ok: true, value } or { ok: false, reason, name }:
 * a rejection with the native error text, or a validation error. (Not "error": WebDriver would take a result
 * with that member for a failure of its own.)
 */
export async function callBridge(browser, method, ...args) {
  await loadBridge(browser);
  return browser.executeAsync(
    (method, args, done) => {
      Promise.resolve()
        .then(() => window.__e2eBridge[method](...args))
        .then(
          (value) => done({ ok: true, value: value === undefined ? null : value }),
          (error) => done({ ok: false, reason: typeof error === "string" ? error : String(error), name: error?.name ?? null }),
        );
    },
    method,
    args,
  );
}

/**
 * Subscribes with the bridge's listener method `method` (say "onHotkey"); what it delivers collects in
 * window.__e2eHeard[method]. Resolves once the listener is registered with the native side.
 */
export async function listenThroughBridge(browser, method) {
  await loadBridge(browser);
  const result = await browser.executeAsync(
    (method, done) => {
      window.__e2eHeard ??= {};
      if (window.__e2eHeard[method]) return done(true);
      window.__e2eHeard[method] = [];
      window.__e2eBridge[method]((payload) => window.__e2eHeard[method].push(payload)).then(
        () => done(true),
        (error) => done(String(error)),
      );
    },
    method,
  );
  if (result !== true) throw new Error(`${method}: ${result}`);
}

export function heardThroughBridge(browser, method) {
  return browser.execute((method) => window.__e2eHeard?.[method] ?? [], method);
}

/** What the current page shows: its address, the view it loaded and rendered, how its document is styled. */
export function pageState(browser) {
  return browser.execute(() => {
    const background = (element) => getComputedStyle(element).backgroundColor;
    // The view modules this page preloaded before importing them (one link per module, added by the entry).
    const preloadedViews = Array.from(document.querySelectorAll('link[rel="modulepreload"]'))
      .map((link) => link.href.match(/\/assets\/(App|Overlay|Guides)-[\w-]+\.js$/)?.[1])
      .filter(Boolean);
    return {
      url: location.href,
      entry: document.querySelector("script[type=module][src]")?.src ?? null,
      preloadedViews,
      rendered: (document.getElementById("root")?.childElementCount ?? 0) > 0,
      overlayClass: document.documentElement.classList.contains("overlay"),
      backgrounds: [background(document.documentElement), background(document.body)],
    };
  });
}

/** The value of attribute `name` on the first element of the current page that has it (null if none). */
export function shownAttribute(browser, name) {
  return browser.execute((name) => document.querySelector(`[${name}]`)?.getAttribute(name) ?? null, name);
}

/** Waits until the current page shows `name` = `value` (null: no element has it). */
export async function waitForAttribute(browser, name, value, timeout = 5000) {
  await browser
    .waitUntil(async () => (await shownAttribute(browser, name)) === value, { timeout, interval: 50 })
    .catch(async () => {
      throw new Error(`${name} is ${await shownAttribute(browser, name)}, not ${value}`);
    });
}

// ---- screenshots ----

/** Decodes an 8-bit, non-interlaced RGB or RGBA PNG into { width, height, channels, pixels }. */
export function decodePng(png) {
  let offset = 8;
  let header;
  const data = [];
  while (offset < png.length) {
    const length = png.readUInt32BE(offset);
    const type = png.toString("latin1", offset + 4, offset + 8);
    const body = png.subarray(offset + 8, offset + 8 + length);
    if (type === "IHDR") {
      header = { width: body.readUInt32BE(0), height: body.readUInt32BE(4), depth: body[8], color: body[9], interlace: body[12] };
    } else if (type === "IDAT") {
      data.push(body);
    }
    offset += 12 + length;
  }
  const channels = { 2: 3, 6: 4 }[header?.color];
  if (!channels || header.depth !== 8 || header.interlace !== 0) throw new Error("unsupported PNG");
  const { width, height } = header;
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const left = x >= channels ? pixels[y * stride + x - channels] : 0;
      const up = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const upLeft = x >= channels && y > 0 ? pixels[(y - 1) * stride + x - channels] : 0;
      let predicted = 0;
      if (filter === 1) predicted = left;
      else if (filter === 2) predicted = up;
      else if (filter === 3) predicted = (left + up) >> 1;
      else if (filter === 4) {
        const p = left + up - upLeft;
        const [pa, pb, pc] = [Math.abs(p - left), Math.abs(p - up), Math.abs(p - upLeft)];
        predicted = pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
      }
      pixels[y * stride + x] = (line[x] + predicted) & 0xff;
    }
  }
  return { width, height, channels, pixels };
}

/** Encodes 8-bit RGB pixels (`width` × `height` × 3 bytes, rows top down) as a PNG; `level` 0 stores them. */
export function encodePng(width, height, rgb, { level = 6 } = {}) {
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
    const out = Buffer.alloc(12 + data.length);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc32(body), 8 + data.length);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8); // 8 bits, RGB, deflate, no filter method, no interlace
  const rows = Buffer.alloc(height * (1 + width * 3)); // each row: filter "none", then its pixels
  for (let y = 0; y < height; y++) rgb.copy(rows, y * (1 + width * 3) + 1, y * width * 3, (y + 1) * width * 3);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(rows, { level })),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

// ---- sound ----

/** Writes a 440 Hz sine of `amplitude` (full scale 1) as a 48 kHz mono 16-bit WAV file. */
export function writeToneWav(path, { seconds, amplitude }) {
  const rate = 48000;
  const count = rate * seconds;
  const wav = Buffer.alloc(44 + count * 2);
  wav.write("RIFF", 0);
  wav.writeUInt32LE(36 + count * 2, 4);
  wav.write("WAVEfmt ", 8);
  wav.writeUInt32LE(16, 16);
  wav.writeUInt16LE(1, 20); // PCM
  wav.writeUInt16LE(1, 22); // mono
  wav.writeUInt32LE(rate, 24);
  wav.writeUInt32LE(rate * 2, 28);
  wav.writeUInt16LE(2, 32);
  wav.writeUInt16LE(16, 34);
  wav.write("data", 36);
  wav.writeUInt32LE(count * 2, 40);
  for (let i = 0; i < count; i++) {
    wav.writeInt16LE(Math.round(32767 * amplitude * Math.sin((2 * Math.PI * 440 * i) / rate)), 44 + 2 * i);
  }
  writeFileSync(path, wav);
}

/**
 * Starts a recording through the page's bridge; each decoded frame is summed up in window.__e2eFrames as
 * { samples, level (null for NaN), peak }. Answers what recorderStart answered.
 */
export async function startRecordingThroughBridge(browser) {
  await loadBridge(browser);
  return browser.executeAsync((done) => {
    window.__e2eFrames = [];
    const onFrame = (frame) => {
      let peak = 0;
      for (const sample of frame.samples) peak = Math.max(peak, Math.abs(sample));
      const level = Number.isNaN(frame.level) ? null : frame.level;
      window.__e2eFrames.push({ samples: frame.samples.length, level, peak });
    };
    window.__e2eBridge.recorderStart(0, onFrame).then(
      (value) => done({ ok: true, value }),
      (error) => done({ ok: false, reason: String(error) }),
    );
  });
}

export function recordedFrames(browser) {
  return browser.execute(() => window.__e2eFrames ?? []);
}
