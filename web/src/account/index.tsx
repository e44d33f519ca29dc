// The signed-in account as the screens see it: the store's contract, and the context that hands the one
// store to the main window's screens (the real store in the application, a fake in tests).
import { createContext, useCallback, useContext, useSyncExternalStore, type ReactNode } from "react";
import { z } from "../kit/schema";
import { opt, parseIsoDate } from "../backend/wire";

/** The stored session: the account file's text is its JSON. Absent optional fields are left out. */
export const AccountSession = z.object({
  accessToken: z.string(),
  refreshToken: z.string(),
  /** When the access token expires: ISO-8601 date-time text with "Z" or a numeric offset. */
  expiresAt: z.string().refine((text) => parseIsoDate(text) !== undefined, "expected an ISO-8601 date-time with a zone"),
  email: opt(z.string()),
  name: opt(z.string()),
  /** Address of the user's picture. */
  avatar: opt(z.string()),
});
export type AccountSession = z.output<typeof AccountSession>;

/** The account's name when it has one worth showing (a blank one counts as none). */
export function accountName(session: AccountSession | null): string | undefined {
  const name = session?.name?.trim();
  return name ? name : undefined;
}

/** How the screens name the signed-in account: its name, else its e-mail, else "Signed in". */
export function accountLabel(session: AccountSession | null): string {
  return accountName(session) ?? (session?.email?.trim() || "Signed in");
}

export interface AccountState {
  session: AccountSession | null;
  /** The sign-in code is being exchanged. */
  finishingSignIn: boolean;
  /** The stored session has been read, or reading it failed. */
  loaded: boolean;
}

export interface AccountStore {
  subscribe(listener: () => void): () => void;
  getSnapshot(): AccountState;
  /** Runs the browser sign-in; settles once the new session is saved, or fails with the reason. */
  signIn(): Promise<void>;
  /** Forgets the session. */
  signOut(): Promise<void>;
  /** Deletes the account at the backend, then `forgetDeleted`; a failed deletion stops before the clean-up. */
  delete(): Promise<void>;
  /** The local clean-up once the account is gone: its interface state, then `signOut`. */
  forgetDeleted(): Promise<void>;
  /**
   * A usable access token, or null while signed out. Refreshed shortly before it expires, or now when
   * `force`d; fails when a refresh fails for another reason than a refusal (a refusal signs out).
   */
  token(force?: boolean): Promise<string | null>;
}

const AccountContext = createContext<AccountStore | null>(null);

export function AccountProvider({ store, children }: { store: AccountStore; children?: ReactNode }) {
  return <AccountContext.Provider value={store}>{children}</AccountContext.Provider>;
}

/** The account store and its current state; re-renders on every change. */
export function useAccount(): { account: AccountStore; state: AccountState } {
  const account = useContext(AccountContext);
  if (!account) throw new Error("useAccount needs an AccountProvider above it");
  const subscribe = useCallback((listener: () => void) => account.subscribe(listener), [account]);
  const state = useSyncExternalStore(subscribe, () => account.getSnapshot());
  return { account, state };
}

/** The signed-in account's e-mail, "" while signed out (or signed in without one). */
export function useAccountEmail(): string {
  return useAccount().state.session?.email ?? "";
}
