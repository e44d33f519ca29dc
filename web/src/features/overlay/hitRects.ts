// Reporting the overlay's live rectangles and painted surfaces to the native side. The window is click-through
// except over the rectangles, and shows nothing but the surfaces, so both must follow what is drawn: after every
// change the blocks marked `data-hit` and the surfaces marked `data-surface` are measured on each animation
// frame for 600 ms (entries and transitions move them), and the lists are sent whenever their text differs
// from the last one sent.
import { useEffect, useRef, type RefObject } from "react";
import { nativeBridge, type Rect, type Surface } from "../../native";

/** How long after a change the rectangles are measured, ms. */
export const measureSpan = 600;
/** Margin added on every side of a live block, px. */
const margin = 2;

export function inflate(box: { left: number; top: number; width: number; height: number }): Rect {
  return { x: box.left - margin, y: box.top - margin, width: box.width + 2 * margin, height: box.height + 2 * margin };
}

/** Every `data-hit` block under `root`, in document order, as inflated rectangles of the page. */
export function measureHitRects(root: ParentNode): Rect[] {
  return Array.from(root.querySelectorAll("[data-hit]"), (element) => inflate(element.getBoundingClientRect()));
}

/** A corner radius as the page computed it: px, or a percentage of the shorter side. */
export function cornerRadius(value: string, width: number, height: number): number {
  const amount = parseFloat(value);
  if (!Number.isFinite(amount)) return 0;
  return value.trim().endsWith("%") ? (Math.min(width, height) * amount) / 100 : amount;
}

/** Every `data-surface` that shows (not hidden, not fully transparent), in document order, with its corners. */
export function measureSurfaces(root: ParentNode): Surface[] {
  const surfaces: Surface[] = [];
  for (const element of root.querySelectorAll<HTMLElement>("[data-surface]")) {
    if (element.checkVisibility && !element.checkVisibility({ opacityProperty: true, visibilityProperty: true })) continue;
    const box = element.getBoundingClientRect();
    if (box.width <= 0 || box.height <= 0) continue;
    const radius = cornerRadius(getComputedStyle(element).borderTopLeftRadius, box.width, box.height);
    surfaces.push({ x: box.left, y: box.top, width: box.width, height: box.height, radius });
  }
  return surfaces;
}

export interface Measured {
  rects: Rect[];
  surfaces: Surface[];
}

/**
 * One measuring run at a time. `restart` begins a run that sends its first measurement whatever it is;
 * `extend` keeps measuring for another span but sends only what differs from the last sent lists.
 */
export class HitRectReporter {
  #frame: number | null = null;
  #deadline = 0;
  #lastSent = "";

  constructor(
    private readonly measure: () => Measured,
    private readonly send: (measured: Measured) => void,
  ) {}

  restart(): void {
    this.#lastSent = "";
    this.extend();
  }

  extend(): void {
    this.#deadline = performance.now() + measureSpan;
    this.#frame ??= requestAnimationFrame(this.#step);
  }

  stop(): void {
    if (this.#frame !== null) cancelAnimationFrame(this.#frame);
    this.#frame = null;
  }

  #step = (time: number): void => {
    this.#frame = null;
    const measured = this.measure();
    const text = JSON.stringify(measured);
    if (text !== this.#lastSent) {
      this.#lastSent = text;
      this.send(measured);
    }
    if (time < this.#deadline) this.#frame = requestAnimationFrame(this.#step);
  };
}

function sendMeasured({ rects, surfaces }: Measured): void {
  void nativeBridge.overlayHitRects(rects, surfaces).catch(() => {});
}

const nothing: Measured = { rects: [], surfaces: [] };

/** What changes the layout without a new snapshot: elements added or removed, classes, text. */
const layoutMutations: MutationObserverInit = {
  childList: true,
  subtree: true,
  characterData: true,
  attributes: true,
  attributeFilter: ["class", "data-hit", "data-surface"],
};

/**
 * Reports the live rectangles and surfaces under `root` for a span after each change of `change` (the content
 * and slot pair), and also after changes the view makes on its own (a button shown on hover, a tab switched, a
 * chip grown), so that what can be clicked is always inside a reported rectangle and what is drawn shows.
 */
export function useHitRects(change: unknown, root: RefObject<HTMLElement | null>): void {
  const reporter = useRef<HitRectReporter | null>(null);
  reporter.current ??= new HitRectReporter(
    () => (root.current ? { rects: measureHitRects(root.current), surfaces: measureSurfaces(root.current) } : nothing),
    sendMeasured,
  );

  useEffect(() => {
    const current = reporter.current!;
    current.restart();
    return () => current.stop();
  }, [change]);

  useEffect(() => {
    const element = root.current;
    if (!element) return;
    const current = reporter.current!;
    const resized = new ResizeObserver(() => current.extend());
    const watchSizes = () => {
      resized.disconnect();
      for (const live of element.querySelectorAll("[data-hit], [data-surface]")) resized.observe(live);
    };
    const mutated = new MutationObserver(() => {
      watchSizes();
      current.extend();
    });
    watchSizes();
    mutated.observe(element, layoutMutations);
    // Entries and transitions move blocks without resizing them, and may run later than the change.
    const moved = () => current.extend();
    const motion = ["animationstart", "animationend", "transitionend"] as const;
    for (const type of motion) element.addEventListener(type, moved);
    return () => {
      mutated.disconnect();
      resized.disconnect();
      for (const type of motion) element.removeEventListener(type, moved);
    };
  }, [root]);
}
