// An in-process twin of the native shell for tests without a web view: commands are answered from a table the
// test scripts, events and channel messages are pushed through the same dispatch function the shell evaluates,
// and everything the page sends is recorded. Arguments travel through JSON as they would on the wire.
import { dispatchNative, setTransport, webviewTransport, type InvokeArgs, type InvokeOptions, type Transport } from "./core";

export interface RecordedCall {
  cmd: string;
  /** The JSON arguments as the shell would receive them (channels as their reference text). */
  args: Record<string, unknown>;
  /** The raw body, for calls made with bytes. */
  body?: Uint8Array;
  headers: Record<string, string>;
}

export interface EmittedEvent {
  /** The target window's label; null for an emit to every window. */
  target: string | null;
  event: string;
  payload: unknown;
}

class FakeFailure {
  constructor(readonly error: unknown) {}
}

class FakeAnswerFn {
  constructor(readonly run: (call: RecordedCall) => unknown) {}
}

export class FakeShell implements Transport {
  readonly calls: RecordedCall[] = [];
  readonly emitted: EmittedEvent[] = [];
  /** Events this page listens to, with how many listeners each. */
  readonly listening = new Map<string, number>();
  #answers = new Map<string, unknown>();
  #nextEventId = 1;
  #channelIndex = new Map<number, number>();

  /** The page's direct link to the network: absent, as in a page without one, unless a test sets it. */
  websocketSend?: Transport["websocketSend"];

  constructor(public windowLabel = "main") {}

  label(): string {
    return this.windowLabel;
  }

  /** Scripts the answer of `cmd` (null by default). */
  answer(cmd: string, value: unknown): this {
    this.#answers.set(cmd, value);
    return this;
  }

  /** Scripts an answer computed from each call; throw to fail it. */
  answerWith(cmd: string, run: (call: RecordedCall) => unknown): this {
    this.#answers.set(cmd, new FakeAnswerFn(run));
    return this;
  }

  /** Scripts `cmd` to fail with `error` (the shell's errors are JSON strings). */
  fail(cmd: string, error: unknown): this {
    this.#answers.set(cmd, new FakeFailure(error));
    return this;
  }

  /** The calls of one command, in order. */
  callsOf(cmd: string): RecordedCall[] {
    return this.calls.filter((call) => call.cmd === cmd);
  }

  async invoke(cmd: string, args: InvokeArgs | Uint8Array, options?: InvokeOptions): Promise<unknown> {
    const raw = args instanceof Uint8Array;
    const call: RecordedCall = {
      cmd,
      args: raw ? {} : (JSON.parse(JSON.stringify(args)) as Record<string, unknown>),
      headers: { ...options?.headers },
    };
    if (raw) call.body = new Uint8Array(args);
    this.calls.push(call);
    await Promise.resolve();
    if (cmd.startsWith("plugin:event|")) return this.#eventCommand(cmd, call.args);
    const answer = this.#answers.has(cmd) ? this.#answers.get(cmd) : null;
    if (answer instanceof FakeFailure) throw answer.error;
    if (answer instanceof FakeAnswerFn) return answer.run(call);
    return answer;
  }

  #eventCommand(cmd: string, args: Record<string, unknown>): null {
    const event = String(args.event);
    switch (cmd) {
      case "plugin:event|listen":
        this.listening.set(event, (this.listening.get(event) ?? 0) + 1);
        break;
      case "plugin:event|unlisten": {
        const count = (this.listening.get(event) ?? 0) - 1;
        if (count > 0) this.listening.set(event, count);
        else this.listening.delete(event);
        break;
      }
      case "plugin:event|emit":
        this.emitted.push({ target: null, event, payload: args.payload });
        this.emit(event, args.payload);
        break;
      case "plugin:event|emit_to":
        this.emitted.push({ target: String(args.target), event, payload: args.payload });
        if (args.target === this.windowLabel) this.emit(event, args.payload);
        break;
    }
    return null;
  }

  /** Delivers an event to this page, as native code or another window would. */
  emit(event: string, payload: unknown): void {
    dispatchNative({ kind: "event", event, payload: JSON.parse(JSON.stringify(payload ?? null)), id: this.#nextEventId++ });
  }

  /** The channel id inside a reference that a command received (`"__CHANNEL__:<id>"`). */
  channelId(reference: unknown): number {
    const match = /^__CHANNEL__:(\d+)$/.exec(String(reference));
    if (!match) throw new Error(`not a channel reference: ${String(reference)}`);
    return Number(match[1]);
  }

  /**
   * Sends bytes or a JSON value on a channel. Messages are numbered
   * in send order unless `index` says otherwise, to test out-of-order arrival.
   */
  sendToChannel(reference: unknown, message: Uint8Array | { json: unknown }, index?: number): void {
    const id = this.channelId(reference);
    const next = this.#channelIndex.get(id) ?? 0;
    const at = index ?? next;
    this.#channelIndex.set(id, Math.max(next, at + 1));
    if (message instanceof Uint8Array) {
      dispatchNative({ kind: "channel", id, index: at, bytes: new Uint8Array(message) });
    } else {
      dispatchNative({ kind: "channel", id, index: at, json: message.json });
    }
  }
}

/** Installs a fresh fake shell as the page's transport; call the returned function to put the real one back. */
export function installFakeShell(label = "main"): FakeShell & { uninstall(): void } {
  const shell = new FakeShell(label) as FakeShell & { uninstall(): void };
  setTransport(shell);
  shell.uninstall = () => setTransport(webviewTransport);
  return shell;
}
