// Hooks the main window's screens share.
import { useCallback, useEffect, useRef, useState } from "react";
import type { Upgrade } from "../backend/records";
import { nativeBridge } from "../native";
import { appVersion } from "../shell/app";
import { upgradeStatus } from "../upgrade";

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

/** An answer asked for before the first window's screens mounted, taken by the first query. */
let askedAhead: ReturnType<typeof nativeBridge.permissions> | null = null;

/** Starts the first permissions query now, while the screens that need its answer are still loading. */
export function askPermissionsAhead(): void {
  askedAhead ??= nativeBridge.permissions();
  // Taken by nobody (no screen asks), a failure is not worth a report.
  askedAhead.catch(() => {});
}

/**
 * The microphone and accessibility permissions: asked now, then every second while one is missing and the window
 * shows (its owner is off granting it), and again whenever the window comes into view or takes the focus. Once
 * both are granted nothing polls, so a window at rest does no work. A failed query changes nothing.
 */
export function usePermissions(): PermissionsView {
  const [view, setView] = useState<PermissionsView>({ loaded: false, microphone: false, accessibility: false, granted: false });
  useEffect(() => {
    let live = true;
    let granted = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const shown = () => document.visibilityState !== "hidden";
    const askLater = () => {
      clearTimeout(timer);
      timer = live && !granted && shown() ? setTimeout(ask, pollMillis) : undefined;
    };
    const ask = () => {
      const asking = askedAhead ?? nativeBridge.permissions();
      askedAhead = null;
      asking.then(
        (answer) => {
          if (!live) return;
          const microphone = answer.microphone === "granted";
          const { accessibility } = answer;
          granted = microphone && accessibility;
          setView((old) =>
            old.loaded && old.microphone === microphone && old.accessibility === accessibility
              ? old
              : { loaded: true, microphone, accessibility, granted: microphone && accessibility },
          );
          askLater();
        },
        askLater,
      );
    };
    const askIfShown = () => {
      if (shown()) ask();
    };
    ask();
    document.addEventListener("visibilitychange", askIfShown);
    window.addEventListener("focus", askIfShown);
    return () => {
      live = false;
      clearTimeout(timer);
      document.removeEventListener("visibilitychange", askIfShown);
      window.removeEventListener("focus", askIfShown);
    };
  }, []);
  return view;
}

/**
 * The current time in milliseconds, read again every `everyMs`, and also at the moment `nextAfter` names when it
 * comes sooner, so that what depends on the time (a word falling due) changes without other news.
 */
export function useNow(everyMs: number, nextAfter?: (now: number) => number | null): number {
  const [clock, setClock] = useState(() => ({ now: Date.now() }));
  const next = nextAfter?.(clock.now) ?? null;
  useEffect(() => {
    const until = next !== null && next > clock.now ? next - clock.now : Number.POSITIVE_INFINITY;
    // A new record each time, so the component renders (and the timer is set again) even when the
    // milliseconds have not moved.
    const timer = setTimeout(() => setClock({ now: Date.now() }), Math.min(everyMs, until));
    return () => clearTimeout(timer);
  }, [clock, everyMs, next]);
  return clock.now;
}

/** The next moment after `now` at which a saved word's review status changes (a word falls due); null for none. */
export function nextStatusChange(saved: readonly Upgrade[], now: number): number | null {
  let next: number | null = null;
  for (const upgrade of saved) {
    const status = upgradeStatus(upgrade, now);
    if (status.kind === "cooldown" && (next === null || status.until.getTime() < next)) next = status.until.getTime();
  }
  return next;
}

/** The time for review states: read every minute and at the moment the next saved word falls due. */
export function useReviewClock(saved: readonly Upgrade[]): number {
  return useNow(60_000, (now) => nextStatusChange(saved, now));
}

/** The program's version once the shell has answered; null until then or when it cannot say. */
export function useAppVersion(): string | null {
  const [version, setVersion] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    appVersion().then(
      (text) => live && setVersion(text),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);
  return version;
}
