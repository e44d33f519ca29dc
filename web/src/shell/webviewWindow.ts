// The shell's web-view window script interface: which window this page runs in.
import { currentLabel } from "./core";
import { ShellWindow } from "./window";
import { emitTo, listen } from "./event";

export class WebviewWindow extends ShellWindow {
  /** Sends an event to this window's page only. */
  emit(event: string, payload?: unknown): Promise<void> {
    return emitTo(this.label, event, payload);
  }
  listen = listen;
}

/** The window of this page; its label is injected by the shell before any script runs. */
export function getCurrentWebviewWindow(): WebviewWindow {
  return new WebviewWindow(currentLabel());
}
