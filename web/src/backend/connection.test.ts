import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ShellWebSocket, WebSocketConfig, WebSocketMessage } from "../shell/websocket";
import { connectUrl, ServerConnection, type ConnectionHandlers, type HelloFields, type TokenFunction } from "./connection";
import { commandMessage, sessionMessage, startMessage, type ServerEvent } from "./messages";

const A = "aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa";
const hello: HelloFields = {
  version: 0,
  timeZone: "UTC",
  device: "11111111-1111-4111-8111-111111111111",
  launch: "22222222-2222-4222-8222-222222222222",
  platform: "linux",
};
const status = { status: { status: { speech: { ready: {} }, suggestions: { off: {} } } } };
const closed = (reason: string) => ({ closed: { reason } });

/** The server's end of one connection: records what the client wrote, in order, as readable values. */
class FakeSocket implements ShellWebSocket {
  readonly id: number;
  readonly written: unknown[] = [];
  isClosed = false;
  answersPings = true;
  failWrites = false;

  constructor(
    id: number,
    readonly url: string,
    readonly config: WebSocketConfig,
    readonly deliver: (message: WebSocketMessage) => void,
  ) {
    this.id = id;
  }

  async sendText(text: string) {
    if (this.isClosed || this.failWrites) throw "websocket connection not found";
    this.written.push(JSON.parse(text));
  }
  async sendBinary(data: Uint8Array) {
    if (this.isClosed || this.failWrites) throw "websocket connection not found";
    const view = new DataView(data.buffer, data.byteOffset, data.byteLength);
    this.written.push(`audio @${Number(view.getBigInt64(16, true))} ×${(data.length - 24) / 2}`);
  }
  async ping() {
    if (this.isClosed) throw "websocket connection not found";
    this.written.push("ping");
    if (this.answersPings) queueMicrotask(() => this.deliver({ type: "pong", data: new Uint8Array() }));
  }
  async close() {
    this.isClosed = true;
  }

  event(event: object) {
    this.deliver({ type: "text", data: JSON.stringify(event) });
  }
  drop() {
    this.deliver({ type: "dropped", error: "connection reset" });
  }
  /** What the client wrote after its Hello, as message kinds and audio frames. */
  after(): unknown[] {
    return this.written.slice(1).map((item) => (typeof item === "object" && item ? Object.keys(item)[0] : item));
  }
}

interface Harness {
  connection: ServerConnection;
  sockets: FakeSocket[];
  /** When each connection attempt opened its socket, in fake milliseconds since the start. */
  opens: number[];
  events: ServerEvent[];
  online: boolean[];
  tokens: boolean[];
  /** The next socket opens only when this is set to false. */
  hold: { open: boolean; refuse: boolean };
}

let harness: Harness | undefined;

function connect(token: TokenFunction = async () => "access-1"): Harness {
  const sockets: FakeSocket[] = [];
  const opens: number[] = [];
  const events: ServerEvent[] = [];
  const online: boolean[] = [];
  const tokens: boolean[] = [];
  const hold = { open: false, refuse: false };
  const handlers: ConnectionHandlers = { event: (e) => events.push(e), online: (v) => online.push(v) };
  const started = Date.now();
  const connection = new ServerConnection(
    connectUrl("https://backend.example:8443"),
    hello,
    (force = false) => {
      tokens.push(force);
      return token(force);
    },
    handlers,
    {
      openSocket: async (url, config, onMessage) => {
        opens.push(Date.now() - started);
        if (hold.refuse) throw "cannot connect";
        while (hold.open) await new Promise((resolve) => setTimeout(resolve, 100));
        const socket = new FakeSocket(sockets.length + 1, url, config, onMessage);
        sockets.push(socket);
        return socket;
      },
    },
  );
  harness = { connection, sockets, opens, events, online, tokens, hold };
  return harness;
}

const settle = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
  vi.useFakeTimers({ now: new Date("2025-03-04T12:00:00Z") });
});
afterEach(() => {
  harness?.connection.close();
  harness = undefined;
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("connectUrl", () => {
  it.each([
    ["https://backend.example", "wss://backend.example/v1/connect"],
    ["http://127.0.0.1:18790", "ws://127.0.0.1:18790/v1/connect"],
  ])("%s → %s", (base, url) => expect(connectUrl(base)).toBe(url));
});

describe("ServerConnection", () => {
  it("says Hello with the token, goes live on the first event and hands over every valid event", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const { sockets, events, online } = connect();
    await settle();
    const socket = sockets[0]!;
    expect(socket.url).toBe("wss://backend.example:8443/v1/connect");
    expect(socket.config).toEqual({ maxMessageSize: 67_108_864, maxFrameSize: 67_108_864 });
    expect(socket.written).toEqual([{ ...hello, token: "access-1" }]);
    expect(online).toEqual([]);

    socket.event(status);
    socket.deliver({ type: "text", data: "{nonsense" });
    socket.deliver({ type: "binary", data: new Uint8Array([1]) });
    socket.event({ cleared: {} });
    expect(events).toEqual([status, { cleared: {} }]);
    expect(online).toEqual([true]);
    expect(warn).toHaveBeenCalledWith("undecodable event", "{nonsense", "not JSON");
  });

  it("leaves the token out of the Hello while signed out", async () => {
    const { sockets } = connect(async () => null);
    await settle();
    expect(sockets[0]!.written).toEqual([hello]);
  });

  it("writes what was handed over while connecting first, in order, then live writes after it", async () => {
    const { connection, sockets } = connect();
    connection.send(startMessage({ session: A, debug: false, formatModel: "larkspan" }));
    connection.sendAudio(new Int16Array(800), A, 0);
    connection.send(commandMessage({ analyze: {} }));
    await settle();
    const socket = sockets[0]!;
    expect(socket.after()).toEqual([]);
    socket.event(status);
    connection.sendAudio(new Int16Array(800), A, 800);
    connection.send(sessionMessage(A, { finish: { samples: 1600 } }));
    await settle();
    expect(socket.after()).toEqual(["start", "audio @0 ×800", "command", "audio @800 ×800", "session"]);
  });

  it("replays an unfinished dictation on the next connection, and forgets it once its final arrives", async () => {
    const { connection, sockets } = connect();
    await settle();
    sockets[0]!.event(status);
    connection.send(startMessage({ session: A, debug: false, formatModel: "larkspan" }));
    for (let offset = 0; offset < 20_000; offset += 800) connection.sendAudio(new Int16Array(800), A, offset);
    connection.send(sessionMessage(A, { finish: { samples: 20_000 } }));
    sockets[0]!.drop();
    await vi.advanceTimersByTimeAsync(500);
    const second = sockets[1]!;
    second.event(status);
    await settle();
    expect(second.after()).toEqual(["start", "audio @0 ×16000", "audio @16000 ×4000", "session"]);

    second.event({ final: { session: A.toUpperCase(), text: "hello" } });
    second.drop();
    await vi.advanceTimersByTimeAsync(500);
    sockets[2]!.event(status);
    await settle();
    expect(sockets[2]!.after()).toEqual([]);
  });

  it("waits 500 ms, then twice as long after each failed attempt up to 30 s, and 500 ms again after a live one", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const { hold, opens, sockets, online } = connect();
    hold.refuse = true;
    await vi.advanceTimersByTimeAsync(100_000);
    const waits = opens.slice(1).map((at, i) => at - opens[i]!);
    expect(waits).toEqual([500, 1000, 2000, 4000, 8000, 16_000, 30_000, 30_000]);

    hold.refuse = false;
    await vi.advanceTimersByTimeAsync(30_000);
    sockets[0]!.event(status);
    sockets[0]!.drop();
    const before = opens.length;
    await vi.advanceTimersByTimeAsync(499);
    expect(opens).toHaveLength(before);
    await vi.advanceTimersByTimeAsync(1);
    expect(opens).toHaveLength(before + 1);
    // Offline was told once, online once, offline once more: changes only.
    expect(online).toEqual([false, true, false]);
  });

  it("drops a connection whose ping goes unanswered by the next tick", async () => {
    const { sockets, opens } = connect();
    await settle();
    const socket = sockets[0]!;
    socket.event(status);
    await vi.advanceTimersByTimeAsync(20_000);
    expect(socket.after()).toEqual(["ping"]);
    socket.answersPings = false;
    await vi.advanceTimersByTimeAsync(20_000);
    expect(socket.after()).toEqual(["ping", "ping"]);
    expect(socket.isClosed).toBe(false);
    await vi.advanceTimersByTimeAsync(20_000);
    expect(socket.isClosed).toBe(true);
    await vi.advanceTimersByTimeAsync(500);
    expect(opens).toHaveLength(2);
  });

  it("drops an attempt whose socket does not open within the first ping period, and closes it when it opens", async () => {
    const { hold, opens, sockets } = connect();
    hold.open = true;
    await vi.advanceTimersByTimeAsync(20_000);
    expect(opens).toHaveLength(1);
    hold.open = false;
    await vi.advanceTimersByTimeAsync(200);
    expect(sockets[0]!.isClosed).toBe(true);
    expect(sockets[0]!.written).toEqual([]);
    await vi.advanceTimersByTimeAsync(500);
    expect(opens).toHaveLength(2);
  });

  it("probes on check: a ping at once, dropped when unanswered within 5 s; nothing while a ping is unanswered", async () => {
    const { connection, sockets, opens } = connect();
    await settle();
    const socket = sockets[0]!;
    socket.event(status);
    connection.check();
    await settle();
    expect(socket.after()).toEqual(["ping"]);

    socket.answersPings = false;
    connection.check();
    connection.check();
    await settle();
    expect(socket.after()).toEqual(["ping", "ping"]);
    await vi.advanceTimersByTimeAsync(4999);
    expect(socket.isClosed).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(socket.isClosed).toBe(true);
    expect(opens).toHaveLength(1);
  });

  it("starts the next attempt at once when checked during a backoff wait", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const { connection, hold, opens } = connect();
    hold.refuse = true;
    await vi.advanceTimersByTimeAsync(1600);
    expect(opens).toEqual([0, 500, 1500]);
    connection.check();
    await settle();
    expect(opens).toEqual([0, 500, 1500, 1600]);
  });

  it("answers a refused token with one forced refresh; a second refusal ends the connection", async () => {
    const { sockets, tokens, events, online } = connect();
    await settle();
    sockets[0]!.event(closed("unauthorized"));
    await vi.advanceTimersByTimeAsync(500);
    expect(tokens).toEqual([false, true]);
    expect(events).toEqual([]);
    sockets[1]!.event(closed("unauthorized"));
    await vi.advanceTimersByTimeAsync(120_000);
    expect(sockets).toHaveLength(2);
    expect(tokens).toEqual([false, true]);
    expect(events).toEqual([closed("unauthorized")]);
    expect(online).toEqual([false]);
    expect(sockets[1]!.isClosed).toBe(true);
  });

  it.each([
    ["unauthorized while signed out", null, "unauthorized"],
    ["outdated", "access-1", "outdated"],
    ["any other reason", "access-1", "bye"],
  ])("ends without reconnecting or reporting on closed: %s", async (_name, token, reason) => {
    const { sockets, events, online } = connect(async () => token);
    await settle();
    sockets[0]!.event(status);
    sockets[0]!.event(closed(reason));
    await vi.advanceTimersByTimeAsync(120_000);
    expect(sockets).toHaveLength(1);
    expect(events.at(-1)).toEqual(closed(reason === "bye" ? "unknown" : reason));
    expect(online).toEqual([true]);
  });

  it("retries after the backoff when the token cannot be had", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    let fail = true;
    const { opens, tokens } = connect(async () => {
      if (fail) throw new Error("refresh_token failed with 503");
      return "access-2";
    });
    await settle();
    expect(warn).toHaveBeenCalledWith("connection dropped", new Error("refresh_token failed with 503"));
    expect(opens).toEqual([]);
    fail = false;
    await vi.advanceTimersByTimeAsync(500);
    expect(opens).toEqual([500]);
    expect(tokens).toEqual([false, false]);
  });

  it("drops the attempt when a resend write fails, and closes the socket when a live write fails", async () => {
    const { connection, sockets, opens } = connect();
    connection.send(commandMessage({ analyze: {} }));
    await settle();
    sockets[0]!.failWrites = true;
    sockets[0]!.event(status);
    await settle();
    expect(sockets[0]!.isClosed).toBe(true);
    await vi.advanceTimersByTimeAsync(500);
    sockets[1]!.event(status);
    await settle();
    expect(sockets[1]!.after()).toEqual(["command"]);

    sockets[1]!.failWrites = true;
    connection.send(commandMessage({ markSeen: {} }));
    await settle();
    expect(sockets[1]!.isClosed).toBe(true);
    expect(opens).toHaveLength(2);
  });

  it("reconnects as a new generation: the old socket closes, pending work is dropped, old events change nothing", async () => {
    const { connection, sockets, events, opens } = connect();
    await settle();
    const old = sockets[0]!;
    old.event(status);
    connection.send(commandMessage({ analyze: {} }));
    connection.reconnect();
    await settle();
    expect(old.isClosed).toBe(true);
    old.event({ cleared: {} });
    old.drop();
    const fresh = sockets[1]!;
    fresh.event(status);
    await settle();
    expect(fresh.after()).toEqual([]);
    expect(events).toEqual([status, status]);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(opens).toHaveLength(2);
  });

  it("stops a superseded loop in its backoff wait", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const { connection, hold, opens } = connect();
    hold.refuse = true;
    await vi.advanceTimersByTimeAsync(100);
    hold.refuse = false;
    connection.reconnect();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(opens).toEqual([0, 100]);
  });
});
