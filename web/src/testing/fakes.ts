// Fake stores for tests and harness pages: the dictation controller and the account store, each holding a
// state record the test sets, and recording every method call (a spy that works outside a test runner too).
import type { AccountSession, AccountState, AccountStore } from "../account";
import type { Command } from "../backend/messages";
import { controllerMethods, initialDictationState, type DictationController, type DictationState } from "../dictation";
import { platformText } from "../kit/platformText";

export interface RecordedMethodCall {
  method: string;
  args: unknown[];
}

class FakeStore<S> {
  readonly calls: RecordedMethodCall[] = [];
  #state: S;
  #listeners = new Set<() => void>();

  constructor(state: S) {
    this.#state = state;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.#listeners.add(listener);
    return () => void this.#listeners.delete(listener);
  };

  getSnapshot = (): S => this.#state;

  /** Replaces some fields of the state (a new record) and tells every subscriber. */
  set(fields: Partial<S>): void {
    this.#state = { ...this.#state, ...fields };
    for (const listener of [...this.#listeners]) listener();
  }

  /** The arguments of each call of `method`, in order. */
  callsOf(method: string): unknown[][] {
    return this.calls.filter((call) => call.method === method).map((call) => call.args);
  }

  protected record(method: string, args: unknown[]): void {
    this.calls.push({ method, args: JSON.parse(JSON.stringify(args)) as unknown[] });
  }
}

/** "rightControl" → "Right Ctrl": enough of the controller's key labels for a picture. */
function fakeKeyLabel(name: string): string {
  const side = /^(left|right)(Command|Option|Control|Shift)$/.exec(name);
  if (!side) return name;
  const modifier = side[2]!.toLowerCase() as keyof typeof platformText.modifier;
  return `${side[1] === "left" ? "Left" : "Right"} ${platformText.modifier[modifier]}`;
}

export type FakeDictation = FakeStore<DictationState> & DictationController & {
  /** What `statusText` answers. */
  status: string;
  /**
   * What the methods with an answer give back when set; otherwise the dismissals answer the restore command of
   * a listed suggestion (null for another id), and `addWord` a fresh id.
   */
  answers: { dismissUpgrade?: Command | null; dismissSpelling?: Command | null; addWord?: string };
};

export function createFakeDictation(fields: Partial<DictationState> = {}): FakeDictation {
  const store = new FakeStore<DictationState>({ ...initialDictationState({ enabled: true, shortcut: "rightControl" }), ...fields });
  const fake = store as unknown as FakeDictation;
  fake.status = "Hold Right Ctrl to dictate";
  fake.answers = {};
  let typed = 0;
  const answerOf: Partial<Record<string, (args: unknown[]) => unknown>> = {
    // Unless told otherwise, answered as the controller does: the restore command of a listed suggestion.
    dismissUpgrade: ([id]) => {
      if (fake.answers.dismissUpgrade !== undefined) return fake.answers.dismissUpgrade;
      const list = fake.getSnapshot().library?.suggested ?? [];
      const at = list.findIndex((upgrade) => upgrade.id === id);
      return at < 0 ? null : { restoreUpgrade: { upgrade: list[at]!, at } };
    },
    dismissSpelling: ([id]) => {
      if (fake.answers.dismissSpelling !== undefined) return fake.answers.dismissSpelling;
      const list = fake.getSnapshot().library?.spellings ?? [];
      const at = list.findIndex((spelling) => spelling.id === id);
      return at < 0 ? null : { restoreSpelling: { spelling: list[at]!, at } };
    },
    addWord: () => fake.answers.addWord ?? `00000000-0000-4000-8000-${String(++typed).padStart(12, "0")}`,
    keyLabel: (args) => fakeKeyLabel(String(args[0])),
    wordRequestDone: ([at]) => {
      if (fake.getSnapshot().wordRequest?.at === at) fake.set({ wordRequest: null });
    },
    // As the controller does: merged into the library's settings at once; nothing without a library.
    updateSettings: (args) => {
      const library = fake.getSnapshot().library;
      if (library) fake.set({ library: { ...library, settings: { ...library.settings, ...(args[0] as object) } } });
    },
  };
  for (const method of controllerMethods) {
    (fake as unknown as Record<string, unknown>)[method] = (...args: unknown[]) => {
      (store as unknown as { record(method: string, args: unknown[]): void }).record(method, args);
      return answerOf[method]?.(args);
    };
  }
  // Nothing is ever on its way here: the work runs at once, unrecorded, like the store's own plumbing.
  fake.afterDelivery = (work) => work();
  Object.defineProperty(fake, "statusText", { get: () => fake.status });
  return fake;
}

export type FakeAccount = FakeStore<AccountState> & AccountStore & {
  /** Makes the next `signIn` fail with this message. */
  failSignIn?: string;
};

export const fixtureSession: AccountSession = {
  accessToken: "access-token",
  refreshToken: "refresh-token",
  expiresAt: "2025-03-04T13:00:00.000Z",
  email: "ann@example.com",
  name: "Ann Example",
};

export function createFakeAccount(fields: Partial<AccountState> = {}): FakeAccount {
  const store = new FakeStore<AccountState>({ session: fixtureSession, finishingSignIn: false, loaded: true, ...fields });
  const fake = store as unknown as FakeAccount;
  const record = (method: string, args: unknown[]) =>
    (store as unknown as { record(method: string, args: unknown[]): void }).record(method, args);
  fake.signIn = async () => {
    record("signIn", []);
    const failure = fake.failSignIn;
    fake.failSignIn = undefined;
    if (failure !== undefined) throw new Error(failure);
    fake.set({ session: fixtureSession });
  };
  fake.signOut = async () => {
    record("signOut", []);
    fake.set({ session: null });
  };
  fake.delete = async () => {
    record("delete", []);
    fake.set({ session: null });
  };
  fake.forgetDeleted = async () => {
    record("forgetDeleted", []);
    fake.set({ session: null });
  };
  fake.token = async (force = false) => {
    record("token", [force]);
    return fake.getSnapshot().session?.accessToken ?? null;
  };
  return fake;
}
