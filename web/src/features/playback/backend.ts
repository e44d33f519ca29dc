// The playback store's real side: recordings and speech from the backend with the account's token, recordings
// revealed through the native side.
import type { AccountStore } from "../../account";
import { fetchRecording, fetchSpeech } from "../../backend/rest";
import { nativeBridge } from "../../native";
import { AudioPlayback, type PlaybackBackend } from "./audio";

export function accountPlaybackBackend(account: Pick<AccountStore, "token">): PlaybackBackend {
  const token = (force?: boolean) => account.token(force);
  return {
    fetchRecording: (id) => fetchRecording(id, token),
    fetchSpeech: (text) => fetchSpeech(text, token),
    revealRecording: (id, bytes) => nativeBridge.revealRecording(id, bytes),
  };
}

/** The main window's one playback store, over the account's backend. */
export function createMainPlayback(account: Pick<AccountStore, "token">): AudioPlayback {
  return new AudioPlayback(accountPlaybackBackend(account));
}
