// Everything a view needs around it, faked: the shell (answering the commands views ask at start), a fixture
// library in a fake dictation controller, and a fake account store. Used by Vitest and by the harness page.
import type { ReactNode } from "react";
import { AccountProvider, type AccountState } from "../account";
import type { HistoryEntry } from "../backend/messages";
import type { Library } from "../backend/records";
import { DictationProvider, type DictationState } from "../dictation";
import { AudioPlayback } from "../features/playback/audio";
import { AudioPlaybackProvider } from "../features/playback/context";
import { installFakeShell, type FakeShell } from "../shell/fake";
import { FakeNetwork } from "../shell/fakeNetwork";
import { createFakeAccount, createFakeDictation, type FakeAccount, type FakeDictation } from "./fakes";
import { historyFixture, libraries, type LibraryName } from "./fixtures";
import { createFakeMedia, createFakePlaybackBackend, type FakeMedia, type FakePlaybackBackend } from "./playback";

export interface TestServices {
  shell: FakeShell & { uninstall(): void };
  /** The shell's HTTP and WebSocket components, answered in memory (every request 404 until told). */
  network: FakeNetwork;
  dictation: FakeDictation;
  account: FakeAccount;
  /** The real playback store over a fake backend and a fake sound output. */
  playback: { store: AudioPlayback; backend: FakePlaybackBackend; media: FakeMedia };
}

export interface TestServicesOptions {
  /** The window label the shell reports. */
  label?: string;
  /** A named fixture library, a library, or null for none yet. */
  library?: LibraryName | Library | null;
  entries?: HistoryEntry[];
  dictation?: Partial<DictationState>;
  account?: Partial<AccountState>;
}

/** The shell's answers to what views ask without being told: all granted, nothing pending. */
export function answerStartQueries(shell: FakeShell): void {
  shell
    .answer("permissions_status", { microphone: "granted", accessibility: true })
    .answer("update_state", { canInstall: true, ready: null })
    .answer("recorder_microphones", [])
    .answer("launch_at_login", false)
    .answer("context_frontmost", null)
    .answer("app_icon", new Uint8Array());
}

export function createTestServices(options: TestServicesOptions = {}): TestServices {
  const shell = installFakeShell(options.label ?? "main");
  answerStartQueries(shell);
  const network = new FakeNetwork(shell);
  const named = options.library === undefined ? "rich" : options.library;
  const library = typeof named === "string" ? libraries[named]() : named;
  const dictation = createFakeDictation({
    library,
    loaded: library !== null,
    entries: options.entries ?? (library ? historyFixture() : []),
    status: { speech: { ready: {} }, suggestions: { ready: {} } },
    ...options.dictation,
  });
  const account = createFakeAccount(options.account);
  const backend = createFakePlaybackBackend();
  const media = createFakeMedia();
  const playback = { store: new AudioPlayback(backend, media), backend, media };
  return { shell, network, dictation, account, playback };
}

/** Provides the fake stores to the views below. */
export function ServicesProvider({ services, children }: { services: TestServices; children?: ReactNode }) {
  return (
    <AccountProvider store={services.account}>
      <DictationProvider create={() => services.dictation}>
        <AudioPlaybackProvider store={services.playback.store}>{children}</AudioPlaybackProvider>
      </DictationProvider>
    </AccountProvider>
  );
}
