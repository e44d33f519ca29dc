// Reporting the overlay's live rectangles to the native hit test. The window is click-through except over
// these rectangles, so they must follow what is drawn: after every change the blocks marked `data-hit` are
// measured on each animation frame for 600 ms (entries and transitions move them), and the list is sent
// whenever its text differs from the last one sent.
import { useEffect, useRef, type RefObject } from "react";
import { nativeBridge, type Rect } from "../../native";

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

/**
 * One measuring run at a time. `restart` begins a run that sends its first measurement whatever it is;
 * `extend` keeps measuring for another span but sends only what differs from the last sent list.
 */
export class HitRectReporter {
  #frame: number | null = null;
  #deadline = 0;
  #lastSent = "";

  constructor(
    private readonly measure: () => Rect[],
    private readonly send: (rects: Rect[]) => void,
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
    const rects = this.measure();
    const text = JSON.stringify(rects);
    if (text !== this.#lastSent) {
      this.#lastSent = text;
      this.send(rects);
    }
    if (time < this.#deadline) this.#frame = requestAnimationFrame(this.#step);
  };
}

function sendHitRects(rects: Rect[]): void {
  void nativeBridge.overlayHitRects(rects).catch(() => {});
}

/** What changes the layout without a new snapshot: elements added or removed, classes, text. */
const layoutMutations: MutationObserverInit = {
  childList: true,
  subtree: true,
  characterData: true,
  attributes: true,
  attributeFilter: ["class", "data-hit"],
};

/**
 * Reports the live rectangles under `root` for a span after each change of `change` (the snapshot and slot
 * pair), and also after changes the view makes on its own (a button shown on hover, a tab switched, a chip
 * grown), so that what can be clicked is always inside a reported rectangle.
 */
export function useHitRects(change: unknown, root: RefObject<HTMLElement | null>): void {
  const reporter = useRef<HitRectReporter | null>(null);
  reporter.current ??= new HitRectReporter(() => (root.current ? measureHitRects(root.current) : []), sendHitRects);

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
      for (const live of element.querySelectorAll("[data-hit]")) resized.observe(live);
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
