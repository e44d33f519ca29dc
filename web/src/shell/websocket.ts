// The shell's WebSocket component as the pages use it.
//
// Wire form: "plugin:websocket|connect" {url, onMessage: Channel, config} answers the connection id.
// Incoming messages arrive on the channel as bytes: one tag byte (0 text, 1 binary, 2 ping, 3 pong,
// 4 close with a little-endian u16 code before the reason, 5 dropped with the error text), then the
// payload. "plugin:websocket|send" takes the payload as a raw body with the headers "x-ws-id",
// "x-ws-kind" (text, binary, ping, close) and, for close, "x-ws-close-code". Sends take the page's
// direct link to the network instead when it has one; they then settle once handed over, and a
// connection that has ended says so on its channel.
import { Channel, invoke, websocketSend } from "./core";

export interface WebSocketConfig {
  maxMessageSize?: number;
  maxFrameSize?: number;
  headers?: Record<string, string>;
}

export type WebSocketMessage =
  | { type: "text"; data: string }
  | { type: "binary"; data: Uint8Array }
  | { type: "ping"; data: Uint8Array }
  | { type: "pong"; data: Uint8Array }
  | { type: "close"; code: number; reason: string }
  | { type: "dropped"; error: string };

export interface ShellWebSocket {
  readonly id: number;
  sendText(text: string): Promise<void>;
  sendBinary(data: Uint8Array): Promise<void>;
  ping(): Promise<void>;
  close(code?: number, reason?: string): Promise<void>;
}

const utf8 = new TextDecoder();
const encoder = new TextEncoder();

export function decodeWebSocketMessage(bytes: Uint8Array): WebSocketMessage | undefined {
  const payload = bytes.subarray(1);
  switch (bytes[0]) {
    case 0:
      return { type: "text", data: utf8.decode(payload) };
    case 1:
      return { type: "binary", data: payload };
    case 2:
      return { type: "ping", data: payload };
    case 3:
      return { type: "pong", data: payload };
    case 4:
      return {
        type: "close",
        code: (payload[0] ?? 0) | ((payload[1] ?? 0) << 8),
        reason: utf8.decode(payload.subarray(2)),
      };
    case 5:
      return { type: "dropped", error: utf8.decode(payload) };
    default:
      return undefined;
  }
}

export async function connect(
  url: string,
  config: WebSocketConfig,
  onMessage: (message: WebSocketMessage) => void,
): Promise<ShellWebSocket> {
  // Messages that come straight from the network before the connect's answer wait for it: the caller
  // holds its socket before the first message, as when both came the same way.
  let early: WebSocketMessage[] | null = [];
  const channel = new Channel<Uint8Array>((bytes) => {
    const message = decodeWebSocketMessage(bytes);
    if (!message) return;
    if (message.type === "close" || message.type === "dropped") channel.close();
    if (early) early.push(message);
    else onMessage(message);
  });
  let id: number;
  try {
    id = await invoke<number>("plugin:websocket|connect", { url, onMessage: channel, config });
  } catch (error) {
    channel.close();
    throw error;
  }
  if (early.length === 0) {
    early = null;
  } else {
    setTimeout(() => {
      for (const message of early ?? []) onMessage(message);
      early = null;
    }, 0);
  }
  const send = (kind: string, body: Uint8Array, code = 1000): Promise<void> => {
    if (websocketSend(id, kind, body, code)) return Promise.resolve();
    const headers: Record<string, string> = { "x-ws-id": String(id), "x-ws-kind": kind };
    if (kind === "close") headers["x-ws-close-code"] = String(code);
    return invoke<void>("plugin:websocket|send", body, { headers });
  };
  return {
    id,
    sendText: (text) => send("text", encoder.encode(text)),
    sendBinary: (data) => send("binary", data),
    ping: () => send("ping", new Uint8Array()),
    close: (code = 1000, reason = "") => send("close", encoder.encode(reason), code),
  };
}
