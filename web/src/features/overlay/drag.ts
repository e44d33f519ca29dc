// Dragging the pill to another edge. The native side moves the window with the cursor on each
// `overlay_drag` and picks the edge on `overlay_drop`; the view only turns pointer events into that series:
// never two drag steps at once, and the drop after the last step has been answered.
import { useEffect, useRef, type PointerEvent as ReactPointerEvent } from "react";
import { nativeBridge } from "../../native";
import { Slot, settingsStore } from "../../settings";

/** How far, in screen pixels, a press must move before it becomes a drag. */
export const dragThreshold = 2;

export interface DragPort {
  drag(): Promise<unknown>;
  drop(): Promise<unknown>;
  /** Keeps the edge the drop chose. */
  store(slot: Slot): void;
  warn(message: string, error: unknown): void;
}

export const nativeDragPort: DragPort = {
  drag: () => nativeBridge.overlayDrag(),
  drop: () => nativeBridge.overlayDrop(),
  store: (slot) => settingsStore.set({ slot }),
  warn: (message, error) => console.warn(message, error),
};

export class OverlayDrag {
  #press: { x: number; y: number; moved: boolean } | null = null;
  #inFlight: Promise<unknown> | null = null;

  constructor(private readonly port: DragPort) {}

  get dragging(): boolean {
    return this.#press?.moved === true;
  }

  press(x: number, y: number): void {
    this.#press = { x, y, moved: false };
  }

  /** A pointer move; true when it is the one that starts the drag. */
  move(x: number, y: number): boolean {
    const press = this.#press;
    if (!press) return false;
    let started = false;
    if (!press.moved) {
      if (Math.hypot(x - press.x, y - press.y) < dragThreshold) return false;
      press.moved = started = true;
    }
    if (this.#inFlight === null) {
      const call = this.port
        .drag()
        .catch(() => {})
        .finally(() => {
          if (this.#inFlight === call) this.#inFlight = null;
        });
      this.#inFlight = call;
    }
    return started;
  }

  /** The press ends (release, cancel, or the view going); a drag then drops. */
  async release(): Promise<void> {
    const press = this.#press;
    this.#press = null;
    if (!press?.moved) return;
    try {
      await this.#inFlight;
      const slot = Slot.parse(await this.port.drop());
      this.port.store(slot);
    } catch (error) {
      this.port.warn("overlay drop failed", error);
    }
  }
}

/**
 * The pill block's press handler. The moves and the release are followed on the whole page: a quick first
 * move can leave the pill before the window follows it.
 */
export function useOverlayDrag(port: DragPort = nativeDragPort): { onPointerDown(event: ReactPointerEvent<HTMLElement>): void } {
  const drag = useRef<OverlayDrag | null>(null);
  const pill = useRef<HTMLElement | null>(null);
  drag.current ??= new OverlayDrag(port);
  useEffect(() => {
    const current = drag.current!;
    const moved = (event: PointerEvent) => {
      if (!current.move(event.screenX, event.screenY)) return;
      try {
        // The window follows the pointer; capturing keeps the moves coming if the pill lags behind.
        pill.current?.setPointerCapture(event.pointerId);
      } catch {
        // the pointer is already gone: its release ends the drag
      }
    };
    const released = () => void current.release();
    window.addEventListener("pointermove", moved);
    window.addEventListener("pointerup", released);
    window.addEventListener("pointercancel", released);
    return () => {
      window.removeEventListener("pointermove", moved);
      window.removeEventListener("pointerup", released);
      window.removeEventListener("pointercancel", released);
      void current.release();
    };
  }, []);
  return {
    onPointerDown(event) {
      if (event.button !== 0) return;
      pill.current = event.currentTarget;
      drag.current!.press(event.screenX, event.screenY);
    },
  };
}
