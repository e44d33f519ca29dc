// Layers that Escape closes (dialogs, menus): only the topmost one hears it, so Escape in a menu over a dialog
// closes the menu and leaves the dialog open. A layer is above another when it rendered later: a parent
// renders before what it holds, and a menu opened later renders later.
import { useEffect, useRef, useState } from "react";

interface Layer {
  order: number;
  escape(): void;
}

const open = new Set<Layer>();
let rendered = 0;

function onKeyDown(event: KeyboardEvent): void {
  if (event.key !== "Escape" || open.size === 0) return;
  const top = [...open].reduce((a, b) => (b.order > a.order ? b : a));
  event.preventDefault();
  event.stopPropagation();
  top.escape();
}

/** While mounted, Escape calls `onEscape` unless a layer above it is open too. */
export function useEscapeLayer(onEscape: (() => void) | undefined): void {
  const [order] = useState(() => ++rendered);
  const handler = useRef(onEscape);
  handler.current = onEscape;
  useEffect(() => {
    const layer: Layer = { order, escape: () => handler.current?.() };
    if (open.size === 0) window.addEventListener("keydown", onKeyDown, true);
    open.add(layer);
    return () => {
      open.delete(layer);
      if (open.size === 0) window.removeEventListener("keydown", onKeyDown, true);
    };
  }, [order]);
}

/** A dialog or menu is open: keys meant for the page underneath leave it alone. */
export function anyLayerOpen(): boolean {
  return open.size > 0;
}
