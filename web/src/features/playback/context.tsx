// The one audio playback store of the main window, handed to the screens below its provider.
import { createContext, useContext, useEffect, useSyncExternalStore, type ReactNode } from "react";
import type { AudioPlayback, PlaybackState } from "./audio";

const PlaybackContext = createContext<AudioPlayback | null>(null);

export function AudioPlaybackProvider({ store, children }: { store: AudioPlayback; children?: ReactNode }) {
  return <PlaybackContext.Provider value={store}>{children}</PlaybackContext.Provider>;
}

/** The store as `playback` and its state; re-renders on every change. */
export function useAudioPlayback(): { playback: AudioPlayback; state: PlaybackState } {
  const playback = useContext(PlaybackContext);
  if (!playback) throw new Error("useAudioPlayback needs an AudioPlaybackProvider above it");
  const state = useSyncExternalStore(playback.subscribe, playback.getSnapshot);
  return { playback, state };
}

/** Stops whatever plays when the calling screen goes away. */
export function useStopPlaybackOnUnmount(): void {
  const playback = useContext(PlaybackContext);
  useEffect(() => () => playback?.stop(), [playback]);
}
