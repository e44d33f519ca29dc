// The dictation controller's contract and the hook every main-window screen reads it through.
import { createContext, useCallback, useContext, useRef, useSyncExternalStore, type ReactNode } from "react";
import type { DictationController, DictationState } from "./contract";

export * from "./contract";

type Source = () => DictationController;
const DictationContext = createContext<Source | null>(null);

/**
 * Hands the one controller to the screens below. `create` runs the first time a screen asks for it, once for
 * the provider's life.
 */
export function DictationProvider({ create, children }: { create: () => DictationController; children?: ReactNode }) {
  const made = useRef<DictationController | null>(null);
  const factory = useRef(create);
  const source = useRef<Source>(() => (made.current ??= factory.current()));
  return <DictationContext.Provider value={source.current}>{children}</DictationContext.Provider>;
}

/**
 * The state the screens draw from after `state`: the same record as `shown` while only the microphone levels
 * changed. Only the overlay shows the levels, and they change twenty times a second while recording.
 */
export function screenState(shown: DictationState | null, state: DictationState): DictationState {
  if (shown === null || shown === state) return state;
  const keys = Object.keys(state) as (keyof DictationState)[];
  return keys.some((key) => key !== "levels" && state[key] !== shown[key]) ? state : shown;
}

/**
 * The controller as `dictation` and its current state as `state`; re-renders on every change but the
 * microphone levels' (see `screenState`).
 */
export function useDictation(): { dictation: DictationController; state: DictationState } {
  const source = useContext(DictationContext);
  if (!source) throw new Error("useDictation needs a DictationProvider above it");
  const dictation = source();
  const subscribe = useCallback((listener: () => void) => dictation.subscribe(listener), [dictation]);
  const shown = useRef<DictationState | null>(null);
  const state = useSyncExternalStore(subscribe, () => (shown.current = screenState(shown.current, dictation.getSnapshot())));
  return { dictation, state };
}
