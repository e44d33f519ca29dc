// Layers that Escape closes (dialogs, menus): only the topmost one hears it, so Escape in a menu over a dialog
// closes the menu and leaves the dialog open.
import { useEffect, useRef } from "react";

const stack: { current: () => void }[] = [];

function onKeyDown(event: KeyboardEvent): void {
  if (event.key !== "Escape" || stack.length === 0) return;
  event.preventDefault();
  event.stopPropagation();
  stack[stack.length - 1]!.current();
}

/** While mounted, Escape calls `onEscape` unless a layer opened later is still open. */
export function useEscapeLayer(onEscape: (() => void) | undefined): void {
  const handler = useRef<() => void>(() => {});
  handler.current = () => onEscape?.();
  useEffect(() => {
    const entry = { get current() { return handler.current; } };
    if (stack.length === 0) window.addEventListener("keydown", onKeyDown, true);
    stack.push(entry);
    return () => {
      stack.splice(stack.indexOf(entry), 1);
      if (stack.length === 0) window.removeEventListener("keydown", onKeyDown, true);
    };
  }, []);
}
