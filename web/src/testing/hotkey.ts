// The hook's side of the hot key, as the program has it: each "hotkey" event it emits is numbered on from the
// last, and `hotkey_sent` answers how many it has emitted (0 before the first). An event can be held back on its
// way to the page, as one the hook emitted that the page has not handled yet: it already counts.
import type { FakeShell } from "../shell/fake";

export type HotkeyPayload = { seq: number; type: string } & Record<string, unknown>;

export class FakeHotkey {
  #sent = 0;
  readonly #inFlight: HotkeyPayload[] = [];

  constructor(readonly shell: FakeShell) {
    shell.answerWith("hotkey_sent", () => this.#sent);
  }

  /** What `hotkey_sent` answers now. */
  get sent(): number {
    return this.#sent;
  }

  /** Emits one event and delivers it to the page at once; answers its payload. */
  emit(type: string, fields: Record<string, unknown> = {}): HotkeyPayload {
    const payload = this.#number(type, fields);
    this.shell.emit("hotkey", payload);
    return payload;
  }

  /** Emits one event that is still on its way: the page has it only at `deliver`. */
  emitInFlight(type: string, fields: Record<string, unknown> = {}): HotkeyPayload {
    const payload = this.#number(type, fields);
    this.#inFlight.push(payload);
    return payload;
  }

  /** Delivers the events still on their way, in order. */
  deliver(): void {
    for (const payload of this.#inFlight.splice(0)) this.shell.emit("hotkey", payload);
  }

  #number(type: string, fields: Record<string, unknown>): HotkeyPayload {
    this.#sent += 1;
    return { seq: this.#sent, type, ...fields };
  }
}
