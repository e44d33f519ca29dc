// The one WebSocket session with the transcription backend. Each connection is authenticated with a Hello,
// watched with pings, and replaced after any drop with exponential backoff; what the user did meanwhile is
// held by the replay buffer and written, in order, as soon as a new connection proves live (its first valid
// event). Every run of the connection loop belongs to a generation, so a superseded run, its timers and its
// socket never touch the current one.
import { connect, type ShellWebSocket, type WebSocketConfig, type WebSocketMessage } from "../shell/websocket";
import { backendUrl } from "./config";
import {
  decodeServerEvent,
  encodeAudioUploadFrame,
  encodeJson,
  type ClientMessage,
  type Hello,
  type ServerEvent,
} from "./messages";
import { ReplayBuffer, type ReplayItem } from "./replay";

/** A ping goes out this often; one still unanswered at the next tick drops the connection. */
export const pingInterval = 20_000;
/** A probe's ping must be answered this soon. */
export const probeTimeout = 5_000;
export const firstBackoff = 500;
export const longestBackoff = 30_000;
/** Largest message and frame the socket accepts: 64 MiB. */
export const socketLimit = 67_108_864;

/** The session's address: the base address with its web scheme turned into the WebSocket one. */
export function connectUrl(base: string = backendUrl): string {
  return "ws" + base.slice(4) + "/v1/connect";
}

/** The account's token function: a usable access token, or null while signed out; may fail. */
export type TokenFunction = (force?: boolean) => Promise<string | null>;

export interface ConnectionHandlers {
  /** Each valid server event. */
  event(event: ServerEvent): void;
  /** Whether the connection is online; called on changes only. */
  online(online: boolean): void;
}

/** The `Hello` without its token, which each attempt adds. */
export type HelloFields = Omit<Hello, "token">;

export type OpenSocket = (
  url: string,
  config: WebSocketConfig,
  onMessage: (message: WebSocketMessage) => void,
) => Promise<ShellWebSocket>;

export interface ConnectionOptions {
  /** Opens a socket; the shell's WebSocket component unless a test gives its own. */
  openSocket?: OpenSocket;
  /** Wall-clock milliseconds, for the replay buffer's command ages. */
  now?: () => number;
}

type Outcome = "dropped" | "ended";

/** The running attempt of the current generation, as `check` and `reconnect` reach it. */
interface Attempt {
  probe(): void;
  end(outcome: Outcome): void;
}

export class ServerConnection {
  readonly url: string;
  readonly hello: HelloFields;
  readonly token: TokenFunction;
  readonly handlers: ConnectionHandlers;
  replay = new ReplayBuffer();
  /** The live socket; null while connecting or offline. */
  socket: ShellWebSocket | null = null;
  generation = 0;
  /** Every write waits for the one before it, so messages and frames leave in the order handed over. */
  queue: Promise<void> = Promise.resolve();
  /** The last value given to `online`. */
  reported: boolean | undefined;

  #openSocket: OpenSocket;
  #now: () => number;
  #attempt: Attempt | null = null;
  /** Ends the current generation's backoff wait early. */
  #wake: (() => void) | null = null;
  #closed = false;

  /** Starts the first connection loop at once. */
  constructor(url: string, hello: HelloFields, token: TokenFunction, handlers: ConnectionHandlers, options: ConnectionOptions = {}) {
    this.url = url;
    this.hello = hello;
    this.token = token;
    this.handlers = handlers;
    this.#openSocket = options.openSocket ?? connect;
    this.#now = options.now ?? Date.now;
    this.reconnect();
  }

  /** Hands over a client message other than the Hello: remembered for a replay, written at once when live. */
  send(message: ClientMessage): void {
    const socket = this.socket;
    this.replay.record(message, socket !== null, this.#now());
    if (socket) this.#write(socket, { kind: "message", message });
  }

  /** Hands over one dictation's samples at their offset: remembered, and written as one frame when live. */
  sendAudio(samples: Int16Array, session: string, offset: number): void {
    this.replay.recordAudio(samples, session, offset);
    if (this.socket) this.#write(this.socket, { kind: "audio", samples, session, offset });
  }

  /** Probes the link now: the system woke up or the network came back. */
  check(): void {
    if (this.#wake) this.#wake();
    else this.#attempt?.probe();
  }

  /** Drops everything pending and starts over with a new generation (the account changed). */
  reconnect(): void {
    if (this.#closed) return;
    this.replay = new ReplayBuffer();
    this.socket = null;
    const generation = ++this.generation;
    this.#attempt?.end("dropped");
    this.#attempt = null;
    this.#wake?.();
    this.#wake = null;
    void this.#loop(generation);
  }

  /** Ends the connection for good: the page goes away (and tests end). */
  close(): void {
    this.#closed = true;
    this.generation++;
    this.#attempt?.end("ended");
    this.#attempt = null;
    this.#wake?.();
    this.#wake = null;
    this.socket = null;
  }

  #current(generation: number): boolean {
    return generation === this.generation;
  }

  #report(online: boolean): void {
    if (this.reported === online) return;
    this.reported = online;
    this.handlers.online(online);
  }

  async #loop(generation: number): Promise<void> {
    let backoff = firstBackoff;
    let refresh = false;
    while (this.#current(generation)) {
      const outcome = await this.#runAttempt(generation, refresh, {
        refreshDone: () => (refresh = false),
        refreshNext: () => (refresh = true),
        live: () => (backoff = firstBackoff),
      });
      if (outcome === "ended" || !this.#current(generation)) return;
      this.socket = null;
      this.#report(false);
      await this.#sleep(backoff, generation);
      backoff = Math.min(2 * backoff, longestBackoff);
    }
  }

  /** Waits `ms`, or until `check` (or a newer generation) ends the wait. */
  #sleep(ms: number, generation: number): Promise<void> {
    return new Promise((resolve) => {
      const wake = () => {
        clearTimeout(timer);
        if (this.#wake === wake) this.#wake = null;
        resolve();
      };
      const timer = setTimeout(wake, ms);
      if (this.#current(generation)) this.#wake = wake;
      else wake();
    });
  }

  #runAttempt(
    generation: number,
    forced: boolean,
    loop: { refreshDone(): void; refreshNext(): void; live(): void },
  ): Promise<Outcome> {
    let outcome: Outcome | null = null;
    let finish!: (outcome: Outcome) => void;
    const done = new Promise<Outcome>((resolve) => (finish = resolve));
    let socket: ShellWebSocket | null = null;
    let pingAnswered = true;
    let live = false;
    let sentToken = false;
    let probeTimer: ReturnType<typeof setTimeout> | undefined;

    const end = (result: Outcome) => {
      if (outcome) return;
      outcome = result;
      clearInterval(pingTimer);
      clearTimeout(probeTimer);
      if (this.#attempt === attempt) this.#attempt = null;
      if (socket) void socket.close().catch(() => {});
      finish(result);
    };
    const ping = (open: ShellWebSocket) => {
      pingAnswered = false;
      open.ping().catch(() => end("dropped"));
    };
    const pingTimer = setInterval(() => {
      if (!socket || !pingAnswered) end("dropped");
      else ping(socket);
    }, pingInterval);
    const attempt: Attempt = {
      probe: () => {
        if (outcome || !socket || !pingAnswered) return;
        ping(socket);
        clearTimeout(probeTimer);
        probeTimer = setTimeout(() => {
          if (!pingAnswered) end("dropped");
        }, probeTimeout);
      },
      end,
    };
    this.#attempt = attempt;

    const receive = (message: WebSocketMessage) => {
      if (outcome) return;
      if (!this.#current(generation)) return end("dropped");
      switch (message.type) {
        case "pong":
          pingAnswered = true;
          return;
        case "close":
        case "dropped":
          return end("dropped");
        case "binary":
        case "ping":
          return;
      }
      const event = decodeServerEvent(message.data);
      if (!event) return;
      if ("closed" in event) {
        if (event.closed.reason === "unauthorized" && sentToken && !forced) {
          loop.refreshNext();
          return end("dropped");
        }
        this.socket = null;
        end("ended");
        this.handlers.event(event);
        return;
      }
      loop.live();
      if (!live && socket) {
        const open = socket;
        for (const item of this.replay.resend(this.#now())) this.#write(open, item, () => end("dropped"));
        live = true;
        this.socket = open;
      }
      if ("final" in event) this.replay.finished(event.final.session);
      this.#report(true);
      this.handlers.event(event);
    };

    void (async () => {
      try {
        const token = await this.token(forced);
        loop.refreshDone();
        if (outcome) return;
        const opened = await this.#openSocket(this.url, { maxMessageSize: socketLimit, maxFrameSize: socketLimit }, receive);
        if (outcome) {
          // The attempt ended while the socket was opening: it is not wanted any more.
          void opened.close().catch(() => {});
          return;
        }
        socket = opened;
        sentToken = token !== null;
        const hello: Hello = token === null ? { ...this.hello } : { ...this.hello, token };
        await opened.sendText(encodeJson(hello));
      } catch (error) {
        if (outcome) return;
        console.warn("connection dropped", error);
        end("dropped");
      }
    })();
    return done;
  }

  /**
   * Queues one write on `socket`. A failed write of a resend ends the attempt (`onFailure`); any other
   * failed write closes that socket, which its attempt then sees as a drop.
   */
  #write(socket: ShellWebSocket, item: ReplayItem, onFailure?: () => void): void {
    this.queue = this.queue.then(async () => {
      try {
        if (item.kind === "message") await socket.sendText(encodeJson(item.message));
        else await socket.sendBinary(encodeAudioUploadFrame(item.samples, item.session, item.offset));
      } catch {
        if (onFailure) onFailure();
        else void socket.close().catch(() => {});
      }
    });
  }
}
