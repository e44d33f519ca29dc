// The backend's HTTP endpoints: a dictation's stored recording, spoken audio for a word, and deleting the
// account. Every call goes through the shell's HTTP component with the signed-in account's token.
import { fetch, type HttpInit, type HttpResponse } from "../shell/http";
import { backendUrl } from "./config";
import type { TokenFunction } from "./connection";

/** A request whose answer (status and headers) has not come by then fails, so a hung service never hangs its caller. */
export const answerTimeout = 30_000;
/** A body that stops arriving for this long fails; one that keeps coming may take as long as it needs. */
export const stallTimeout = 30_000;

/** Leaves the body unread and lets the shell free it. */
async function skipBody(response: HttpResponse): Promise<null> {
  await response.cancel().catch(() => {});
  return null;
}

/**
 * One HTTP exchange through the shell, read whole: fails with "<what> timed out", and cancels the request, when
 * the answer has not arrived within `answerTimeout` or its body stalls for `stallTimeout`. A long body on a slow
 * link (an hour's recording) is never cut while it flows.
 */
export async function request(
  url: string,
  init: HttpInit,
  what: string,
  read: (response: HttpResponse) => Promise<Uint8Array | null> = skipBody,
): Promise<{ status: number; body: Uint8Array | null }> {
  const abort = new AbortController();
  let timer: ReturnType<typeof setTimeout> | undefined;
  let fail: (error: Error) => void = () => {};
  const timedOut = new Promise<never>((_, reject) => (fail = reject));
  const watch = (ms: number) => {
    clearTimeout(timer);
    timer = setTimeout(() => {
      abort.abort();
      fail(new Error(`${what} timed out`));
    }, ms);
  };
  watch(answerTimeout);
  const exchange = (async () => {
    const response = await fetch(url, { ...init, signal: abort.signal, onProgress: () => watch(stallTimeout) });
    watch(stallTimeout);
    return { status: response.status, body: await read(response) };
  })();
  try {
    return await Promise.race([exchange, timedOut]);
  } finally {
    clearTimeout(timer);
    // A late failure of the abandoned exchange has nobody left to tell.
    exchange.catch(() => {});
  }
}

/** The "Authorization" header while signed in; none while signed out. A failed refresh fails here. */
export async function authHeaders(token: TokenFunction): Promise<Record<string, string>> {
  const access = await token(false);
  return access === null ? {} : { Authorization: `Bearer ${access}` };
}

/** GET of `backendUrl` + "/" + `path`; the body is read only on a 200. */
export async function backendGet(path: string, token: TokenFunction, what: string) {
  const headers = await authHeaders(token);
  return request(`${backendUrl}/${path}`, { method: "GET", headers }, what, async (response) =>
    response.status === 200 ? response.bytes() : skipBody(response),
  );
}

/** A dictation's recording as WAV bytes; null when it has none. */
export async function fetchRecording(id: string, token: TokenFunction): Promise<Uint8Array | null> {
  const { status, body } = await backendGet(`v1/recordings/${id.toLowerCase()}`, token, "recording");
  if (status === 200) return body;
  if (status === 404) return null;
  throw new Error(`recording failed with ${status}`);
}

/** A word or phrase spoken, as WAV bytes. */
export async function fetchSpeech(text: string, token: TokenFunction): Promise<Uint8Array> {
  const { status, body } = await backendGet(`v1/speech?${new URLSearchParams({ text })}`, token, "speech");
  if (status === 200 && body) return body;
  throw new Error(`speech failed with ${status}`);
}

/** Deletes the signed-in account at the backend; only 204 counts as done. */
export async function deleteAccount(token: TokenFunction): Promise<void> {
  const headers = await authHeaders(token);
  const { status } = await request(`${backendUrl}/v1/account`, { method: "DELETE", headers }, "delete account");
  if (status !== 204) throw new Error(`delete account failed with ${status}`);
}
