import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeShell } from "../shell/fake";
import { FakeNetwork } from "../shell/fakeNetwork";
import { backendUrl } from "./config";
import { deleteAccount, fetchRecording, fetchSpeech } from "./rest";

let shell: ReturnType<typeof installFakeShell> | undefined;
afterEach(() => {
  shell?.uninstall();
  vi.useRealTimers();
});

function network(status: number, body = "RIFF"): FakeNetwork {
  shell = installFakeShell();
  const net = new FakeNetwork(shell);
  net.answerHttp = () => ({ status, body });
  return net;
}

const signedIn = async () => "access-1";
const signedOut = async () => null;
const bytes = (text: string) => new TextEncoder().encode(text);

describe("REST client", () => {
  it.each([
    ["fetchRecording", 200, bytes("RIFF")],
    ["fetchRecording", 404, null],
    ["fetchRecording", 500, "recording failed with 500"],
    ["fetchRecording", 401, "recording failed with 401"],
    ["fetchSpeech", 200, bytes("RIFF")],
    ["fetchSpeech", 404, "speech failed with 404"],
    ["deleteAccount", 204, undefined],
    ["deleteAccount", 200, "delete account failed with 200"],
    ["deleteAccount", 401, "delete account failed with 401"],
  ] as const)("%s answered %i", async (operation, status, expected) => {
    network(status);
    const call =
      operation === "fetchRecording"
        ? fetchRecording("A0000000-0000-4000-8000-00000000000B", signedIn)
        : operation === "fetchSpeech"
          ? fetchSpeech("hi", signedIn)
          : deleteAccount(signedIn);
    if (typeof expected === "string") await expect(call).rejects.toThrow(new Error(expected));
    else expect(await call).toEqual(expected);
    // An error answer's body is left unread.
    if (status !== 200) expect(shell!.callsOf("plugin:http|fetch_read_body")).toEqual([]);
  });

  it("asks for exact addresses, with the bearer token while signed in and none while signed out", async () => {
    const net = network(200);
    await fetchRecording("A0000000-0000-4000-8000-00000000000B", signedIn);
    await fetchSpeech("a b&c", signedOut);
    net.answerHttp = () => ({ status: 204 });
    await deleteAccount(signedIn);
    expect(net.requests.map((r) => [r.method, r.url, Object.fromEntries(r.headers)])).toEqual([
      ["GET", `${backendUrl}/v1/recordings/a0000000-0000-4000-8000-00000000000b`, { Authorization: "Bearer access-1" }],
      ["GET", `${backendUrl}/v1/speech?text=a+b%26c`, {}],
      ["DELETE", `${backendUrl}/v1/account`, { Authorization: "Bearer access-1" }],
    ]);
  });

  it("fails before any request when the token cannot be had, and with the shell's error on a network failure", async () => {
    const net = network(200);
    await expect(
      fetchSpeech("hi", async () => {
        throw new Error("refresh_token failed with 503");
      }),
    ).rejects.toThrow("refresh_token failed with 503");
    expect(net.requests).toEqual([]);
    net.answerHttp = () => {
      throw "error sending request";
    };
    await expect(fetchSpeech("hi", signedIn)).rejects.toBe("error sending request");
  });

  it("gives up on a request unanswered after 30 s and cancels it", async () => {
    vi.useFakeTimers();
    const net = network(200);
    net.answerHttp = () => new Promise(() => {});
    const call = fetchRecording("a0000000-0000-4000-8000-00000000000b", signedIn);
    const settled = expect(call).rejects.toThrow("recording timed out");
    await vi.advanceTimersByTimeAsync(29_999);
    expect(shell!.callsOf("plugin:http|fetch_cancel")).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    await settled;
    expect(shell!.callsOf("plugin:http|fetch_cancel")).toHaveLength(1);
  });

  /** A body of `count` pieces, each `gap` ms after the one before; then, with `stall`, nothing more ever. */
  function slowBody(count: number, gap: number, stall = false): () => Promise<Uint8Array | null> {
    let sent = 0;
    return () =>
      new Promise((resolve) => {
        if (sent === count) return stall ? undefined : resolve(null);
        setTimeout(() => resolve(bytes(String(sent++ % 10))), gap);
      });
  }

  it("reads a long body that keeps coming, however long the whole takes", async () => {
    vi.useFakeTimers();
    const net = network(200);
    net.answerHttp = () => ({ status: 200, pieces: slowBody(12, 20_000) }); // four minutes in all
    const call = fetchRecording("a0000000-0000-4000-8000-00000000000b", signedIn);
    await vi.advanceTimersByTimeAsync(12 * 20_000);
    expect(new TextDecoder().decode((await call)!)).toBe("012345678901");
  });

  it("gives up on a body that stops arriving for 30 s and stops it", async () => {
    vi.useFakeTimers();
    const net = network(200);
    net.answerHttp = () => ({ status: 200, pieces: slowBody(3, 10_000, true) });
    const call = fetchRecording("a0000000-0000-4000-8000-00000000000b", signedIn);
    const settled = expect(call).rejects.toThrow("recording timed out");
    await vi.advanceTimersByTimeAsync(3 * 10_000 + 29_999);
    expect(shell!.callsOf("plugin:http|fetch_cancel_body")).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    await settled;
    expect(shell!.callsOf("plugin:http|fetch_cancel_body")).toHaveLength(1);
  });
});
