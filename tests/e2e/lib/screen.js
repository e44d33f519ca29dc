// The display as a monitor shows it: its size, and its pixels from the frame buffer that the runner's
// Xvfb keeps in an XWD file. Needs no program, so the screens' tests use it too.
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";

/** The screen's size, from the root window. */
export function screenSize() {
  const info = execFileSync("xwininfo", ["-root"], { encoding: "utf8" });
  return { width: +info.match(/Width: (\d+)/)[1], height: +info.match(/Height: (\d+)/)[1] };
}

/** The display's frame buffer as it is now: `rgb(sx, sy)` answers a pixel's [r, g, b]. */
function frameBuffer() {
  const file = readFileSync(process.env.QUILLO_SCREEN_PIXELS);
  const field = (i) => file.readUInt32BE(i * 4);
  const [headerSize, bitsPerPixel, bytesPerLine, ncolors] = [field(0), field(11), field(12), field(19)];
  const [red, green, blue] = [field(14), field(15), field(16)];
  if (bitsPerPixel !== 32) throw new Error(`a ${bitsPerPixel}-bit frame buffer, not 32`);
  const start = headerSize + ncolors * 12;
  const channel = (pixel, mask) => Math.round((((pixel & mask) >>> 0) / mask) * 255);
  const rgb = (sx, sy) => {
    const pixel = file.readUInt32LE(start + sy * bytesPerLine + sx * 4);
    return [channel(pixel, red), channel(pixel, green), channel(pixel, blue)];
  };
  return { rgb };
}

/**
 * What the screen shows in a rectangle, from the display's frame buffer (an XWD file the runner's
 * Xvfb keeps): { x, y, width, height, at(sx, sy) → "r,g,b" } in screen coordinates.
 */
export function grabScreen({ x, y, width, height }) {
  const { rgb } = frameBuffer();
  return { x, y, width, height, at: (sx, sy) => rgb(sx, sy).join(",") };
}

/**
 * What the screen shows in `area`, as a picture { width, height, channels: 3, pixels } (the shape decodePng
 * answers), for comparePictures and encodePng.
 */
export function screenPicture(area) {
  const { rgb } = frameBuffer();
  const pixels = Buffer.alloc(area.width * area.height * 3);
  for (let y = 0; y < area.height; y++)
    for (let x = 0; x < area.width; x++) pixels.set(rgb(area.x + x, area.y + y), (y * area.width + x) * 3);
  return { width: area.width, height: area.height, channels: 3, pixels };
}
