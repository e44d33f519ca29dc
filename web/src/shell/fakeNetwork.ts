// The network components' twin for tests without the native shell: WebSocket connections and HTTP
// fetches are answered in memory, through the same commands and channel encoding the shell uses.
import type { FakeShell, RecordedCall } from "./fake";
import { decodeWebSocketMessage, type WebSocketMessage } from "./websocket";

export interface FakeHttpRequest {
  method: string;
  url: string;
  headers: [string, string][];
  body: Uint8Array;
}

export interface FakeHttpResponse {
  status: number;
  statusText?: string;
  url?: string;
  headers?: [string, string][];
  body?: Uint8Array | string;
  /** A body that arrives piece by piece: each read awaits the next piece, null ending the body. */
  pieces?: () => Promise<Uint8Array | null>;
}

const encoder = new TextEncoder();

function fromBase64(text: string): Uint8Array {
  const raw = atob(text);
  return Uint8Array.from(raw, (c) => c.charCodeAt(0));
}

function tagged(tag: number, payload: Uint8Array, prefix: number[] = []): Uint8Array {
  const out = new Uint8Array(1 + prefix.length + payload.length);
  out[0] = tag;
  out.set(prefix, 1);
  out.set(payload, 1 + prefix.length);
  return out;
}

/** The server's end of one page connection. */
export class FakeServerSocket {
  /** What the page sent, decoded. */
  readonly received: WebSocketMessage[] = [];
  open = true;

  constructor(
    private readonly shell: FakeShell,
    readonly url: string,
    readonly config: unknown,
    private readonly channel: unknown,
  ) {}

  #push(bytes: Uint8Array): void {
    if (!this.open) return;
    this.shell.sendToChannel(this.channel, bytes);
  }

  sendText(text: string): void {
    this.#push(tagged(0, encoder.encode(text)));
  }
  sendBinary(data: Uint8Array): void {
    this.#push(tagged(1, data));
  }
  /** Ends the connection with a close handshake. */
  close(code = 1000, reason = ""): void {
    this.#push(tagged(4, encoder.encode(reason), [code & 0xff, code >> 8]));
    this.open = false;
  }
  /** Ends the connection without a handshake, as a dropped network would. */
  drop(error = "connection reset"): void {
    this.#push(tagged(5, encoder.encode(error)));
    this.open = false;
  }

  /** Called for each page message; answers pings with pongs like a real server. */
  deliver(kind: string, body: Uint8Array, closeCode: number): void {
    const message = decodeWebSocketMessage(
      tagged({ text: 0, binary: 1, ping: 2, close: 4 }[kind] ?? 255, body, kind === "close" ? [closeCode & 0xff, closeCode >> 8] : []),
    );
    if (!message) return;
    this.received.push(message);
    if (message.type === "ping") this.#push(tagged(3, body));
    if (message.type === "close") this.close(message.code, message.reason);
  }
}

export class FakeNetwork {
  readonly sockets: FakeServerSocket[] = [];
  readonly requests: FakeHttpRequest[] = [];
  /** Decides each connection; throw (a string, as the shell does) to refuse it. */
  acceptSocket: (url: string) => void = () => {};
  /** Answers each fetch; throw to fail it as a network error would. */
  answerHttp: (request: FakeHttpRequest) => FakeHttpResponse | Promise<FakeHttpResponse> = () => ({ status: 404 });

  #fetches = new Map<number, { request: FakeHttpRequest; body: Uint8Array[]; pieces?: () => Promise<Uint8Array | null> }>();
  #nextId = 1;

  constructor(private readonly shell: FakeShell) {
    shell.answerWith("plugin:websocket|connect", (call) => this.#connect(call));
    shell.answerWith("plugin:websocket|send", (call) => this.#send(call));
    shell.answerWith("plugin:http|fetch", (call) => this.#fetch(call));
    shell.answerWith("plugin:http|fetch_send", (call) => this.#fetchSend(call));
    shell.answerWith("plugin:http|fetch_read_body", (call) => this.#readBody(call));
    shell.answerWith("plugin:http|fetch_cancel", (call) => void this.#fetches.delete(Number(call.args.rid)));
    shell.answerWith("plugin:http|fetch_cancel_body", (call) => {
      const fetch = this.#fetches.get(Number(call.args.rid));
      if (fetch) {
        fetch.body = [];
        fetch.pieces = undefined;
      }
      return null;
    });
  }

  #connect(call: RecordedCall): number {
    const url = String(call.args.url);
    this.acceptSocket(url);
    this.sockets.push(new FakeServerSocket(this.shell, url, call.args.config, call.args.onMessage));
    return this.sockets.length;
  }

  #send(call: RecordedCall): null {
    const socket = this.sockets[Number(call.headers["x-ws-id"]) - 1];
    if (!socket?.open) throw "websocket connection not found";
    socket.deliver(String(call.headers["x-ws-kind"]), call.body ?? new Uint8Array(), Number(call.headers["x-ws-close-code"] ?? 1000));
    return null;
  }

  #fetch(call: RecordedCall): number {
    const config = call.args.clientConfig as { method: string; url: string; headers: [string, string][]; data: string | null };
    const url = config.url;
    if (!/^https?:\/\//i.test(url)) throw `url not allowed by the scope: ${url}`;
    const request = { method: config.method, url, headers: config.headers, body: config.data ? fromBase64(config.data) : new Uint8Array() };
    this.requests.push(request);
    const id = this.#nextId++;
    this.#fetches.set(id, { request, body: [] });
    return id;
  }

  async #fetchSend(call: RecordedCall): Promise<unknown> {
    const rid = Number(call.args.rid);
    const fetch = this.#fetches.get(rid);
    if (!fetch) throw "request not found";
    const response = await this.answerHttp(fetch.request);
    const body = typeof response.body === "string" ? encoder.encode(response.body) : (response.body ?? new Uint8Array());
    if (body.length) fetch.body = [body];
    fetch.pieces = response.pieces;
    return {
      status: response.status,
      statusText: response.statusText ?? "",
      url: response.url ?? fetch.request.url,
      headers: response.headers ?? [],
      rid,
    };
  }

  async #readBody(call: RecordedCall): Promise<Uint8Array | null> {
    const rid = Number(call.args.rid);
    const fetch = this.#fetches.get(rid);
    if (!fetch) throw "request not found";
    const next = fetch.pieces ? await fetch.pieces() : fetch.body.shift();
    if (next) return next;
    this.#fetches.delete(rid);
    return null;
  }
}
