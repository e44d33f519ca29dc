import { afterEach, describe, expect, it, vi } from "vitest";
import {
  commandMessage,
  decodeServerEvent,
  encodeAudioUploadFrame,
  encodeJson,
  formatIsoSeconds,
  historyMessage,
  makeHello,
  platformName,
  readServerEvent,
  toPcm16,
} from "./messages";
import { upgradeFixture, wireLibrary } from "../testing/fixtures";

afterEach(() => vi.restoreAllMocks());

describe("toPcm16", () => {
  it.each([
    [0.5, 16384],
    [-0.5, -16384],
    [1.0, 32767],
    [-1.0, -32767],
    [-2.0, -32767],
    [0.25, 8192],
    [0.000001, 1],
    [-0.000001, -1],
    [0, 0],
    [Number.NaN, 0],
    [Number.POSITIVE_INFINITY, 0],
    [Number.NEGATIVE_INFINITY, 0],
    [2.0, 32767],
  ])("%d → %i", (x, pcm) => {
    expect(Array.from(toPcm16(new Float32Array([x])))).toEqual([pcm]);
  });
});

describe("encodeAudioUploadFrame", () => {
  const session = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";

  it("writes the session, the offset and the samples little-endian", () => {
    const frame = encodeAudioUploadFrame(new Int16Array([1, -1, 0x1234]), session, 800);
    expect(Array.from(frame)).toEqual([
      0x3f, 0x25, 0x04, 0xe0, 0x4f, 0x89, 0x11, 0xd3, 0x9a, 0x0c, 0x03, 0x05, 0xe8, 0x2c, 0x33, 0x01,
      0x20, 0x03, 0, 0, 0, 0, 0, 0,
      0x01, 0x00, 0xff, 0xff, 0x34, 0x12,
    ]);
  });

  it("is 24 + 2n bytes: 1,624 for a frame of 800 samples", () => {
    const frame = encodeAudioUploadFrame(new Int16Array(800), session, 2 ** 40 + 5);
    expect(frame.byteLength).toBe(1624);
    expect(new DataView(frame.buffer).getBigInt64(16, true)).toBe(2n ** 40n + 5n);
  });

  it.each([
    ["a malformed session id", "not-a-uuid", 0],
    ["a negative offset", session, -1],
    ["a fractional offset", session, 1.5],
  ])("refuses %s", (_name, id, offset) => {
    expect(() => encodeAudioUploadFrame(new Int16Array(1), id, offset)).toThrow();
  });
});

describe("client messages", () => {
  it("writes dates with whole seconds wherever they sit", () => {
    const at = new Date("2025-03-04T12:00:00.987Z");
    expect(formatIsoSeconds(at)).toBe("2025-03-04T12:00:00Z");
    const older = historyMessage({ search: "", page: { older: { than: at } }, limit: 50 });
    expect(encodeJson(older)).toBe('{"history":{"_0":{"search":"","page":{"older":{"than":"2025-03-04T12:00:00Z"}},"limit":50}}}');
    const restore = commandMessage({ restoreUpgrade: { upgrade: upgradeFixture({ dueAt: at }), at: 0 } }, "c0ffee00-0000-4000-8000-000000000000");
    expect(encodeJson(restore)).toContain('"dueAt":"2025-03-04T12:00:00Z"');
    expect(encodeJson(restore)).not.toContain(".987");
  });

  it("leaves the token out of the hello when nobody is signed in", () => {
    const common = { device: "11111111-1111-4111-8111-111111111111", timeZone: "Europe/Berlin", launch: "22222222-2222-4222-8222-222222222222" };
    expect(encodeJson(makeHello({ ...common, token: null, userAgent: "X11; Linux" }))).toBe(
      '{"version":0,"timeZone":"Europe/Berlin","device":"11111111-1111-4111-8111-111111111111","launch":"22222222-2222-4222-8222-222222222222","platform":"linux"}',
    );
    expect(makeHello({ ...common, token: "t0k", userAgent: "Windows NT 10.0" })).toMatchObject({ token: "t0k", platform: "windows" });
  });

  it.each([
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "windows"],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)", "macos"],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15", "linux"],
  ])("platform of %s is %s", (userAgent, platform) => {
    expect(platformName(userAgent)).toBe(platform);
  });
});

const id = "0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3";
const lower = id.toLowerCase();
const callout = (kind: unknown, extra: object = {}) => ({
  id, kind, text: "t", detail: "d", reviews: 1, end: 3, said: false, ...extra,
});
const sessionState = (callouts: unknown[]) => ({
  session: id, callouts, chips: [{ id, text: "word" }], struggling: false, heard: "hi", due: [], news: false,
});

describe("server events", () => {
  // One row per reading rule: the text, then what it reads as (undefined: undecodable).
  const rows: [string, unknown, unknown][] = [
    ["status", { status: { status: { speech: { ready: {} }, suggestions: { downloading: { progress: 0.5 } } } } },
      { status: { status: { speech: { ready: {} }, suggestions: { downloading: { progress: 0.5 } } } } }],
    ["unknown speech variant: failed, the event still applies", { status: { status: { speech: { napping: {} }, suggestions: { off: {} } } } },
      { status: { status: { speech: { failed: { message: "Update Quillo to dictate" } }, suggestions: { off: {} } } } }],
    ["unreadable suggestions: failed", { status: { status: { speech: { loading: { progress: 0.2 } }, suggestions: "on" } } },
      { status: { status: { speech: { loading: { progress: 0.2 } }, suggestions: { failed: {} } } } }],
    ["deleted, upper-case id and an unknown field", { deleted: { id, by: "server" } }, { deleted: { id: lower } }],
    ["cleared", { cleared: {} }, { cleared: {} }],
    ["final with send", { final: { session: id, text: "Hi.", send: true } }, { final: { session: lower, text: "Hi.", send: true } }],
    ["final, send null reads as absent", { final: { session: id, text: "Hi.", send: null } }, { final: { session: lower, text: "Hi." } }],
    ["closed outdated", { closed: { reason: "outdated" } }, { closed: { reason: "outdated" } }],
    ["closed with another reason", { closed: { reason: "bye" } }, { closed: { reason: "unknown" } }],
    ["closed without a reason", { closed: {} }, { closed: { reason: "unknown" } }],
    ["wordAdded refused", { wordAdded: { id, word: null, reason: "not English" } }, { wordAdded: { id: lower, word: null, reason: "not English" } }],
    ["wordAdded without word", { wordAdded: { id, reason: null } }, undefined],
    ["an unknown callout kind drops only that callout",
      { session: { state: sessionState([callout({ foo: {} }), callout({ upgrade: {} }), callout({ upgrade: {}, foo: {} }), callout({})]) } },
      { session: { state: { ...sessionState([]), session: lower, chips: [{ id: lower, text: "word" }],
        callouts: [{ ...callout("upgrade"), id: lower }] } } }],
    ["the first known callout kind wins", { session: { state: sessionState([callout({ daily: {}, misused: {} })]) } },
      { session: { state: { ...sessionState([]), session: lower, chips: [{ id: lower, text: "word" }], callouts: [{ ...callout("misused"), id: lower }] } } }],
    ["a callout with a bad field is dropped", { session: { state: sessionState([callout({ upgrade: {} }, { reviews: 1.5 })]) } },
      { session: { state: { ...sessionState([]), session: lower, chips: [{ id: lower, text: "word" }], callouts: [] } } }],
    ["a bad chip fails the event", { session: { state: { ...sessionState([]), chips: [{ id: "x", text: "w" }] } } }, undefined],
    ["entry with an offset date", { entry: { entry: { id, date: "2025-03-04T14:00:00.5+02:00", text: "t", duration: 2 }, recorded: true } },
      { entry: { entry: { id: lower, date: new Date("2025-03-04T12:00:00.500Z"), text: "t", duration: 2 }, recorded: true } }],
    ["entry of the year 50 keeps its year", { entry: { entry: { id, date: "0050-03-04T14:00:00Z", text: "t", duration: 2 }, recorded: true } },
      { entry: { entry: { id: lower, date: new Date("0050-03-04T14:00:00Z"), text: "t", duration: 2 }, recorded: true } }],
    ["entry on the leap day of the year 0", { entry: { entry: { id, date: "0000-02-29T23:30:00-01:00", text: "t", duration: 2 }, recorded: true } },
      { entry: { entry: { id: lower, date: new Date("0000-03-01T00:30:00Z"), text: "t", duration: 2 }, recorded: true } }],
    ["entry with a date without zone", { entry: { entry: { id, date: "2025-03-04T14:00:00", text: "t", duration: 2 }, recorded: true } }, undefined],
    ["entry with an impossible date", { entry: { entry: { id, date: "2025-02-30T14:00:00Z", text: "t", duration: 2 }, recorded: true } }, undefined],
    ["an integer of 2^53", { entry: { entry: { id, date: "2025-03-04T14:00:00Z", text: "t", duration: 2, struggles: 2 ** 53 }, recorded: false } }, undefined],
    ["page", { page: { query: { search: "", page: { older: { than: "2025-03-04T12:00:00Z" } } }, entries: [], recordings: [id], older: true, newer: false } },
      { page: { query: { search: "", page: { older: { than: new Date("2025-03-04T12:00:00Z") } } }, entries: [], recordings: [lower], older: true, newer: false } }],
    // Two kinds in one message: the first in reading order that reads wins.
    ["deleted and cleared: deleted comes first", { cleared: {}, deleted: { id } }, { deleted: { id: lower } }],
    ["a malformed deleted gives way to cleared", { deleted: { id: "nope" }, cleared: {} }, { cleared: {} }],
    ["entry and final: entry comes first", { final: { session: id, text: "Hi." }, entry: { entry: { id, date: "2025-03-04T14:00:00Z", text: "t", duration: 2 }, recorded: false } },
      { entry: { entry: { id: lower, date: new Date("2025-03-04T14:00:00Z"), text: "t", duration: 2 }, recorded: false } }],
    ["an unknown kind", { hello: {} }, undefined],
    ["an array", [], undefined],
  ];

  it.each(rows)("%s", (_name, value, expected) => {
    const reading = readServerEvent(JSON.stringify(value));
    if (expected === undefined) expect(reading.ok).toBe(false);
    else expect(reading).toEqual({ ok: true, event: expected });
  });

  it("reads a whole library event", () => {
    const reading = readServerEvent(JSON.stringify({ library: { library: wireLibrary() } }));
    expect(reading.ok && "library" in reading.event).toBe(true);
  });

  it("logs an undecodable text with its first 200 characters and the reason, and never throws", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const text = `{"final": ${"x".repeat(300)}`;
    expect(decodeServerEvent(text)).toBeUndefined();
    expect(warn).toHaveBeenCalledWith("undecodable event", text.slice(0, 200), "not JSON");
    expect(decodeServerEvent('{"deleted":{"id":"nope"}}')).toBeUndefined();
    expect(warn).toHaveBeenCalledTimes(2);
    // The reason names the field of the kind the event claims to be.
    expect(readServerEvent(`{"wordAdded":{"id":"${id}","reason":null}}`)).toMatchObject({ reason: expect.stringContaining("wordAdded.word") });
    expect(readServerEvent('{"hello":{}}')).toMatchObject({ reason: "no known event kind in hello" });
  });
});
