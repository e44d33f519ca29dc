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

/** The controller as `dictation` and its current state as `state`; re-renders on every change. */
export function useDictation(): { dictation: DictationController; state: DictationState } {
  const source = useContext(DictationContext);
  if (!source) throw new Error("useDictation needs a DictationProvider above it");
  const dictation = source();
  const subscribe = useCallback((listener: () => void) => dictation.subscribe(listener), [dictation]);
  const state = useSyncExternalStore(subscribe, () => dictation.getSnapshot());
  return { dictation, state };
}
