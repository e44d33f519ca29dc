// The notification-area icon, drawn in the page: six bars of a level meter, crossed out while dictation is off
// and cut out of a disc while recording. Described as drawing steps first so the geometry can be checked
// without a canvas. Panels here draw the image as it is (no tinting to the panel's colour), so the black glyph
// gets a white outline that keeps it readable on a dark panel as on a light one.

export type TrayIconState = "on" | "off" | "recording";

export const trayIconSize = 36;

/** The bars on a 24-unit grid: x and the span from y1 to y2. */
const bars: readonly (readonly [number, number, number])[] = [
  [2, 10, 13],
  [6, 6, 17],
  [10, 3, 21],
  [14, 8, 15],
  [18, 5, 18],
  [22, 10, 13],
];

export type DrawStep =
  | { op: "disc"; cx: number; cy: number; r: number }
  | { op: "lines"; cut: boolean; width: number; segments: [number, number, number, number][] };

/** Grid units to pixels: placed at `offset` px, scaled by `scale`. */
function place(offset: number, scale: number) {
  return (segments: [number, number, number, number][], width: number, cut: boolean): DrawStep => ({
    op: "lines",
    cut,
    width: width * scale,
    segments: segments.map(([x1, y1, x2, y2]) => [offset + x1 * scale, offset + y1 * scale, offset + x2 * scale, offset + y2 * scale]),
  });
}

const barSegments = (): [number, number, number, number][] => bars.map(([x, y1, y2]) => [x, y1, x, y2]);

export function trayIconSteps(state: TrayIconState): DrawStep[] {
  if (state === "recording") {
    const half = trayIconSize / 2;
    return [{ op: "disc", cx: half, cy: half, r: 17 }, place(9, trayIconSize / 48)(barSegments(), 2.4, true)];
  }
  const grid = place(2.88, (trayIconSize * 0.84) / 24);
  const steps = [grid(barSegments(), 2.4, false)];
  if (state === "off") {
    // Cut a wide gap along the slash first, so the thin slash stands free of the bars.
    steps.push(grid([[2, 2, 22, 22]], 5, true), grid([[2, 2, 22, 22]], 2, false));
  }
  return steps;
}

export interface TrayImage {
  width: number;
  height: number;
  /** RGBA, row by row. */
  rgba: Uint8Array;
}

/** Width of the white outline around the glyph, px. */
export const trayOutline = 1.5;

function squareCanvas(): [HTMLCanvasElement, CanvasRenderingContext2D] {
  const canvas = document.createElement("canvas");
  canvas.width = trayIconSize;
  canvas.height = trayIconSize;
  return [canvas, canvas.getContext("2d")!];
}

/** The icon as raw RGBA pixels: black with a white outline on transparent, round caps and joins. */
export function drawTrayIcon(state: TrayIconState): TrayImage {
  const [glyph, context] = squareCanvas();
  context.lineCap = "round";
  context.lineJoin = "round";
  for (const step of trayIconSteps(state)) {
    context.globalCompositeOperation = step.op === "lines" && step.cut ? "destination-out" : "source-over";
    context.beginPath();
    if (step.op === "disc") {
      context.arc(step.cx, step.cy, step.r, 0, Math.PI * 2);
      context.fill();
      continue;
    }
    context.lineWidth = step.width;
    for (const [x1, y1, x2, y2] of step.segments) {
      context.moveTo(x1, y1);
      context.lineTo(x2, y2);
    }
    context.stroke();
  }
  // The outline: the glyph stamped around itself, whitened, under the glyph. Cut-outs narrower than the outline
  // (the recording disc's bars) fill with white, so they show on any panel.
  const [, icon] = squareCanvas();
  const stamps = 16;
  for (let i = 0; i < stamps; i++) {
    const angle = (i / stamps) * 2 * Math.PI;
    icon.drawImage(glyph, trayOutline * Math.cos(angle), trayOutline * Math.sin(angle));
  }
  icon.globalCompositeOperation = "source-in";
  icon.fillStyle = "#fff";
  icon.fillRect(0, 0, trayIconSize, trayIconSize);
  icon.globalCompositeOperation = "source-over";
  icon.drawImage(glyph, 0, 0);
  const pixels = icon.getImageData(0, 0, trayIconSize, trayIconSize).data;
  return { width: trayIconSize, height: trayIconSize, rgba: new Uint8Array(pixels.buffer.slice(0)) };
}
