// What list rows share: a row that acts as a button on Enter and Space, and a context menu at the pointer.
import { useState, type KeyboardEvent, type MouseEvent } from "react";

/** A key handler that runs `action` on Enter or Space pressed on the row itself (not on a control inside it). */
export function activateOnKey(action: () => void): (event: KeyboardEvent) => void {
  return (event) => {
    if (event.target !== event.currentTarget || (event.key !== "Enter" && event.key !== " ")) return;
    event.preventDefault();
    action();
  };
}

/** Where a row's context menu is open (null: closed), the secondary-click handler that opens it, and `close`. */
export function useRowMenu(): { menuAt: { x: number; y: number } | null; onContextMenu: (event: MouseEvent) => void; close: () => void } {
  const [menuAt, setMenuAt] = useState<{ x: number; y: number } | null>(null);
  return {
    menuAt,
    onContextMenu: (event) => {
      event.preventDefault();
      setMenuAt({ x: event.clientX, y: event.clientY });
    },
    close: () => setMenuAt(null),
  };
}
