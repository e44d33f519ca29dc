// The account store against the real local sign-in service: the program of backend/, started on a free
// port, reached through a shell HTTP twin that makes real requests from Node.
import { spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { installFakeShell, type FakeShell } from "../shell/fake";
import { FakeNetwork } from "../shell/fakeNetwork";
import { AccountSessionStore, TokenRejectedError, type AuthSettings } from "./store";
import type { AccountSession } from "./index";

const repo = resolve(fileURLToPath(new URL("../../..", import.meta.url)));
const binary = process.env.QUILLO_BACKEND ?? join(repo, "build", "backend", "quillo-backend");
const clientKey = "qpk_vitestclientkey0000000000000000";

interface Backend {
  child: ChildProcess;
  url: string;
  data: string;
}

async function startBackend(): Promise<Backend> {
  const data = mkdtempSync(join(tmpdir(), "quillo-backend-vitest-"));
  const args = ["--port", "0", "--data", data, "--control", "--exit-with-stdin", "--recognizer", "silent", "--client-key", clientKey];
  const child = spawn(binary, args, { stdio: ["pipe", "pipe", "pipe"] });
  let stderr = "";
  child.stderr!.on("data", (chunk: Buffer) => (stderr += chunk));
  const port = await new Promise<number>((resolvePort, reject) => {
    let stdout = "";
    child.stdout!.on("data", (chunk: Buffer) => {
      stdout += chunk;
      const match = /listening (\d+)/.exec(stdout);
      if (match) resolvePort(Number(match[1]));
    });
    child.on("exit", (code) => reject(new Error(`quillo-backend ended with ${code}: ${stderr}`)));
  });
  return { child, url: `http://127.0.0.1:${port}`, data };
}

/** The shell's HTTP component, answered by real requests from Node; redirects are not followed. */
function realHttp(shell: FakeShell): FakeNetwork {
  const network = new FakeNetwork(shell);
  network.answerHttp = async (request) => {
    const response = await fetch(request.url, {
      method: request.method,
      headers: request.headers,
      body: request.body.length ? new Uint8Array(request.body) : undefined,
      redirect: "manual",
    });
    return { status: response.status, headers: [...response.headers], body: new Uint8Array(await response.arrayBuffer()) };
  };
  return network;
}

/** The user's browser: follows the sign-in page to its redirect and hands that to the program as a deep link. */
function browserFor(shell: FakeShell): void {
  shell.answerWith("open_url", (call) => {
    void (async () => {
      const response = await fetch(String(call.args.url), { redirect: "manual" });
      const location = response.headers.get("location");
      if (location) shell.emit("deep-link", [location]);
    })();
    return null;
  });
}

const available = existsSync(binary);
if (!available) console.warn(`${binary} is not built: the sign-in service cases are skipped`);

describe.skipIf(!available)("account store against the local sign-in service", () => {
  let backend: Backend;
  let settings: AuthSettings;
  let shell: ReturnType<typeof installFakeShell>;
  const stores: AccountSessionStore[] = [];

  beforeAll(async () => {
    backend = await startBackend();
    settings = { authServiceUrl: backend.url, authClientKey: clientKey, authRedirectUrl: "quillo://auth-callback" };
  }, 20_000);
  afterAll(async () => {
    for (const store of stores) store.close();
    shell?.uninstall();
    const exited = new Promise((done) => backend.child.once("exit", done));
    backend.child.stdin!.end();
    await exited;
    rmSync(backend.data, { recursive: true, force: true });
  });

  async function storeWith(stored: AccountSession | null): Promise<AccountSessionStore> {
    shell?.uninstall();
    shell = installFakeShell();
    shell.answer("account_load", stored && JSON.stringify(stored));
    realHttp(shell);
    browserFor(shell);
    const store = new AccountSessionStore({ settings });
    stores.push(store);
    await store.ready;
    return store;
  }

  const knobs = (values: object) =>
    fetch(`${backend.url}/control/knobs`, { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify(values) });

  it("signs in with PKCE, rotates the refresh token, and signs out when a used one is refused", async () => {
    const store = await storeWith(null);
    await store.signIn();
    const first = store.getSnapshot().session!;
    expect(first).toMatchObject({ email: expect.stringContaining("@") as unknown });
    expect(Date.parse(first.expiresAt) - Date.now()).toBeGreaterThan(60_000);
    expect(JSON.parse(shell.callsOf("account_save").at(-1)!.args.json as string)).toEqual(first);
    expect(await store.token()).toBe(first.accessToken);

    expect(await store.token(true)).not.toBe(first.accessToken);
    const second = store.getSnapshot().session!;
    expect(second.refreshToken).not.toBe(first.refreshToken);
    await expect(store.requestToken("refresh_token", { refresh_token: first.refreshToken })).rejects.toBeInstanceOf(
      TokenRejectedError,
    );

    // A store that still holds the used refresh token (another device's copy, say) is signed out by the refusal.
    const stale = await storeWith(first);
    expect(await stale.token(true)).toBeNull();
    expect(stale.getSnapshot().session).toBeNull();
    expect(shell.callsOf("account_save").map((call) => call.args.json)).toEqual([null]);
  });

  it("keeps the session through a refresh the service answers 503, and refreshes next time", async () => {
    const store = await storeWith(null);
    await store.signIn();
    const session = store.getSnapshot().session!;
    await knobs({ refreshStatus: 503, refreshStatusTimes: 1 });
    await expect(store.token(true)).rejects.toThrow("refresh_token failed with 503");
    expect(store.getSnapshot().session).toEqual(session);
    expect(await store.token(true)).not.toBe(session.accessToken);
  });

  it("refuses a code exchanged with the wrong verifier", async () => {
    const store = await storeWith(null);
    const response = await fetch(
      `${backend.url}/auth/v1/authorize?provider=google&redirect_to=quillo%3A%2F%2Fauth-callback&code_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM&code_challenge_method=s256`,
      { redirect: "manual" },
    );
    const code = new URL(response.headers.get("location")!).searchParams.get("code")!;
    await expect(store.requestToken("pkce", { auth_code: code, code_verifier: "x".repeat(43) })).rejects.toThrow("pkce rejected");
  });
});
