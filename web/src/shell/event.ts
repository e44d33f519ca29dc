// The shell's event script interface: named events between native code and the three windows.
import { invoke, onNativeEvent } from "./core";

export interface ShellEvent<T> {
  event: string;
  payload: T;
  id: number;
}

export type UnlistenFn = () => void;

/** Listens for `event` sent to this window (or to every window). */
export async function listen<T>(event: string, handler: (e: ShellEvent<T>) => void): Promise<UnlistenFn> {
  const stop = onNativeEvent((message) => {
    if (message.event === event) handler({ event, payload: message.payload as T, id: message.id });
  });
  await invoke("plugin:event|listen", { event });
  return () => {
    stop();
    void invoke("plugin:event|unlisten", { event }).catch(() => {});
  };
}

export async function once<T>(event: string, handler: (e: ShellEvent<T>) => void): Promise<UnlistenFn> {
  const unlisten = await listen<T>(event, (e) => {
    unlisten();
    handler(e);
  });
  return unlisten;
}

/** Sends `event` to every window. */
export function emit(event: string, payload?: unknown): Promise<void> {
  return invoke("plugin:event|emit", { event, payload: payload ?? null });
}

/** Sends `event` to the window with the given label only. */
export function emitTo(target: string, event: string, payload?: unknown): Promise<void> {
  return invoke("plugin:event|emit_to", { target, event, payload: payload ?? null });
}

/**
 * The clean-up of a listener whose registration may still be under way: it stops the listener at once when
 * registered, or as soon as the registration completes. A failed registration leaves nothing to stop.
 */
export function unlistenWhenReady(pending: Promise<UnlistenFn>): UnlistenFn {
  let stop: UnlistenFn | undefined;
  let stopped = false;
  pending.then(
    (unlisten) => {
      if (stopped) unlisten();
      else stop = unlisten;
    },
    () => {},
  );
  return () => {
    stopped = true;
    stop?.();
  };
}

interface Kept {
  latest: { payload: unknown } | null;
  registration: Promise<UnlistenFn>;
}
const kept = new Map<string, Kept>();

/**
 * Keeps the latest payload of `event` sent to this window until `takeKept` hands it over, so that a view loaded
 * later starts from what its window was last sent rather than from nothing.
 */
export function keepLatest(event: string): void {
  if (kept.has(event)) return;
  const entry: Kept = {
    latest: null,
    registration: listen(event, (e) => {
      entry.latest = { payload: e.payload };
    }),
  };
  kept.set(event, entry);
  entry.registration.catch(() => {});
}

/** Stops keeping `event` and hands over its latest payload; null when none came or nothing kept it. */
export function takeKept(event: string): { payload: unknown } | null {
  const entry = kept.get(event);
  if (!entry) return null;
  kept.delete(event);
  entry.registration.then(
    (unlisten) => unlisten(),
    () => {},
  );
  return entry.latest;
}
