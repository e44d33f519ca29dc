import { afterEach, describe, expect, it, vi } from "vitest";
import { backendUrl } from "../backend/config";
import { pageStorage } from "../settings";
import { installFakeShell } from "../shell/fake";
import { FakeNetwork, type FakeHttpRequest, type FakeHttpResponse } from "../shell/fakeNetwork";
import type { AccountSession } from "./index";
import { AccountSessionStore, authorizeUrl, base64url, codeChallenge, TokenRejectedError } from "./store";

const NOW = Date.parse("2025-03-04T12:00:00Z");
const settings = { authServiceUrl: "https://auth.example", authClientKey: "qpk_testclientkey", authRedirectUrl: "quillo://auth-callback" };
const stored: AccountSession = {
  accessToken: "access-1",
  refreshToken: "refresh-1",
  expiresAt: new Date(NOW + 3_600_000).toISOString(),
  email: "ann@example.com",
};

function tokenAnswer(n: number, expiresIn = 3600): FakeHttpResponse {
  return {
    status: 200,
    body: JSON.stringify({
      access_token: `access-${n}`,
      refresh_token: `refresh-${n}`,
      expires_in: expiresIn,
      token_type: "bearer",
      user: { email: "ann@example.com", user_metadata: { full_name: "Ann Example", avatar_url: "https://pics.example/ann.png" } },
    }),
  };
}

let shell: ReturnType<typeof installFakeShell> | undefined;
let stores: AccountSessionStore[] = [];
afterEach(() => {
  for (const store of stores) store.close();
  stores = [];
  shell?.uninstall();
  shell = undefined;
  vi.restoreAllMocks();
});

interface Setup {
  store: AccountSessionStore;
  shell: ReturnType<typeof installFakeShell>;
  net: FakeNetwork;
  /** Wall-clock milliseconds the store sees. */
  clock: { now: number };
  tokenRequests(): { grant: string | null; body: unknown; apikey: string | undefined }[];
  saved(): (string | null)[];
}

async function setup(storedText: string | null = JSON.stringify(stored), answer?: Setup["net"]["answerHttp"]): Promise<Setup> {
  shell = installFakeShell();
  shell.answer("account_load", storedText);
  const net = new FakeNetwork(shell);
  if (answer) net.answerHttp = answer;
  const clock = { now: NOW };
  const store = new AccountSessionStore({ settings, now: () => clock.now });
  stores.push(store);
  await store.ready;
  const s = shell;
  return {
    store,
    shell: s,
    net,
    clock,
    tokenRequests: () =>
      net.requests.map((r: FakeHttpRequest) => ({
        grant: new URL(r.url).searchParams.get("grant_type"),
        body: JSON.parse(new TextDecoder().decode(r.body)) as unknown,
        apikey: r.headers.find(([name]) => name === "apikey")?.[1],
      })),
    saved: () => s.callsOf("account_save").map((call) => call.args.json as string | null),
  };
}

describe("PKCE", () => {
  it("matches RFC 7636 appendix B", async () => {
    const octets = Uint8Array.of(
      116, 24, 223, 180, 151, 153, 224, 37, 79, 250, 96, 125, 216, 173, 187, 186, 22, 212, 37, 77, 105, 214, 191, 240, 91,
      88, 5, 88, 83, 132, 141, 121,
    );
    const verifier = base64url(octets);
    expect(verifier).toBe("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
    expect(await codeChallenge(verifier)).toBe("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  });

  it("writes the authorize address in the service's dialect", () => {
    const url = new URL(authorizeUrl("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM", settings));
    expect(url.origin + url.pathname).toBe("https://auth.example/auth/v1/authorize");
    expect([...url.searchParams]).toEqual([
      ["provider", "google"],
      ["redirect_to", "quillo://auth-callback"],
      ["code_challenge", "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"],
      ["code_challenge_method", "s256"],
    ]);
    expect(url.search).toContain("redirect_to=quillo%3A%2F%2Fauth-callback");
  });
});

describe("loading", () => {
  it.each([
    ["no file", null, null],
    ["a session", JSON.stringify(stored), stored],
    ["a session with an offset and nulls", JSON.stringify({ ...stored, expiresAt: "2025-03-04T14:00:00+01:00", name: null }), { ...stored, expiresAt: "2025-03-04T14:00:00+01:00" }],
    ["text that is not JSON", "{oops", null],
    ["a session without its refresh token", JSON.stringify({ accessToken: "a", expiresAt: stored.expiresAt }), null],
    ["an expiry without a zone", JSON.stringify({ ...stored, expiresAt: "2025-03-04T13:00:00" }), null],
  ])("%s", async (_name, text, session) => {
    const { store } = await setup(text);
    expect(store.getSnapshot()).toEqual({ session, finishingSignIn: false, loaded: true });
  });

  it("is loaded without a session when the file cannot be read", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    shell = installFakeShell();
    shell.fail("account_load", "no such command");
    const store = new AccountSessionStore({ settings });
    stores.push(store);
    await store.ready;
    expect(store.getSnapshot()).toEqual({ session: null, finishingSignIn: false, loaded: true });
    expect(await store.token()).toBeNull();
  });
});

describe("sign-in", () => {
  it("opens the browser, takes the code from the callback, exchanges it with the verifier and saves the session", async () => {
    const { store, shell, tokenRequests, saved } = await setup(null, () => tokenAnswer(2));
    const states: string[] = [];
    store.subscribe(() => {
      const { finishingSignIn, session } = store.getSnapshot();
      states.push(`${finishingSignIn ? "finishing" : "idle"} ${session ? "signed in" : "signed out"}`);
    });
    const signIn = store.signIn();
    await vi.waitFor(() => expect(shell.callsOf("open_url")).toHaveLength(1));
    expect(shell.callsOf("account_claim_scheme")).toHaveLength(1);
    const opened = new URL(String(shell.callsOf("open_url")[0]!.args.url));

    shell.emit("deep-link", ["quillo://auth-callback?code=the-code"]);
    await signIn;
    const [exchange] = tokenRequests();
    const verifier = (exchange!.body as { code_verifier: string }).code_verifier;
    expect(verifier).toMatch(/^[A-Za-z0-9_-]{43}$/);
    expect(opened.searchParams.get("code_challenge")).toBe(await codeChallenge(verifier));
    expect(exchange).toEqual({ grant: "pkce", body: { auth_code: "the-code", code_verifier: verifier }, apikey: "qpk_testclientkey" });

    const session = {
      accessToken: "access-2",
      refreshToken: "refresh-2",
      expiresAt: "2025-03-04T13:00:00.000Z",
      email: "ann@example.com",
      name: "Ann Example",
      avatar: "https://pics.example/ann.png",
    };
    expect(store.getSnapshot().session).toEqual(session);
    expect(saved()).toEqual([JSON.stringify(session)]);
    expect(states).toEqual(["finishing signed out", "finishing signed in", "idle signed in"]);
    expect(shell.calls.map((c) => c.cmd).filter((c) => c === "show_main" || c === "context_close_sign_in_tab")).toEqual([
      "show_main",
      "context_close_sign_in_tab",
    ]);
  });

  it.each([
    ["a redirect without a code", "quillo://auth-callback?error=denied", { status: 200 }, "the sign-in redirect has no code"],
    ["a refused code", "quillo://auth-callback?code=old", { status: 400 }, "pkce rejected"],
    ["a failing service", "quillo://auth-callback?code=c", { status: 502 }, "pkce failed with 502"],
  ])("fails on %s, saving nothing", async (_name, link, answer, message) => {
    const { store, shell, saved } = await setup(null, () => answer);
    const signIn = store.signIn();
    const failed = expect(signIn).rejects.toThrow(message);
    await vi.waitFor(() => expect(shell.callsOf("open_url")).toHaveLength(1));
    shell.emit("deep-link", [link]);
    await failed;
    expect(saved()).toEqual([]);
    expect(store.getSnapshot()).toEqual({ session: null, finishingSignIn: false, loaded: true });
  });

  it("fails a waiting sign-in when another starts; one callback ends the newer only", async () => {
    const { store, shell, tokenRequests } = await setup(null, () => tokenAnswer(2));
    const first = store.signIn();
    const firstFailed = expect(first).rejects.toThrow("sign-in started again");
    await vi.waitFor(() => expect(shell.callsOf("open_url")).toHaveLength(1));
    const second = store.signIn();
    await firstFailed;
    await vi.waitFor(() => expect(shell.callsOf("open_url")).toHaveLength(2));
    shell.emit("deep-link", ["quillo://auth-callback?code=c1"]);
    shell.emit("deep-link", ["quillo://auth-callback?code=c2"]);
    await second;
    expect(tokenRequests().map((r) => (r.body as { auth_code: string }).auth_code)).toEqual(["c1"]);
  });

  it("fails when the browser cannot be opened, and then ignores a callback", async () => {
    const { store, shell, net } = await setup(null, () => tokenAnswer(2));
    shell.fail("open_url", "no handler for https");
    await expect(store.signIn()).rejects.toBe("no handler for https");
    shell.emit("deep-link", ["quillo://auth-callback?code=c"]);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(net.requests).toEqual([]);
    expect(shell.callsOf("show_main")).toEqual([]);
  });

  it.each([
    ["open, nobody waiting", ["quillo://open"], false, ["show_main"]],
    ["open while a sign-in waits", ["quillo://open"], true, ["show_main"]],
    ["a callback while nobody waits", ["quillo://auth-callback?code=c"], false, []],
    ["text that is not an address", ["not a url"], true, []],
    ["another scheme", ["https://auth-callback/?code=c"], true, []],
  ])("deep link: %s", async (_name, urls, waiting, commands) => {
    const { store, shell } = await setup(null);
    if (waiting) {
      void store.signIn().catch(() => {});
      await vi.waitFor(() => expect(shell.callsOf("open_url")).toHaveLength(1));
    }
    shell.emit("deep-link", urls);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(shell.calls.map((c) => c.cmd).filter((c) => c === "show_main" || c === "context_close_sign_in_tab")).toEqual(commands);
    expect(store.getSnapshot().finishingSignIn).toBe(false);
  });
});

describe("tokens", () => {
  it.each([
    [200, "session"],
    [400, "rejected"],
    [401, "rejected"],
    [403, "rejected"],
    [408, "refresh_token failed with 408"],
    [429, "refresh_token failed with 429"],
    [500, "refresh_token failed with 500"],
    [503, "refresh_token failed with 503"],
    [302, "refresh_token failed with 302"],
  ])("a token answer %i", async (status, outcome) => {
    const { store } = await setup(null, () => (status === 200 ? tokenAnswer(3, 60) : { status }));
    const call = store.requestToken("refresh_token", { refresh_token: "r" });
    if (outcome === "session") {
      expect(await call).toEqual(expect.objectContaining({ accessToken: "access-3", expiresAt: "2025-03-04T12:01:00.000Z" }));
    } else if (outcome === "rejected") {
      const error = await call.catch((e: unknown) => e);
      expect(error).toBeInstanceOf(TokenRejectedError);
      expect((error as Error).message).toBe("refresh_token rejected");
    } else {
      await expect(call).rejects.toThrow(new Error(outcome));
    }
  });

  it("fails on a 200 whose body is not a token answer", async () => {
    const { store } = await setup(null, () => ({ status: 200, body: '{"access_token":"a"}' }));
    await expect(store.requestToken("pkce", {})).rejects.toThrow(/^pkce answer unreadable/);
  });

  it.each([
    ["61 s before expiry", 61_000, false],
    ["59 s before expiry", 59_000, true],
    ["60 s before expiry", 60_000, true],
  ])("%s: refreshes %s", async (_name, left, refreshes) => {
    const { store, clock, tokenRequests } = await setup(JSON.stringify(stored), () => tokenAnswer(2));
    clock.now = Date.parse(stored.expiresAt) - left;
    expect(await store.token()).toBe(refreshes ? "access-2" : "access-1");
    expect(tokenRequests()).toHaveLength(refreshes ? 1 : 0);
  });

  it("shares one refresh between concurrent callers and saves the new session once", async () => {
    let answer!: (response: FakeHttpResponse) => void;
    const { store, net, tokenRequests, saved } = await setup(JSON.stringify(stored), () => new Promise((resolve) => (answer = resolve)));
    const calls = [store.token(true), store.token(true), store.token(true)];
    await vi.waitFor(() => expect(tokenRequests()).toHaveLength(1));
    answer(tokenAnswer(2));
    expect(await Promise.all(calls)).toEqual(["access-2", "access-2", "access-2"]);
    expect(tokenRequests()).toEqual([{ grant: "refresh_token", body: { refresh_token: "refresh-1" }, apikey: "qpk_testclientkey" }]);
    expect(saved()).toHaveLength(1);
    // The next forced call makes a new request with the rotated token.
    net.answerHttp = () => tokenAnswer(3);
    expect(await store.token(true)).toBe("access-3");
    expect(tokenRequests()[1]!.body).toEqual({ refresh_token: "refresh-2" });
  });

  it("signs out on a refused refresh", async () => {
    const { store, saved } = await setup(JSON.stringify(stored), () => ({ status: 401 }));
    expect(await store.token(true)).toBeNull();
    expect(store.getSnapshot().session).toBeNull();
    expect(saved()).toEqual([null]);
  });

  it.each([429, 503])("keeps the session when a refresh is answered %i, and tries again next time", async (status) => {
    const { store, net, saved } = await setup(JSON.stringify(stored), () => ({ status }));
    await expect(store.token(true)).rejects.toThrow(`refresh_token failed with ${status}`);
    expect(store.getSnapshot().session).toEqual(stored);
    net.answerHttp = () => tokenAnswer(2);
    expect(await store.token(true)).toBe("access-2");
    expect(saved()).toHaveLength(1);
  });

  it.each([
    ["an answer", tokenAnswer(2)],
    ["a refusal", { status: 401 }],
  ])("does not let %s to a refresh overwrite a sign-out that happened meanwhile", async (_name, response) => {
    let answer!: (response: FakeHttpResponse) => void;
    const { store, saved } = await setup(JSON.stringify(stored), () => new Promise((resolve) => (answer = resolve)));
    const token = store.token(true);
    await vi.waitFor(() => expect(answer).toBeDefined());
    await store.signOut();
    answer(response);
    expect(await token).toBeNull();
    expect(saved()).toEqual([null]);
  });
});

describe("sign-out and deletion", () => {
  it.each([
    ["with an e-mail", stored, "ann@example.com"],
    ["without one", { ...stored, email: undefined }, ""],
  ])("forgets a deleted account's interface state %s, then signs out", async (_name, session, key) => {
    const storage = pageStorage();
    storage.setItem("ui.onboardedAccounts", JSON.stringify({ [key]: true, "bob@example.com": true }));
    storage.setItem("ui.visitedPages", JSON.stringify({ [key]: ["home"] }));
    storage.setItem("ui.onboardingStep", '"permissions"');
    const { store, saved } = await setup(JSON.stringify(session));
    await store.forgetDeleted();
    expect(JSON.parse(storage.getItem("ui.onboardedAccounts")!)).toEqual({ "bob@example.com": true });
    expect(JSON.parse(storage.getItem("ui.visitedPages")!)).toEqual({});
    expect(storage.getItem("ui.onboardingStep")).toBeNull();
    expect(store.getSnapshot().session).toBeNull();
    expect(saved()).toEqual([null]);
  });

  it("deletes the account at the backend with the token, then cleans up; a failed deletion keeps everything", async () => {
    const { store, net, saved } = await setup(JSON.stringify(stored), () => ({ status: 500 }));
    await expect(store.delete()).rejects.toThrow("delete account failed with 500");
    expect(store.getSnapshot().session).toEqual(stored);
    net.answerHttp = () => ({ status: 204 });
    await store.delete();
    expect(net.requests.map((r) => [r.method, r.url, r.headers])).toEqual([
      ["DELETE", `${backendUrl}/v1/account`, [["Authorization", "Bearer access-1"]]],
      ["DELETE", `${backendUrl}/v1/account`, [["Authorization", "Bearer access-1"]]],
    ]);
    expect(store.getSnapshot().session).toBeNull();
    expect(saved()).toEqual([null]);
  });
});
