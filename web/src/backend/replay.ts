// What must reach the backend again after the link drops: unfinished dictations (start, every sample, their
// messages), recent commands and the last history query that fills a list. A fresh live connection first
// writes everything `resend` lists, in that order.
import { startMessage, type ClientMessage, type DictationStart, type HistoryPage } from "./messages";

/** How long a command written on a live socket is kept, in milliseconds. */
export const replayRecent = 30_000;
/** The largest audio frame written when audio is resent: one second. */
export const replayChunk = 16_000;
/** The most audio held across every pending dictation: one hour at 16,000 samples per second. */
export const replayLimit = 57_600_000;

/** One thing to write on a fresh live socket. */
export type ReplayItem =
  | { kind: "message"; message: ClientMessage }
  | { kind: "audio"; samples: Int16Array; session: string; offset: number };

/**
 * 16-bit samples by offset, held in `replayChunk`-sized blocks: growing never copies what is held, and a
 * resend frame is a view of one block. A block never written reads as silence.
 */
class SampleStore {
  #blocks: (Int16Array | undefined)[] = [];

  write(samples: Int16Array, offset: number): void {
    let done = 0;
    while (done < samples.length) {
      const at = offset + done;
      const index = Math.floor(at / replayChunk);
      const start = at - index * replayChunk;
      const count = Math.min(replayChunk - start, samples.length - done);
      const block = (this.#blocks[index] ??= new Int16Array(replayChunk));
      block.set(samples.subarray(done, done + count), start);
      done += count;
    }
  }

  /** The samples [offset, offset + count) of one block; `offset` is a multiple of `replayChunk`. */
  block(offset: number, count: number): Int16Array {
    const block = this.#blocks[offset / replayChunk] ?? new Int16Array(replayChunk);
    return block.subarray(0, count);
  }

  clear(): void {
    this.#blocks = [];
  }
}

export interface PendingDictation {
  start: DictationStart;
  /** Its session messages, in the order they were handed over. */
  messages: ClientMessage[];
  audio: SampleStore;
  /** One past the last sample position written. */
  length: number;
  /** Its `start` has been written on a live socket. */
  sent: boolean;
}

interface RememberedCommand {
  message: ClientMessage;
  /** Wall-clock milliseconds when it was written on a live socket; null while never written. */
  sent: number | null;
}

function holdsCancel(dictation: PendingDictation): boolean {
  return dictation.messages.some((message) => "session" in message && "cancel" in message.session.message);
}

function keepsHistory(page: HistoryPage): boolean {
  return "latest" in page || "jump" in page;
}

export class ReplayBuffer {
  /** Oldest first. */
  readonly dictations: PendingDictation[] = [];
  commands: RememberedCommand[] = [];
  history: ClientMessage | null = null;

  #find(session: string): PendingDictation | undefined {
    const id = session.toLowerCase();
    return this.dictations.find((dictation) => dictation.start.session.toLowerCase() === id);
  }

  #forgetOldCommands(now: number): void {
    this.commands = this.commands.filter((command) => command.sent === null || now - command.sent <= replayRecent);
  }

  /** Remembers what a client message needs replayed; `live` says whether it is being written now. */
  record(message: ClientMessage, live: boolean, now: number): void {
    if ("start" in message) {
      const start = message.start._0;
      if (this.#find(start.session)) return;
      this.dictations.push({ start, messages: [], audio: new SampleStore(), length: 0, sent: live });
    } else if ("session" in message) {
      const dictation = this.#find(message.session.id);
      if (!dictation) return;
      const cancel = "cancel" in message.session.message;
      if (cancel && !dictation.sent) {
        this.dictations.splice(this.dictations.indexOf(dictation), 1);
        return;
      }
      dictation.messages.push(message);
      if (cancel) {
        dictation.audio.clear();
        dictation.length = 0;
      }
    } else if ("command" in message) {
      this.#forgetOldCommands(now);
      this.commands.push({ message, sent: live ? now : null });
    } else if ("history" in message) {
      if (keepsHistory(message.history._0.page)) this.history = message;
    }
  }

  recordAudio(samples: Int16Array, session: string, offset: number): void {
    const dictation = this.#find(session);
    if (!dictation) return;
    dictation.audio.write(samples, offset);
    dictation.length = Math.max(dictation.length, offset + samples.length);
    while (this.dictations.length > 1 && this.#heldSamples() > replayLimit) {
      console.warn("replay full, dropping the oldest unfinished dictation");
      this.dictations.shift();
    }
  }

  #heldSamples(): number {
    return this.dictations.reduce((sum, dictation) => sum + dictation.length, 0);
  }

  /** The final text of `session` arrived: forget it, and the older ones that were cancelled. */
  finished(session: string): void {
    const dictation = this.#find(session);
    if (!dictation) return;
    const at = this.dictations.indexOf(dictation);
    const kept = this.dictations.filter((other, index) => index > at || (index < at && !holdsCancel(other)));
    this.dictations.splice(0, this.dictations.length, ...kept);
  }

  /** Everything to write on a fresh live socket, in order; afterwards it all counts as written. */
  resend(now: number): ReplayItem[] {
    this.#forgetOldCommands(now);
    const items: ReplayItem[] = [];
    for (const dictation of this.dictations) {
      const session = dictation.start.session;
      items.push({ kind: "message", message: startMessage(dictation.start) });
      for (let offset = 0; offset < dictation.length; offset += replayChunk) {
        const count = Math.min(replayChunk, dictation.length - offset);
        items.push({ kind: "audio", samples: dictation.audio.block(offset, count), session, offset });
      }
      for (const message of dictation.messages) items.push({ kind: "message", message });
    }
    for (const command of this.commands) items.push({ kind: "message", message: command.message });
    if (this.history) items.push({ kind: "message", message: this.history });

    for (const command of this.commands) command.sent = now;
    const kept = this.dictations.filter((dictation) => !holdsCancel(dictation));
    this.dictations.splice(0, this.dictations.length, ...kept);
    for (const dictation of kept) dictation.sent = true;
    return items;
  }
}
