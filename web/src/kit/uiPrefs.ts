// Interface state kept as JSON under "ui." keys, read and written by hooks. A write notifies this window's
// hooks at once; other windows hear of it through the storage event, and so does this window when something
// announces a change under it (an account's clean-up).
import { useCallback, useMemo, useSyncExternalStore } from "react";
import { useAccountEmail } from "../account";
import { isPlainObject, pageStorage, parseOrUndefined } from "../settings";

type Listener = () => void;
const listeners = new Map<string, Set<Listener>>();

function notify(key: string): void {
  for (const listener of [...(listeners.get(key) ?? [])]) listener();
}

function subscribeTo(key: string, listener: Listener): () => void {
  let set = listeners.get(key);
  if (!set) listeners.set(key, (set = new Set()));
  set.add(listener);
  const onStorage = (event: StorageEvent) => {
    if (event.key === key || event.key === null) listener();
  };
  window.addEventListener("storage", onStorage);
  return () => {
    set.delete(listener);
    window.removeEventListener("storage", onStorage);
  };
}

/** The stored value when it reads as JSON of the default's kind; the default otherwise. */
function readAs<T>(value: unknown, fallback: T): T {
  if (value === undefined) return fallback;
  if (Array.isArray(fallback) ? !Array.isArray(value) : typeof value !== typeof fallback || value === null) return fallback;
  if (isPlainObject(fallback) && !isPlainObject(value)) return fallback;
  return value as T;
}

function useStoredText(key: string): string | null {
  const subscribe = useCallback((listener: Listener) => subscribeTo(key, listener), [key]);
  return useSyncExternalStore(subscribe, () => pageStorage().getItem(key));
}

function write(key: string, value: unknown): void {
  pageStorage().setItem(key, JSON.stringify(value));
  notify(key);
}

export type SetPref<T> = (value: T | ((old: T) => T)) => void;

/** A value under "ui." + `key`; `fallback` while it is missing or unreadable. */
export function useUiPref<T>(key: string, fallback: T): [T, SetPref<T>] {
  const fullKey = `ui.${key}`;
  const text = useStoredText(fullKey);
  const value = useMemo(() => readAs(parseOrUndefined(text), fallback), [text]);
  const set = useCallback<SetPref<T>>(
    (next) => {
      const old = readAs(parseOrUndefined(pageStorage().getItem(fullKey)), fallback);
      write(fullKey, typeof next === "function" ? (next as (old: T) => T)(old) : next);
    },
    [fullKey],
  );
  return [value, set];
}

/**
 * A value per account under "ui." + `key`: a map from the signed-in e-mail ("" while signed out) to the value.
 * A write merges that one entry into the stored map, so the other accounts' entries stay.
 */
export function useAccountUiPref<T>(key: string, fallback: T): [T, SetPref<T>] {
  const fullKey = `ui.${key}`;
  const account = useAccountEmail();
  const text = useStoredText(fullKey);
  const value = useMemo(() => {
    const map = parseOrUndefined(text);
    return isPlainObject(map) && Object.hasOwn(map, account) ? readAs(map[account], fallback) : fallback;
  }, [text, account]);
  const set = useCallback<SetPref<T>>(
    (next) => {
      const stored = parseOrUndefined(pageStorage().getItem(fullKey));
      const map = isPlainObject(stored) ? { ...stored } : {};
      const old = Object.hasOwn(map, account) ? readAs(map[account], fallback) : fallback;
      map[account] = typeof next === "function" ? (next as (old: T) => T)(old) : next;
      write(fullKey, map);
    },
    [fullKey, account],
  );
  return [value, set];
}
