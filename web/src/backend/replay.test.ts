import { describe, expect, it, vi } from "vitest";
import {
  commandMessage,
  historyMessage,
  sessionMessage,
  startMessage,
  timingsMessage,
  type ClientMessage,
  type SessionMessage,
} from "./messages";
import { ReplayBuffer, replayLimit, type ReplayItem } from "./replay";

const A = "aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa";
const B = "bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb";
const start = (session: string) => startMessage({ session, debug: false, formatModel: "larkspan" });
const say = (session: string, message: SessionMessage) => sessionMessage(session, message);
const cancel = (session: string) => say(session, { cancel: {} });
const finish = (session: string, samples: number) => say(session, { finish: { samples } });

/** Samples whose values are their own offsets (mod 2^15), so a misplaced sample shows. */
function ramp(offset: number, count: number): Int16Array {
  return Int16Array.from({ length: count }, (_, i) => (offset + i) % 32768);
}

/** The resend list in a readable form: messages by kind, audio as "audio <session> @<offset> ×<count>". */
function describeItems(items: ReplayItem[]): string[] {
  return items.map((item) => {
    if (item.kind === "audio") return `audio ${item.session.slice(0, 1)} @${item.offset} ×${item.samples.length}`;
    const message = item.message;
    if ("start" in message) return `start ${message.start._0.session.slice(0, 1)}`;
    if ("session" in message) return `${Object.keys(message.session.message)[0]} ${message.session.id.slice(0, 1)}`;
    if ("command" in message) return `command ${message.command.id}`;
    if ("history" in message) return `history ${Object.keys(message.history._0.page)[0]}`;
    return Object.keys(message)[0]!;
  });
}

describe("ReplayBuffer", () => {
  it("forgets a dictation cancelled before it was ever written", () => {
    const replay = new ReplayBuffer();
    replay.record(start(A), false, 0);
    replay.recordAudio(ramp(0, 800), A, 0);
    replay.record(cancel(A), false, 0);
    expect(replay.resend(0)).toEqual([]);
  });

  it("resends a dictation cancelled after it was written as start, no audio, its messages and the cancel, once", () => {
    const replay = new ReplayBuffer();
    replay.record(start(A), true, 0);
    replay.recordAudio(ramp(0, 800), A, 0);
    replay.record(say(A, { hold: { on: true } }), true, 0);
    replay.record(cancel(A), true, 0);
    expect(describeItems(replay.resend(0))).toEqual(["start a", "hold a", "cancel a"]);
    expect(replay.resend(0)).toEqual([]);
  });

  it("resends an unfinished dictation from offset 0 in one-second frames, then its messages, until its final", () => {
    const replay = new ReplayBuffer();
    replay.record(start(A), true, 0);
    for (let offset = 0; offset < 40_000; offset += 800) replay.recordAudio(ramp(offset, 800), A, offset);
    replay.record(finish(A, 40_000), true, 0);
    replay.record(timingsMessage({ session: A, spoken: 1, stopped: 1, sent: 1, final: 1, previous: 1, shown: 1 }), true, 0);

    const items = replay.resend(1000);
    expect(describeItems(items)).toEqual(["start a", "audio a @0 ×16000", "audio a @16000 ×16000", "audio a @32000 ×8000", "finish a"]);
    const audio = items.filter((item) => item.kind === "audio");
    for (const item of audio) expect(item.samples.every((value, i) => value === (item.offset + i) % 32768)).toBe(true);
    // Still unfinished: a second drop sends it all again.
    expect(describeItems(replay.resend(2000))).toHaveLength(5);
    replay.finished(A.toUpperCase());
    expect(replay.resend(3000)).toEqual([]);
  });

  it("holds samples by offset: a gap stays silent, a rewrite replaces, the length is one past the last", () => {
    const replay = new ReplayBuffer();
    replay.record(start(A), true, 0);
    replay.recordAudio(Int16Array.of(1, 2, 3), A, 15_999);
    replay.recordAudio(Int16Array.of(9), A, 16_000);
    replay.recordAudio(Int16Array.of(5), A, 2);
    replay.recordAudio(Int16Array.of(7), B, 0);
    const [, first, second] = replay.resend(0) as [ReplayItem, ReplayItem & { kind: "audio" }, ReplayItem & { kind: "audio" }];
    expect(first.samples.subarray(0, 4)).toEqual(Int16Array.of(0, 0, 5, 0));
    expect(first.samples[15_999]).toBe(1);
    expect([second.offset, ...second.samples]).toEqual([16_000, 9, 3]);
  });

  it("keeps one start per session and nothing for other dictations' messages or timings", () => {
    const replay = new ReplayBuffer();
    replay.record(start(A), true, 0);
    replay.record(start(A.toUpperCase()), true, 0);
    replay.record(say(B, { hold: { on: true } }), true, 0);
    replay.record(timingsMessage({ session: A, spoken: 1, stopped: 1, sent: 1, final: 1, previous: 1, shown: 1 }), true, 0);
    expect(describeItems(replay.resend(0))).toEqual(["start a"]);
  });

  it.each([
    ["written 29 s before", true, 29_000, true],
    ["written 31 s before", true, 31_000, false],
    ["handed over offline 10 minutes before", false, 600_000, true],
  ])("a command %s is resent: %s", (_name, live, age, resent) => {
    const replay = new ReplayBuffer();
    const command = commandMessage({ markSeen: {} }, A);
    replay.record(command, live, 0);
    const items = replay.resend(age);
    expect(items).toEqual(resent ? [{ kind: "message", message: command }] : []);
  });

  it("counts resent commands as written now, so they age out 30 s after the resend", () => {
    const replay = new ReplayBuffer();
    replay.record(commandMessage({ markSeen: {} }, A), false, 0);
    replay.resend(100_000);
    expect(replay.resend(129_000)).toHaveLength(1);
    expect(replay.resend(160_000)).toEqual([]);
  });

  it("keeps the last history query that fills a list, not one that pages", () => {
    const replay = new ReplayBuffer();
    const query = (page: Parameters<typeof historyMessage>[0]["page"]): ClientMessage => historyMessage({ search: "", page });
    replay.record(query({ latest: {} }), true, 0);
    replay.record(query({ jump: { to: new Date("2025-03-04T00:00:00Z") } }), true, 0);
    replay.record(query({ older: { than: new Date("2025-03-01T00:00:00Z") } }), true, 0);
    replay.record(query({ newer: { than: new Date("2025-03-02T00:00:00Z") } }), true, 0);
    expect(describeItems(replay.resend(0))).toEqual(["history jump"]);
  });

  it("orders a resend: dictations oldest first, then commands, then the history query", () => {
    const replay = new ReplayBuffer();
    replay.record(historyMessage({ search: "", page: { latest: {} } }), false, 0);
    replay.record(start(A), false, 0);
    replay.record(commandMessage({ analyze: {} }, "c0000000-0000-4000-8000-000000000000"), false, 0);
    replay.record(start(B), false, 0);
    replay.recordAudio(ramp(0, 10), B, 0);
    replay.record(finish(B, 10), false, 0);
    expect(describeItems(replay.resend(0))).toEqual([
      "start a",
      "start b",
      "audio b @0 ×10",
      "finish b",
      "command c0000000-0000-4000-8000-000000000000",
      "history latest",
    ]);
  });

  it.each([
    ["kept when it was not cancelled", false, ["start a"]],
    ["dropped when it was cancelled", true, []],
  ])("a final for the newer of two dictations: the older is %s", (_name, cancelled, left) => {
    const replay = new ReplayBuffer();
    replay.record(start(A), true, 0);
    if (cancelled) replay.record(cancel(A), true, 0);
    replay.record(start(B), true, 0);
    replay.finished(B);
    expect(describeItems(replay.resend(0))).toEqual(left);
  });

  it("drops the oldest dictation with a warning once two hold more than an hour together", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const replay = new ReplayBuffer();
    const fortyMinutes = 40 * 60 * 16_000;
    replay.record(start(A), true, 0);
    replay.recordAudio(Int16Array.of(1), A, fortyMinutes - 1);
    replay.record(start(B), true, 0);
    replay.recordAudio(Int16Array.of(1), B, replayLimit - fortyMinutes - 1);
    expect(warn).not.toHaveBeenCalled();
    replay.recordAudio(Int16Array.of(1), B, fortyMinutes - 1);
    expect(warn).toHaveBeenCalledWith("replay full, dropping the oldest unfinished dictation");
    expect(replay.dictations.map((d) => d.start.session)).toEqual([B]);
    // A single dictation is never dropped, however long.
    replay.recordAudio(Int16Array.of(1), B, replayLimit + 5);
    expect(replay.dictations).toHaveLength(1);
    warn.mockRestore();
  });
});
