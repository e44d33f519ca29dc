import { afterEach, describe, expect, it } from "vitest";
import { backendUrl } from "../../backend/config";
import { installFakeShell } from "../../shell/fake";
import { FakeNetwork } from "../../shell/fakeNetwork";
import { createFakeMedia, silentWav } from "../../testing/playback";
import { AudioPlayback } from "./audio";
import { accountPlaybackBackend } from "./backend";

let uninstall = () => {};
afterEach(() => uninstall());

function setUp(token: string | null) {
  const shell = installFakeShell();
  uninstall = shell.uninstall;
  const network = new FakeNetwork(shell);
  const wav = silentWav(0.5);
  network.answerHttp = (request) =>
    request.url.includes("/v1/recordings/") && !request.url.endsWith("missing") ? { status: 200, body: wav } : request.url.includes("/v1/speech?") ? { status: 200, body: wav } : { status: 404 };
  const media = createFakeMedia();
  const store = new AudioPlayback(accountPlaybackBackend({ token: async () => token }), media);
  return { shell, network, media, store, wav };
}

describe("playback over the backend", () => {
  it("fetches a recording with the account's bearer token, and reveals it through the native side", async () => {
    const { network, shell, store, media, wav } = setUp("access-token");
    const playing = store.toggleRecording("ABCDEF00-0000-4000-8000-000000000001");
    await expect.poll(() => media.sounds.length).toBe(1);
    expect(network.requests[0]).toMatchObject({
      method: "GET",
      url: `${backendUrl}/v1/recordings/abcdef00-0000-4000-8000-000000000001`,
      headers: [["Authorization", "Bearer access-token"]],
    });
    media.playing()!.finish();
    await playing;
    await store.reveal("abcdef00-0000-4000-8000-000000000001");
    const [reveal] = shell.callsOf("reveal_recording");
    expect(reveal!.headers.id).toBe("abcdef00-0000-4000-8000-000000000001");
    expect(reveal!.body).toEqual(wav);
  });

  it("asks for a word's speech by its text, without a header while signed out", async () => {
    const { network, store, media } = setUp(null);
    const saying = store.say("très bien");
    await expect.poll(() => media.sounds.length).toBe(1);
    expect(network.requests[0]).toMatchObject({ url: `${backendUrl}/v1/speech?text=tr%C3%A8s+bien`, headers: [] });
    media.playing()!.finish();
    await saying;
    await store.reveal("missing");
    expect(network.requests.at(-1)!.url.endsWith("/v1/recordings/missing")).toBe(true);
  });
});
