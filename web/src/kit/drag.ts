// The window's drag regions: a primary-button press on one moves the window, unless it lands on a control.
import type { MouseEvent } from "react";
import { currentLabel } from "../shell/core";
import { ShellWindow } from "../shell/window";

const controls = "button, a, input, select, textarea, [contenteditable], [role='button'], [role='switch']";

/** Spread onto an element to make it a drag region of this window. */
export const dragRegion = {
  "data-drag-region": true,
  onMouseDown(event: MouseEvent) {
    if (event.button !== 0 || (event.target as Element).closest?.(controls)) return;
    void new ShellWindow(currentLabel()).startDragging().catch(() => {});
  },
} as const;
