// What the overlay tells the main window: its user's actions and where the pointer rests. Fire-and-forget:
// the overlay has nothing to do with a failed emit, and the main window holds all the logic.
import type { OverlayAction } from "../../dictation/overlay";
import { emitTo } from "../../shell/event";

export type { OverlayAction };

function toMain(event: string, payload: unknown): void {
  void emitTo("main", event, payload).catch(() => {});
}

export function sendAction(action: OverlayAction): void {
  toMain("overlay-action", action);
}

/** The pointer entered (true) or left (false) the live blocks ("overlay-hover") or the callouts and chips ("overlay-hold"). */
export function sendZone(event: "overlay-hover" | "overlay-hold", inside: boolean): void {
  toMain(event, inside);
}
