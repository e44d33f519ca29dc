// Fakes of the audio playback store's two sides: a backend that answers recordings and speech from tables the
// test sets, and a sound output that records what was started, paused and spoken instead of making sound.
import type { MediaOutput, PlaybackBackend, PlayableSound } from "../features/playback/audio";

/** A silent 16 kHz mono WAV file of the given length. */
export function silentWav(seconds: number): Uint8Array {
  const samples = Math.round(seconds * 16_000);
  const bytes = new Uint8Array(44 + samples * 2);
  const view = new DataView(bytes.buffer);
  const text = (at: number, value: string) => [...value].forEach((c, i) => view.setUint8(at + i, c.charCodeAt(0)));
  text(0, "RIFF");
  view.setUint32(4, 36 + samples * 2, true);
  text(8, "WAVEfmt ");
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, 1, true);
  view.setUint32(24, 16_000, true);
  view.setUint32(28, 32_000, true);
  view.setUint16(32, 2, true);
  view.setUint16(34, 16, true);
  text(36, "data");
  view.setUint32(40, samples * 2, true);
  return bytes;
}

/** Seconds of sound in a WAV file made by `silentWav` (or any 16-bit mono 16 kHz one). */
export function wavSeconds(bytes: Uint8Array): number {
  return Math.max(0, bytes.length - 44) / 32_000;
}

export interface FakePlaybackBackend extends PlaybackBackend {
  calls: { method: "fetchRecording" | "fetchSpeech" | "revealRecording"; arg: string }[];
  /** Recording answers by entry id: bytes, null (none), or an Error; others get `defaultRecording`. */
  recordings: Map<string, Uint8Array | null | Error>;
  defaultRecording: Uint8Array | null;
  /** Texts whose speech request fails. */
  speechFails: Set<string>;
  /** Milliseconds each answer waits, by recording id or text. */
  delays: Map<string, number>;
}

export function createFakePlaybackBackend(): FakePlaybackBackend {
  const wait = (key: string) => new Promise<void>((done) => setTimeout(done, fake.delays.get(key) ?? 0));
  const fake: FakePlaybackBackend = {
    calls: [],
    recordings: new Map(),
    defaultRecording: silentWav(4),
    speechFails: new Set(),
    delays: new Map(),
    async fetchRecording(id) {
      fake.calls.push({ method: "fetchRecording", arg: id });
      await wait(id);
      const answer = fake.recordings.has(id) ? fake.recordings.get(id)! : fake.defaultRecording;
      if (answer instanceof Error) throw answer;
      return answer;
    },
    async fetchSpeech(text) {
      fake.calls.push({ method: "fetchSpeech", arg: text });
      await wait(text);
      if (fake.speechFails.has(text)) throw new Error("speech failed with 500");
      return silentWav(1);
    },
    async revealRecording(id) {
      fake.calls.push({ method: "revealRecording", arg: id });
      return null;
    },
  };
  return fake;
}

export interface FakeSound extends PlayableSound {
  /** Seconds of the bytes it was opened with. */
  readonly length: number;
  released: boolean;
  /** Plays it to its end. */
  finish(): void;
}

export interface FakeMedia extends MediaOutput {
  sounds: FakeSound[];
  spoken: string[];
  /** The next starts are refused (the engine's autoplay rule, say). */
  refuseStarts: boolean;
  /** The sound playing now, if any. */
  playing(): FakeSound | undefined;
}

export function createFakeMedia(): FakeMedia {
  const media: FakeMedia = {
    sounds: [],
    spoken: [],
    refuseStarts: false,
    playing: () => media.sounds.find((sound) => !sound.paused && !sound.ended),
    open(bytes) {
      const listeners = new Map<string, Set<() => void>>();
      const fire = (type: string) => listeners.get(type)?.forEach((listener) => listener());
      const sound: FakeSound = {
        length: wavSeconds(bytes),
        paused: true,
        ended: false,
        released: false,
        currentTime: 0,
        duration: wavSeconds(bytes),
        async play() {
          if (media.refuseStarts) throw new DOMException("refused", "NotAllowedError");
          (sound as { paused: boolean }).paused = false;
        },
        pause() {
          if (sound.paused) return;
          (sound as { paused: boolean }).paused = true;
          fire("pause");
        },
        finish() {
          Object.assign(sound, { ended: true, paused: true, currentTime: sound.duration });
          fire("ended");
        },
        addEventListener(type, listener) {
          if (!listeners.has(type)) listeners.set(type, new Set());
          listeners.get(type)!.add(listener);
        },
        removeEventListener(type, listener) {
          listeners.get(type)?.delete(listener);
        },
      };
      media.sounds.push(sound);
      return {
        sound,
        release() {
          sound.pause();
          sound.released = true;
        },
      };
    },
    speak(text) {
      media.spoken.push(text);
    },
    cancelSpeech() {},
    now: () => Date.now(),
  };
  return media;
}

function fromBase64(text: string): Uint8Array {
  return Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
}

/** A 16 px square PNG in one colour, for app and site icons. */
export function samplePng(colour: "orange" | "blue"): Uint8Array {
  return fromBase64(
    colour === "orange"
      ? "iVBORw0KGgoAAAANSUhEUgAAABAAAAAQCAIAAACQkWg2AAAAFklEQVR42mP46slAEmIY1TCqYfhqAAAEqD4QzelB1AAAAABJRU5ErkJggg=="
      : "iVBORw0KGgoAAAANSUhEUgAAABAAAAAQCAIAAACQkWg2AAAAFklEQVR42mNQTX5NEmIY1TCqYfhqAAB2SXMQ7LkbdQAAAABJRU5ErkJggg==",
  );
}
