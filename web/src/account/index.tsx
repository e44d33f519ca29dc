// The signed-in account as the screens see it: the store's contract, and the context that hands the one
// store to the main window's screens (the real store in the application, a fake in tests).
import { createContext, useCallback, useContext, useSyncExternalStore, type ReactNode } from "react";

/** The stored session. */
export interface AccountSession {
  accessToken: string;
  refreshToken: string;
  /** ISO-8601 date-time text. */
  expiresAt: string;
  email?: string;
  name?: string;
  avatar?: string;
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
  signIn(): Promise<void>;
  signOut(): Promise<void>;
  delete(): Promise<void>;
  /** A usable access token, or null while signed out. */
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
