// The shell's core script interface: command invocation and native-to-page channels.
//
// Wire contract with the native shell (src/shell):
// - The shell injects, before any page script runs, `window.__QUILLO_INIT__ = { label }` (a test build may
//   add `backendUrl` and `authUrl`, loopback addresses of a test's own services).
// - invoke: the top frame of the program's own pages finds `window.__quilloIpc.invoke(command, body, headers)`,
//   where body is the JSON text of the arguments or the raw bytes. It resolves with the JSON answer (parsed)
//   or the answer's bytes, and rejects with the error (a JSON value, a string from the shell).
//   `window.__quilloIpc.websocketSend(connection, kind, bytes, closeCode)` writes one WebSocket message on the
//   page's direct link to the network and answers true, or answers false when the page has no link.
// - Native pushes (events and channel messages) arrive through `window.__quilloDispatch(message)`, one
//   call per message in send order; see `NativeMessage`.

export type InvokeArgs = Record<string, unknown>;

export interface InvokeOptions {
  headers?: Record<string, string>;
}

export type NativeMessage =
  | { kind: "event"; event: string; payload: unknown; id: number }
  | { kind: "channel"; id: number; index: number; json?: unknown; bytes?: Uint8Array };

export interface Transport {
  invoke(cmd: string, args: InvokeArgs | Uint8Array, options?: InvokeOptions): Promise<unknown>;
  label(): string;
  /**
   * Hands one WebSocket message to the page's direct link to the network, when it has one; false sends it
   * the way of every other command instead.
   */
  websocketSend?(connection: number, kind: string, body: Uint8Array, closeCode: number): boolean;
}

declare global {
  interface Window {
    /**
     * Set by the shell before any page script runs: the window's label and whether its pages have the dark
     * appearance; a test build may add its services' addresses.
     */
    __QUILLO_INIT__?: { label: string; dark?: boolean; backendUrl?: string; authUrl?: string };
    __quilloDispatch?: (message: NativeMessage) => void;
    /** The page bridge's way to native code; only the program's own top-level pages have it. */
    __quilloIpc?: {
      invoke(command: string, body: string | Uint8Array, headers?: Record<string, string>): Promise<unknown>;
      websocketSend(connection: number, kind: string, body: Uint8Array, closeCode: number): boolean;
    };
  }
}

export const webviewTransport: Transport = {
  invoke(cmd, args, options) {
    const ipc = globalThis.window?.__quilloIpc;
    if (!ipc) return Promise.reject("this page has no way to the program");
    return ipc.invoke(cmd, args instanceof Uint8Array ? args : JSON.stringify(args), options?.headers);
  },
  label() {
    return globalThis.window?.__QUILLO_INIT__?.label ?? "main";
  },
  websocketSend(connection, kind, body, closeCode) {
    return globalThis.window?.__quilloIpc?.websocketSend(connection, kind, body, closeCode) ?? false;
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

/** See `Transport.websocketSend`. */
export function websocketSend(connection: number, kind: string, body: Uint8Array, closeCode: number): boolean {
  return transport.websocketSend?.(connection, kind, body, closeCode) ?? false;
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
      const value = (message.bytes ?? message.json) as T;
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
