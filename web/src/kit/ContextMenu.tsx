import { useEffect, useLayoutEffect, useRef, type KeyboardEvent } from "react";
import { Icon, type IconName } from "../upgrade";
import { useEscapeLayer } from "./layers";

export interface MenuItem {
  label: string;
  icon?: IconName;
  destructive?: boolean;
  onSelect?: () => void;
}

const itemHeight = 26;

/** The menu's top-left corner: at the pointer, moved left and up as far as needed to stay in the window. */
export function contextMenuPosition(
  at: { x: number; y: number },
  count: number,
  window: { width: number; height: number },
): { left: number; top: number } {
  return { left: Math.min(at.x, window.width - 200), top: Math.min(at.y, window.height - itemHeight * count - 16) };
}

export interface ContextMenuProps {
  at: { x: number; y: number };
  items: readonly MenuItem[];
  onClose?: () => void;
}

/** Escape, or a press or secondary click outside, closes it; choosing an item closes it first, then runs it. */
export function ContextMenu({ at, items, onClose }: ContextMenuProps) {
  const menu = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  close.current = onClose;
  useEscapeLayer(onClose);
  useEffect(() => {
    const outside = (event: Event) => {
      if (!menu.current?.contains(event.target as Node)) close.current?.();
    };
    document.addEventListener("mousedown", outside, true);
    document.addEventListener("contextmenu", outside, true);
    return () => {
      document.removeEventListener("mousedown", outside, true);
      document.removeEventListener("contextmenu", outside, true);
    };
  }, []);
  useLayoutEffect(() => {
    menu.current?.querySelector<HTMLElement>('[role="menuitem"]')?.focus();
  }, []);
  const onKeyDown = (event: KeyboardEvent) => {
    const step = { ArrowDown: 1, ArrowUp: -1 }[event.key];
    if (step === undefined) return;
    event.preventDefault();
    const entries = [...menu.current!.querySelectorAll<HTMLElement>('[role="menuitem"]')];
    const index = entries.indexOf(document.activeElement as HTMLElement);
    entries[(index + step + entries.length) % entries.length]?.focus();
  };
  const { left, top } = contextMenuPosition(at, items.length, { width: window.innerWidth, height: window.innerHeight });
  return (
    // Clicks inside stay inside: a menu opened from a clickable row does not also click the row.
    <div
      ref={menu}
      role="menu"
      className="q-menu"
      style={{ left, top }}
      onKeyDown={onKeyDown}
      onClick={(event) => event.stopPropagation()}
      onContextMenu={(event) => {
        event.preventDefault();
        event.stopPropagation();
      }}
    >
      {items.map((item) => (
        <button
          key={item.label}
          type="button"
          role="menuitem"
          className={item.destructive ? "q-menu-item q-menu-destructive" : "q-menu-item"}
          onClick={() => {
            onClose?.();
            item.onSelect?.();
          }}
        >
          {item.icon ? <Icon name={item.icon} size={13} /> : <span className="q-menu-no-icon" />}
          {item.label}
        </button>
      ))}
    </div>
  );
}
