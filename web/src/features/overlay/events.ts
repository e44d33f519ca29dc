// What the overlay tells the main window: its user's actions and where the pointer rests. Fire-and-forget:
// the overlay has nothing to do with a failed emit, and the main window holds all the logic.
import type { Page } from "../../dictation/contract";
import { emitTo } from "../../shell/event";

/** What a button, chip or card of the overlay asks the main window's dictation controller to do. */
export type OverlayAction =
  | { type: "choose"; chip: string }
  | { type: "learnChip"; chip: string }
  | { type: "adopt"; callout: string }
  | { type: "learn"; callout: string }
  | { type: "undoLearned" }
  | { type: "openLearned" }
  | { type: "finish" }
  | { type: "cancel" }
  | { type: "dismiss" }
  | { type: "dismissWaking" }
  | { type: "copy"; text: string }
  | { type: "openWord"; id: string }
  | { type: "openNews"; page: "vocabulary" | "dictionary" }
  | { type: "open"; page: Extract<Page, "home" | "insights" | "vocabulary" | "dictionary" | "settings"> };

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
