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
