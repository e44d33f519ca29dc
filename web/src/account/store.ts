// The main window's one signed-in account. Sign-in is the OAuth 2 authorization-code flow with PKCE in the
// user's browser, coming back through the program's URL scheme; the session lives in the native account
// file, and access tokens are refreshed shortly before they expire, one shared refresh at a time.
import { z } from "../kit/schema";
import { authClientKey, authRedirectUrl, authServiceUrl } from "../backend/config";
import type { TokenFunction } from "../backend/connection";
import { deleteAccount, request } from "../backend/rest";
import { parseJson } from "../backend/wire";
import { nativeBridge } from "../native/bridge";
import { forgetAccountUiKeys } from "../settings";
import { AccountSession, type AccountState, type AccountStore } from "./index";

/** A token is refreshed once it expires within this many milliseconds. */
export const refreshMargin = 60_000;

/** The service refused a grant: the code or the refresh token is no good. */
export class TokenRejectedError extends Error {
  constructor(readonly grant: string) {
    super(`${grant} rejected`);
    this.name = "TokenRejectedError";
  }
}

/** The token service's answer; unknown fields are ignored. */
export const TokenResponse = z.object({
  access_token: z.string(),
  refresh_token: z.string(),
  expires_in: z.number(),
  user: z
    .object({
      email: z.string().optional(),
      user_metadata: z.object({ full_name: z.string().optional(), avatar_url: z.string().optional() }).optional(),
    })
    .optional(),
});
export type TokenResponse = z.output<typeof TokenResponse>;

/** Base64 with "+" as "-", "/" as "_" and no "=" padding. */
export function base64url(bytes: Uint8Array): string {
  let text = "";
  for (const byte of bytes) text += String.fromCharCode(byte);
  return btoa(text).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

/** The PKCE challenge of a verifier: base64url of the SHA-256 digest of its UTF-8 bytes. */
export async function codeChallenge(verifier: string): Promise<string> {
  const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(verifier));
  return base64url(new Uint8Array(digest));
}

export interface AuthSettings {
  authServiceUrl: string;
  authClientKey: string;
  authRedirectUrl: string;
}

const buildSettings: AuthSettings = { authServiceUrl, authClientKey, authRedirectUrl };

/** The sign-in page's address, in the service's own dialect (the method name in lower case). */
export function authorizeUrl(challenge: string, settings: AuthSettings = buildSettings): string {
  const query = new URLSearchParams({
    provider: "google",
    redirect_to: settings.authRedirectUrl,
    code_challenge: challenge,
    code_challenge_method: "s256",
  });
  return `${settings.authServiceUrl}/auth/v1/authorize?${query}`;
}

/** The session a token answer makes, expiring `expires_in` seconds after `now`. */
export function sessionFromTokens(answer: TokenResponse, now: number): AccountSession {
  const session: AccountSession = {
    accessToken: answer.access_token,
    refreshToken: answer.refresh_token,
    expiresAt: new Date(now + answer.expires_in * 1000).toISOString(),
  };
  const email = answer.user?.email;
  const name = answer.user?.user_metadata?.full_name;
  const avatar = answer.user?.user_metadata?.avatar_url;
  if (email !== undefined) session.email = email;
  if (name !== undefined) session.name = name;
  if (avatar !== undefined) session.avatar = avatar;
  return session;
}

/** The stored text read back: a session, or null when there is none or it does not read as one. */
export function readStoredSession(text: string | null): AccountSession | null {
  if (text === null) return null;
  const read = AccountSession.safeParse(parseJson(text));
  return read.success ? read.data : null;
}

export interface AccountStoreOptions {
  settings?: AuthSettings;
  /** Wall-clock milliseconds. */
  now?: () => number;
}

interface WaitingSignIn {
  resolve(url: URL): void;
  reject(error: Error): void;
}

export class AccountSessionStore implements AccountStore {
  #state: AccountState = { session: null, finishingSignIn: false, loaded: false };
  #listeners = new Set<() => void>();
  #refreshing: Promise<void> | null = null;
  #pending: WaitingSignIn | null = null;
  #settings: AuthSettings;
  #now: () => number;
  #stopListening: (() => void) | undefined;
  #closed = false;
  /** The initial load; never fails. */
  readonly ready: Promise<void>;

  /** Listens for deep links, then reads the stored session. */
  constructor(options: AccountStoreOptions = {}) {
    this.#settings = options.settings ?? buildSettings;
    this.#now = options.now ?? Date.now;
    this.ready = this.#load();
  }

  async #load(): Promise<void> {
    // Side by side: both are round trips to the native side, and neither needs the other.
    const listening = nativeBridge.onDeepLink((urls) => urls.forEach((url) => this.handle(url))).then(
      (stop) => {
        this.#stopListening = stop;
        if (this.#closed) stop();
      },
      (error: unknown) => console.warn("deep links unavailable", error),
    );
    let session: AccountSession | null = null;
    try {
      session = readStoredSession(await nativeBridge.accountLoad());
    } catch (error) {
      console.warn("account load failed", error);
    }
    await listening;
    this.#set({ session, loaded: true });
  }

  /** Stops listening for deep links: the page goes away (and tests end). */
  close(): void {
    this.#closed = true;
    this.#stopListening?.();
  }

  subscribe = (listener: () => void): (() => void) => {
    this.#listeners.add(listener);
    return () => void this.#listeners.delete(listener);
  };

  getSnapshot = (): AccountState => this.#state;

  #set(fields: Partial<AccountState>): void {
    this.#state = { ...this.#state, ...fields };
    for (const listener of [...this.#listeners]) listener();
  }

  /** The state changes at once; then the account file is written (null deletes it). */
  async #save(session: AccountSession | null): Promise<void> {
    this.#set({ session });
    await nativeBridge.accountSave(session === null ? null : JSON.stringify(session));
  }

  async signIn(): Promise<void> {
    const verifier = base64url(crypto.getRandomValues(new Uint8Array(32)));
    const challenge = await codeChallenge(verifier);
    this.#pending?.reject(new Error("sign-in started again"));
    let waiting!: WaitingSignIn;
    const redirected = new Promise<URL>((resolve, reject) => (waiting = { resolve, reject }));
    this.#pending = waiting;
    try {
      await nativeBridge.accountClaimScheme();
    } catch {
      // The scheme was registered at start-up; claiming it again is a courtesy.
    }
    try {
      await nativeBridge.openUrl(authorizeUrl(challenge, this.#settings));
    } catch (error) {
      if (this.#pending === waiting) this.#pending = null;
      throw error;
    }
    const url = await redirected;
    this.#set({ finishingSignIn: true });
    try {
      const code = url.searchParams.get("code");
      if (!code) throw new Error("the sign-in redirect has no code");
      await this.#save(await this.requestToken("pkce", { auth_code: code, code_verifier: verifier }));
    } finally {
      this.#set({ finishingSignIn: false });
    }
  }

  /** One deep link: "open" shows the main window; the sign-in callback ends the waiting sign-in. */
  handle(text: string): void {
    let url: URL;
    try {
      url = new URL(text);
    } catch {
      return;
    }
    if (url.protocol !== "quillo:") return;
    if (url.host === "open") {
      nativeBridge.showMain().catch((error: unknown) => console.warn("show main failed", error));
    } else if (url.host === "auth-callback" && this.#pending) {
      const waiting = this.#pending;
      this.#pending = null;
      waiting.resolve(url);
      void (async () => {
        try {
          await nativeBridge.showMain();
          await nativeBridge.closeSignInTab();
        } catch (error) {
          console.warn("show main failed", error);
        }
      })();
    }
  }

  /** One call of the service's token path; a refusal is a `TokenRejectedError`. */
  async requestToken(grant: string, body: Record<string, string>): Promise<AccountSession> {
    const url = `${this.#settings.authServiceUrl}/auth/v1/token?grant_type=${grant}`;
    const init = {
      method: "POST",
      headers: { apikey: this.#settings.authClientKey, "Content-Type": "application/json" },
      body: JSON.stringify(body),
    };
    const { status, body: answer } = await request(url, init, grant, (response) =>
      response.status === 200 ? response.bytes() : Promise.resolve(null),
    );
    // 408 and 429 say "not now", not "no": the session is kept and the next call tries again.
    if (status >= 400 && status <= 499 && status !== 408 && status !== 429) throw new TokenRejectedError(grant);
    if (status !== 200 || !answer) throw new Error(`${grant} failed with ${status}`);
    const read = TokenResponse.safeParse(parseJson(new TextDecoder().decode(answer)));
    if (!read.success) throw new Error(`${grant} answer unreadable: ${z.prettifyError(read.error)}`);
    return sessionFromTokens(read.data, this.#now());
  }

  token: TokenFunction = async (force = false) => {
    await this.ready;
    const session = this.#state.session;
    if (!session) return null;
    const expiresAt = Date.parse(session.expiresAt);
    if (!force && expiresAt - this.#now() > refreshMargin) return session.accessToken;
    await (this.#refreshing ?? this.#refresh(session.refreshToken));
    return this.#state.session?.accessToken ?? null;
  };

  /** One refresh, shared by every caller until it settles. */
  #refresh(refreshToken: string): Promise<void> {
    const refresh = this.#renew(refreshToken).finally(() => {
      if (this.#refreshing === refresh) this.#refreshing = null;
    });
    this.#refreshing = refresh;
    return refresh;
  }

  async #renew(refreshToken: string): Promise<void> {
    // A sign-in or sign-out meanwhile wins over this answer.
    const stillCurrent = () => this.#state.session?.refreshToken === refreshToken;
    try {
      const next = await this.requestToken("refresh_token", { refresh_token: refreshToken });
      if (stillCurrent()) await this.#save(next);
    } catch (error) {
      if (!(error instanceof TokenRejectedError)) throw error;
      if (stillCurrent()) await this.#save(null);
    }
  }

  signOut = (): Promise<void> => this.#save(null);

  async delete(): Promise<void> {
    await deleteAccount(this.token);
    await this.forgetDeleted();
  }

  forgetDeleted = async (): Promise<void> => {
    forgetAccountUiKeys(this.#state.session?.email ?? "");
    await this.signOut();
  };
}

let theStore: AccountSessionStore | undefined;

/** The main window's account store, made (and loaded) on first use. */
export function accountStore(): AccountSessionStore {
  return (theStore ??= new AccountSessionStore());
}
