// The main window's one sound at a time: a dictation's recording or a word spoken aloud (fetched from the
// backend, with the system voice when that fails). Every new play, speech or toggle stops the one before, and
// an answer that arrives after a newer request was made is dropped, so the last press always wins.

export interface PlaybackSpan {
  /** Wall-clock milliseconds. */
  start: number;
  end: number;
}

export interface PlaybackState {
  /** The history entry whose recording plays. */
  playing: string | null;
  /** The text whose speech is being fetched. */
  loading: string | null;
  /** The sound now playing, when its length is known. */
  span: PlaybackSpan | null;
  /** The history entry whose recording is being fetched (a long one on a slow link takes a while). */
  fetching: string | null;
  /** The last recording that could not be played, and why; cleared by the next press. */
  failed: { id: string; message: string } | null;
}

/** Where recordings and speech come from, and where a recording is revealed. */
export interface PlaybackBackend {
  /** A dictation's recording as WAV bytes; null when it has none. */
  fetchRecording(id: string): Promise<Uint8Array | null>;
  /** A word or phrase spoken, as WAV bytes. */
  fetchSpeech(text: string): Promise<Uint8Array>;
  /** Saves the recording and shows it in the file manager. */
  revealRecording(id: string, bytes: Uint8Array): Promise<unknown>;
}

/** What the store needs of an audio element. */
export interface PlayableSound {
  play(): Promise<void>;
  pause(): void;
  readonly paused: boolean;
  readonly ended: boolean;
  /** Seconds. */
  readonly currentTime: number;
  /** Seconds; NaN or infinite while unknown. */
  readonly duration: number;
  addEventListener(type: "ended" | "pause", listener: () => void): void;
  removeEventListener(type: "ended" | "pause", listener: () => void): void;
}

/** The page's sound output: audio elements for WAV bytes, and the system's speech voice. */
export interface MediaOutput {
  /** A sound for the bytes and a function that frees it. */
  open(bytes: Uint8Array): { sound: PlayableSound; release(): void };
  speak(text: string): void;
  cancelSpeech(): void;
  /** Wall-clock milliseconds. */
  now(): number;
}

export const speechLanguage = "en-US";
export const speechRate = 0.84;

/** The web view's own audio elements and speech synthesiser; speech is skipped where the engine has none. */
export const pageMedia: MediaOutput = {
  open(bytes) {
    const url = URL.createObjectURL(new Blob([bytes as Uint8Array<ArrayBuffer>], { type: "audio/wav" }));
    const audio = new Audio(url);
    return {
      sound: audio,
      release() {
        audio.pause();
        audio.removeAttribute("src");
        audio.load();
        URL.revokeObjectURL(url);
      },
    };
  },
  speak(text) {
    const synth = globalThis.speechSynthesis;
    if (!synth || typeof SpeechSynthesisUtterance === "undefined") return;
    const utterance = new SpeechSynthesisUtterance(text);
    utterance.lang = speechLanguage;
    utterance.rate = speechRate;
    synth.speak(utterance);
  },
  cancelSpeech() {
    globalThis.speechSynthesis?.cancel();
  },
  now: () => Date.now(),
};

const idle: PlaybackState = { playing: null, loading: null, span: null, fetching: null, failed: null };

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export class AudioPlayback {
  #state: PlaybackState = idle;
  #listeners = new Set<() => void>();
  #current: { sound: PlayableSound; release(): void } | null = null;
  #speech = new Map<string, Promise<Uint8Array | null>>();
  /** Counts requests; a continuation whose request is no longer the latest does nothing more. */
  #request = 0;

  constructor(
    private readonly backend: PlaybackBackend,
    private readonly media: MediaOutput = pageMedia,
  ) {}

  subscribe = (listener: () => void): (() => void) => {
    this.#listeners.add(listener);
    return () => void this.#listeners.delete(listener);
  };

  getSnapshot = (): PlaybackState => this.#state;

  #set(fields: Partial<PlaybackState>): void {
    const next = { ...this.#state, ...fields };
    if ((Object.keys(next) as (keyof PlaybackState)[]).every((key) => next[key] === this.#state[key])) return;
    this.#state = next;
    for (const listener of [...this.#listeners]) listener();
  }

  /** Pauses and frees the current sound, silences the system voice, forgets the span. */
  #halt(): void {
    const current = this.#current;
    this.#current = null;
    current?.release();
    this.media.cancelSpeech();
    this.#set({ span: null });
  }

  /** Stops whatever plays or is about to: a fetch still under way plays nothing when it comes back. */
  stop = (): void => {
    this.#request++;
    this.#halt();
    this.#set({ playing: null, loading: null, fetching: null, failed: null });
  };

  /** Plays the bytes to their end; false when the engine refused to start them. */
  async #playBytes(bytes: Uint8Array): Promise<boolean> {
    this.#halt();
    const opened = this.media.open(bytes);
    this.#current = opened;
    const { sound } = opened;
    try {
      await sound.play();
    } catch {
      if (this.#current === opened) this.#halt();
      return false;
    }
    if (this.#current !== opened) return true;
    const start = this.media.now() - sound.currentTime * 1000;
    if (Number.isFinite(sound.duration)) this.#set({ span: { start, end: start + sound.duration * 1000 } });
    await new Promise<void>((done) => {
      if (sound.paused || sound.ended || this.#current !== opened) return done();
      const finish = () => {
        sound.removeEventListener("ended", finish);
        sound.removeEventListener("pause", finish);
        done();
      };
      sound.addEventListener("ended", finish);
      sound.addEventListener("pause", finish);
    });
    if (this.#current === opened) this.#halt();
    return true;
  }

  /** Plays the entry's recording; pressed again while it plays or is fetched, stops it. */
  toggleRecording = async (id: string): Promise<void> => {
    const was = this.#state.playing ?? this.#state.fetching;
    const request = ++this.#request;
    this.#halt();
    this.#set({ playing: null, loading: null, fetching: null, failed: null });
    if (was === id) return;
    this.#set({ fetching: id });
    let bytes: Uint8Array | null;
    try {
      bytes = await this.backend.fetchRecording(id);
    } catch (error) {
      if (request === this.#request) this.#set({ fetching: null, failed: { id, message: `Couldn't load the recording: ${errorText(error)}.` } });
      return;
    }
    if (request !== this.#request) return;
    this.#set({ fetching: null });
    if (!bytes) return;
    this.#set({ playing: id });
    const played = await this.#playBytes(bytes);
    if (request !== this.#request) return;
    if (!played) this.#set({ playing: null, failed: { id, message: "Couldn't play the recording." } });
    else if (this.#state.playing === id) this.#set({ playing: null });
  };

  /** Saves the entry's recording and shows it in the file manager; nothing when it has none. */
  reveal = async (id: string): Promise<void> => {
    const bytes = await this.backend.fetchRecording(id).catch(() => null);
    if (bytes) await this.backend.revealRecording(id, bytes).catch(() => {});
  };

  /** The speech of the text, fetched once; a failed fetch is forgotten so the next request tries again. */
  #speechOf(text: string): Promise<Uint8Array | null> {
    let pending = this.#speech.get(text);
    if (!pending) {
      pending = this.backend.fetchSpeech(text).catch(() => {
        this.#speech.delete(text);
        return null;
      });
      this.#speech.set(text, pending);
    }
    return pending;
  }

  prefetch = (text: string): void => {
    void this.#speechOf(text);
  };

  /** Speaks the text: the backend's audio, else the system voice. */
  say = async (text: string): Promise<void> => {
    const request = ++this.#request;
    this.#halt();
    this.#set({ playing: null, loading: text, fetching: null, failed: null });
    const bytes = await this.#speechOf(text);
    if (request !== this.#request) return;
    this.#set({ loading: null });
    if (bytes && (await this.#playBytes(bytes))) return;
    if (request !== this.#request) return;
    this.media.speak(text);
  };
}
