// The shell's core script interface: command invocation and native-to-page channels.
//
// Wire contract with the native shell (src/shell):
// - The shell injects, before any page script runs, `window.__QUILLO_INIT__ = { label }` (a test build may
//   add `backendUrl` and `authUrl`, loopback addresses of a test's own services).
// - invoke: POST to `quillo-ipc://localhost/<command>` with a JSON body (Content-Type application/json)
//   or a raw body (application/octet-stream) plus the caller's headers. The answer is 200 with JSON
//   (application/json) or bytes (application/octet-stream); any other status carries the error as
//   JSON and the promise rejects with that value.
// - Native pushes (events and channel messages) arrive through `window.__quilloDispatch(message)`,
//   evaluated by the shell in send order; see `NativeMessage`.

export type InvokeArgs = Record<string, unknown>;

export interface InvokeOptions {
  headers?: Record<string, string>;
}

export type NativeMessage =
  | { kind: "event"; event: string; payload: unknown; id: number }
  | { kind: "channel"; id: number; index: number; json?: unknown; bytes?: string };

export interface Transport {
  invoke(cmd: string, args: InvokeArgs | Uint8Array, options?: InvokeOptions): Promise<unknown>;
  label(): string;
}

declare global {
  interface Window {
    /**
     * Set by the shell before any page script runs: the window's label and whether its pages have the dark
     * appearance; a test build may add its services' addresses.
     */
    __QUILLO_INIT__?: { label: string; dark?: boolean; backendUrl?: string; authUrl?: string };
    __quilloDispatch?: (message: NativeMessage) => void;
  }
}

const IPC_BASE = "quillo-ipc://localhost/";

function base64ToBytes(text: string): Uint8Array {
  const raw = atob(text);
  const out = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) out[i] = raw.charCodeAt(i);
  return out;
}

export const webviewTransport: Transport = {
  async invoke(cmd, args, options) {
    const raw = args instanceof Uint8Array;
    const response = await fetch(IPC_BASE + encodeURIComponent(cmd), {
      method: "POST",
      body: raw ? (args as Uint8Array<ArrayBuffer>) : JSON.stringify(args),
      headers: {
        ...options?.headers,
        "Content-Type": raw ? "application/octet-stream" : "application/json",
      },
    });
    const type = response.headers.get("Content-Type") ?? "";
    const value: unknown = type.startsWith("application/octet-stream")
      ? new Uint8Array(await response.arrayBuffer())
      : await response.json();
    if (!response.ok) throw value;
    return value;
  },
  label() {
    return globalThis.window?.__QUILLO_INIT__?.label ?? "main";
  },
};

let transport: Transport = webviewTransport;

/** Replaces the transport; tests install a fake twin here. */
export function setTransport(next: Transport): void {
  transport = next;
}

export function invoke<T = unknown>(
  cmd: string,
  args: InvokeArgs | Uint8Array = {},
  options?: InvokeOptions,
): Promise<T> {
  return transport.invoke(cmd, args, options) as Promise<T>;
}

export function currentLabel(): string {
  return transport.label();
}

type ChannelSink = (message: NativeMessage & { kind: "channel" }) => void;
const channels = new Map<number, ChannelSink>();
const eventSinks = new Set<(message: NativeMessage & { kind: "event" }) => void>();
let nextChannelId = 1;

/** Delivers one native push; installed as `window.__quilloDispatch` and called by fakes in tests. */
export function dispatchNative(message: NativeMessage): void {
  if (message.kind === "channel") channels.get(message.id)?.(message);
  else for (const sink of eventSinks) sink(message);
}

export function onNativeEvent(sink: (message: NativeMessage & { kind: "event" }) => void): () => void {
  eventSinks.add(sink);
  return () => eventSinks.delete(sink);
}

if (typeof window !== "undefined") window.__quilloDispatch = dispatchNative;

/**
 * A byte or JSON stream from native code to this page. Passed as a command argument, it serialises
 * to its id; messages are handed to `onmessage` strictly in the native send order.
 */
export class Channel<T = Uint8Array> {
  readonly id: number;
  onmessage: (message: T) => void = () => {};
  #nextIndex = 0;
  #pending = new Map<number, T>();

  constructor(onmessage?: (message: T) => void) {
    this.id = nextChannelId++;
    if (onmessage) this.onmessage = onmessage;
    channels.set(this.id, (message) => {
      const value = (message.bytes !== undefined ? base64ToBytes(message.bytes) : message.json) as T;
      this.#pending.set(message.index, value);
      while (this.#pending.has(this.#nextIndex)) {
        const next = this.#pending.get(this.#nextIndex) as T;
        this.#pending.delete(this.#nextIndex++);
        this.onmessage(next);
      }
    });
  }

  close(): void {
    channels.delete(this.id);
  }

  toJSON(): string {
    return `__CHANNEL__:${this.id}`;
  }
}
