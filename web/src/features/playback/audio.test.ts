import { describe, expect, it, vi } from "vitest";
import { createFakeMedia, createFakePlaybackBackend, silentWav } from "../../testing/playback";
import { AudioPlayback } from "./audio";
import { faviconUrl, iconLayout } from "./appIcons";
import { ringProgress } from "./PlayingRing";

function setUp() {
  const backend = createFakePlaybackBackend();
  const media = createFakeMedia();
  const store = new AudioPlayback(backend, media);
  return { backend, media, store };
}

const idleState = { playing: null, loading: null, span: null, fetching: null, failed: null };

/** Lets every settled promise run its continuations. */
const settle = () => new Promise((done) => setTimeout(done, 0));

describe("audio playback", () => {
  it("plays one recording at a time: B stops A, B again stops B and plays nothing", async () => {
    const { store, media } = setUp();
    const a = store.toggleRecording("a");
    await settle();
    expect(store.getSnapshot().playing).toBe("a");
    const b = store.toggleRecording("b");
    await settle();
    expect(media.sounds.map((s) => s.released)).toEqual([true, false]);
    expect(store.getSnapshot().playing).toBe("b");
    await a;
    expect(store.getSnapshot().playing).toBe("b");
    await store.toggleRecording("b");
    await b;
    expect(media.sounds).toHaveLength(2);
    expect(media.playing()).toBeUndefined();
    expect(store.getSnapshot()).toEqual(idleState);
  });

  it("drops a recording that arrives after a newer request", async () => {
    const { store, media, backend } = setUp();
    backend.delays.set("slow", 30);
    backend.recordings.set("fast", silentWav(2));
    const slow = store.toggleRecording("slow");
    void store.toggleRecording("fast");
    await settle();
    expect(store.getSnapshot().playing).toBe("fast");
    await slow;
    expect(media.sounds.map((s) => s.length)).toEqual([2]);
    expect(store.getSnapshot().playing).toBe("fast");
  });

  it("knows the span while a recording plays and clears it with `playing` at its end", async () => {
    const { store, media } = setUp();
    const before = Date.now();
    const done = store.toggleRecording("a");
    await vi.waitFor(() => expect(store.getSnapshot().span).not.toBeNull());
    const { start, end } = store.getSnapshot().span!;
    expect(start).toBeGreaterThanOrEqual(before);
    expect(end - start).toBe(4000);
    media.playing()!.finish();
    await done;
    expect(store.getSnapshot()).toEqual(idleState);
  });

  it.each([
    ["no recording", null, null],
    ["a failed request", new Error("recording timed out"), "Couldn't load the recording: recording timed out."],
  ])("plays nothing for %s, and says why when it failed", async (_, answer, message) => {
    const { store, media, backend } = setUp();
    backend.recordings.set("a", answer);
    backend.delays.set("a", 10);
    const pending = store.toggleRecording("a");
    await settle();
    expect(store.getSnapshot().fetching).toBe("a");
    await pending;
    expect(media.sounds).toHaveLength(0);
    expect(store.getSnapshot()).toMatchObject({ playing: null, fetching: null, failed: message && { id: "a", message } });
    // The next press starts afresh.
    backend.recordings.set("a", silentWav(1));
    void store.toggleRecording("a");
    expect(store.getSnapshot().failed).toBeNull();
  });

  it("stops a recording still on its way: it plays nothing when it arrives", async () => {
    const { store, media, backend } = setUp();
    backend.delays.set("a", 20);
    const pending = store.toggleRecording("a");
    store.stop();
    await pending;
    expect(media.sounds).toHaveLength(0);
  });

  it("speaks with the system voice when the speech request fails, and asks again next time", async () => {
    const { store, media, backend } = setUp();
    backend.speechFails.add("crucial");
    await store.say("crucial");
    expect(media.spoken).toEqual(["crucial"]);
    expect(store.getSnapshot().loading).toBeNull();
    await store.say("crucial");
    expect(backend.calls.filter((c) => c.method === "fetchSpeech")).toHaveLength(2);
  });

  it("fetches a text's speech once, prefetched or not", async () => {
    const { store, media, backend } = setUp();
    store.prefetch("reckon");
    const saying = store.say("reckon");
    await vi.waitFor(() => expect(media.playing()).toBeDefined());
    media.playing()!.finish();
    await saying;
    expect(backend.calls).toEqual([{ method: "fetchSpeech", arg: "reckon" }]);
    expect(media.spoken).toEqual([]);
  });

  it("speaks only the second of two quick requests", async () => {
    const { store, media, backend } = setUp();
    backend.delays.set("first", 20);
    const first = store.say("first");
    expect(store.getSnapshot().loading).toBe("first");
    const second = store.say("second");
    expect(store.getSnapshot().loading).toBe("second");
    await vi.waitFor(() => expect(media.sounds).toHaveLength(1));
    await first;
    expect(media.sounds).toHaveLength(1);
    media.playing()!.finish();
    await second;
    expect(media.spoken).toEqual([]);
  });

  it("falls back to the system voice when the engine refuses to start the sound", async () => {
    const { store, media } = setUp();
    media.refuseStarts = true;
    await store.say("crucial");
    expect(media.spoken).toEqual(["crucial"]);
    expect(media.sounds[0]!.released).toBe(true);
  });

  it("a recording stops the speech and clears `loading`", async () => {
    const { store, backend } = setUp();
    backend.delays.set("slow words", 20);
    const saying = store.say("slow words");
    void store.toggleRecording("a");
    expect(store.getSnapshot().loading).toBeNull();
    await saying;
    expect(store.getSnapshot().playing).toBe("a");
  });

  it("reveals a recording only when there is one", async () => {
    const { store, backend } = setUp();
    backend.recordings.set("none", null);
    await store.reveal("none");
    await store.reveal("a");
    expect(backend.calls.filter((c) => c.method === "revealRecording")).toEqual([{ method: "revealRecording", arg: "a" }]);
  });
});

describe("playing ring", () => {
  it.each([
    [{ start: 1000, end: 5000 }, 1000, 0, 4],
    [{ start: 1000, end: 5000 }, 3000, 0.5, 2],
    [{ start: 1000, end: 5000 }, 3001, 0.50025, 2],
    [{ start: 1000, end: 5000 }, 9000, 1, 0],
    [{ start: 1000, end: 1000 }, 1000, 1, 0],
  ])("%o at %d: share %d, %d s left", (span, now, share, seconds) => {
    expect(ringProgress(span, now)).toEqual({ share, secondsLeft: seconds });
  });
});

describe("app icons", () => {
  it.each([
    ["github.com", "https://github.com/favicon.ico"],
    ["Docs.Example.com.", "https://docs.example.com/favicon.ico"],
    ["https://mail.example.com/inbox?x=1", "https://mail.example.com/favicon.ico"],
    ["news.example.org/path?x", "https://news.example.org/favicon.ico"],
    ["", null],
    ["localhost", null],
    ["printer.local", null],
    ["intranet", null],
    ["127.0.0.1", null],
    ["2130706433", null],
    ["[::1]", null],
    ["192.168.1.1", null],
    ["example.com:8080", null],
    ["user:pass@example.com", null],
    ["ftp://example.com", null],
    ["router.home.arpa", null],
    ["a..b.com", null],
  ])("the icon address of %j is %j", (site, url) => {
    expect(faviconUrl(site)).toBe(url);
  });

  it.each([
    ["firefox", false, { main: "app", badge: null }],
    ["firefox", true, { main: "site", badge: "app" }],
    [undefined, true, { main: "site", badge: "app" }],
    ["com.googlecode.iterm2", true, { main: "app", badge: "site" }],
    ["net.kovidgoyal.kitty", true, { main: "app", badge: "site" }],
    ["com.apple.Terminal", false, { main: "app", badge: null }],
  ])("%s with a site image %s draws %o", (bundleID, hasSite, layout) => {
    expect(iconLayout(bundleID, hasSite)).toEqual(layout);
  });
});
