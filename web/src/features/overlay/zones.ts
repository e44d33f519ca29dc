// Where the pointer rests, for the main window: over a live block ("overlay-hover", which pauses the result
// card's countdown) and over the callouts and chips ("overlay-hold", which holds the coaching in place).
// Each zone's event is sent only when its state changes.
import { useEffect } from "react";
import { sendZone } from "./events";

type ZoneEvent = "overlay-hover" | "overlay-hold";

const zones: readonly { marker: string; event: ZoneEvent }[] = [
  { marker: "data-hit", event: "overlay-hover" },
  { marker: "data-hold", event: "overlay-hold" },
];

function inside(target: Element | null, marker: string): boolean {
  return target?.closest(`[${marker}]`) != null;
}

export class PointerZones {
  /** The last pointer position in the page (client coordinates), or none. */
  position: { x: number; y: number } | null = null;
  readonly #on = new Map<ZoneEvent, boolean>(zones.map((zone) => [zone.event, false]));

  constructor(private readonly send: (event: ZoneEvent, on: boolean) => void) {}

  isOn(event: ZoneEvent): boolean {
    return this.#on.get(event) === true;
  }

  moved(target: Element | null, x: number, y: number): void {
    this.position = { x, y };
    this.#test(target, false);
  }

  /** The pointer left the page. */
  left(): void {
    this.position = null;
    this.#test(null, false);
  }

  /** The content changed under a resting pointer: zones it no longer covers turn off (none turns on). */
  contentChanged(elementAt: (x: number, y: number) => Element | null): void {
    if (!zones.some((zone) => this.isOn(zone.event))) return;
    const target = this.position ? elementAt(this.position.x, this.position.y) : null;
    this.#test(target, true);
  }

  #test(target: Element | null, offOnly: boolean): void {
    for (const zone of zones) {
      const now = inside(target, zone.marker);
      if (now === this.isOn(zone.event) || (offOnly && now)) continue;
      this.#on.set(zone.event, now);
      this.send(zone.event, now);
    }
  }
}

/** The page's one pointer record. */
const pagePointer = new PointerZones(sendZone);

/** Follows the pointer over the page and reports the zones it enters and leaves; rechecks when `snapshot` changes. */
export function usePointerZones(snapshot: unknown): void {
  useEffect(() => {
    const moved = (event: PointerEvent) =>
      pagePointer.moved(event.target instanceof Element ? event.target : null, event.clientX, event.clientY);
    const out = (event: MouseEvent) => {
      if (event.relatedTarget === null) pagePointer.left();
    };
    window.addEventListener("pointermove", moved);
    document.addEventListener("mouseout", out);
    return () => {
      window.removeEventListener("pointermove", moved);
      document.removeEventListener("mouseout", out);
    };
  }, []);

  useEffect(() => {
    pagePointer.contentChanged((x, y) => document.elementFromPoint(x, y));
  }, [snapshot]);
}
