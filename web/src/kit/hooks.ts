// Hooks the main window's screens share.
import { useCallback, useEffect, useRef, useState } from "react";
import { nativeBridge } from "../native";

/**
 * A ref callback to attach to an element, and the element's content width as a resize observer reports it:
 * 0 until first measured.
 */
export function useElementWidth<T extends Element = HTMLDivElement>(): [(element: T | null) => void, number] {
  const [width, setWidth] = useState(0);
  const observer = useRef<ResizeObserver | null>(null);
  const ref = useCallback((element: T | null) => {
    observer.current?.disconnect();
    observer.current = null;
    if (!element || typeof ResizeObserver === "undefined") return;
    observer.current = new ResizeObserver((entries) => {
      const entry = entries[entries.length - 1];
      if (entry) setWidth(entry.contentRect.width);
    });
    observer.current.observe(element);
  }, []);
  useEffect(() => () => observer.current?.disconnect(), []);
  return [ref, width];
}

export interface PermissionsView {
  /** An answer has arrived. */
  loaded: boolean;
  microphone: boolean;
  accessibility: boolean;
  granted: boolean;
}

const pollMillis = 1000;

/** The microphone and accessibility permissions, asked now and every second; a failed query changes nothing. */
export function usePermissions(): PermissionsView {
  const [view, setView] = useState<PermissionsView>({ loaded: false, microphone: false, accessibility: false, granted: false });
  useEffect(() => {
    let live = true;
    const ask = () => {
      nativeBridge.permissions().then(
        (answer) => {
          if (!live) return;
          const microphone = answer.microphone === "granted";
          const { accessibility } = answer;
          setView((old) =>
            old.loaded && old.microphone === microphone && old.accessibility === accessibility
              ? old
              : { loaded: true, microphone, accessibility, granted: microphone && accessibility },
          );
        },
        () => {},
      );
    };
    ask();
    const timer = setInterval(ask, pollMillis);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, []);
  return view;
}
