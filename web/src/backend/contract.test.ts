// The client's messages as the backend reads them, through a decoder written from the backend's side.
import { describe, expect, it } from "vitest";
import { decodeAudioUpload, decodeClientText, ProtocolError } from "../testing/client-decoder.mjs";
import {
  commandMessage,
  encodeAudioUploadFrame,
  encodeClientMessage,
  historyMessage,
  makeHello,
  sessionMessage,
  startMessage,
  timingsMessage,
  toPcm16,
  type ClientMessage,
  type Command,
  type SessionMessage,
} from "./messages";
import { upgradeFixture, wireLibrary } from "../testing/fixtures";
import { Library } from "./records";

const session = "5b0d7c2e-9a41-4f3e-8c6d-2e7f1a9b3c4d";
const commandId = "0f1e2d3c-4b5a-4968-8776-655443322110";
const item = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";
const when = new Date("2025-03-04T12:00:00.987Z");
const whenText = "2025-03-04T12:00:00Z";

const sessionRows: [SessionMessage, object][] = [
  [{ context: { text: "Dear", site: "mail.example", chat: undefined } }, { name: "context", text: "Dear", site: "mail.example" }],
  [{ finish: { samples: 16_800 } }, { name: "finish", samples: 16_800 }],
  [{ cancel: {} }, { name: "cancel" }],
  [{ choose: { chip: item } }, { name: "choose", chip: item }],
  [{ learnChip: { chip: item } }, { name: "learnChip", chip: item }],
  [{ adopt: { callout: item } }, { name: "adopt", callout: item }],
  [{ learn: { callout: item } }, { name: "learn", callout: item }],
  [{ hold: { on: true } }, { name: "hold", on: true }],
  [{ showing: { due: 3 } }, { name: "showing", due: 3 }],
];

const saved = upgradeFixture({ id: item, dueAt: when, shownAt: when });
const settings = Library.parse(wireLibrary()).settings;
const commandRows: [Command, object][] = [
  [{ settings: { settings } }, { name: "settings", settings: JSON.parse(JSON.stringify(settings)) }],
  [{ dismissUpgrade: { id: item } }, { name: "dismissUpgrade", id: item }],
  [{ restoreUpgrade: { upgrade: saved, at: 2 } }, { name: "restoreUpgrade", at: 2, upgrade: expect.objectContaining({ id: item, dueAt: whenText, shownAt: whenText }) }],
  [{ dismissSpelling: { id: item } }, { name: "dismissSpelling", id: item }],
  [{ restoreSpelling: { spelling: { id: item, word: "Nestwick", heard: "nest wick", reason: "name" }, at: 0 } },
    { name: "restoreSpelling", at: 0, spelling: { id: item, word: "Nestwick", heard: "nest wick" } }],
  [{ addUpgrade: { id: item } }, { name: "addUpgrade", id: item }],
  [{ removeUpgrade: { id: item } }, { name: "removeUpgrade", id: item }],
  [{ addSpelling: { id: item } }, { name: "addSpelling", id: item }],
  [{ addTerm: { term: { id: item, text: "Quillo" } } }, { name: "addTerm", id: item, text: "Quillo" }],
  [{ deleteTerm: { id: item } }, { name: "deleteTerm", id: item }],
  [{ addSnippet: { snippet: { id: item, trigger: "my address", text: "1 Main St" } } }, { name: "addSnippet", id: item, trigger: "my address", text: "1 Main St" }],
  [{ deleteSnippet: { id: item } }, { name: "deleteSnippet", id: item }],
  [{ addWord: { id: item, text: "splendid" } }, { name: "addWord", id: item, text: "splendid" }],
  [{ learnEdit: { id: item, word: "Nestwick", heard: "nest wick" } }, { name: "learnEdit", id: item, word: "Nestwick", heard: "nest wick" }],
  [{ deleteEntry: { id: item } }, { name: "deleteEntry", id: item }],
  [{ clearHistory: {} }, { name: "clearHistory" }],
  [{ analyze: {} }, { name: "analyze" }],
  [{ markSeen: {} }, { name: "markSeen" }],
  [{ retry: {} }, { name: "retry" }],
];

const rows: [string, ClientMessage, object][] = [
  ["start", startMessage({ session, app: "editor", debug: false, formatModel: "q7" }),
    { kind: "start", session, app: "editor", debug: false, formatModel: "q7" }],
  ...sessionRows.map(([message, read]): [string, ClientMessage, object] =>
    [`session ${Object.keys(message)[0]}`, sessionMessage(session, message), { kind: "session", id: session, message: read }]),
  ...commandRows.map(([command, read]): [string, ClientMessage, object] =>
    [`command ${Object.keys(command)[0]}`, commandMessage(command, commandId), { kind: "command", id: commandId, command: read }]),
  ["history latest", historyMessage({ search: "", page: { latest: {} } }), { kind: "history", query: { search: "", page: "latest" } }],
  ["history jump", historyMessage({ search: "tea", page: { jump: { to: when } }, limit: 30 }), { kind: "history", query: { search: "tea", page: "jump", date: whenText, limit: 30 } }],
  ["history older", historyMessage({ search: "", page: { older: { than: when } } }), { kind: "history", query: { search: "", page: "older", date: whenText } }],
  ["history newer", historyMessage({ search: "", page: { newer: { than: when } } }), { kind: "history", query: { search: "", page: "newer", date: whenText } }],
  ["timings", timingsMessage({ session, spoken: 2100, stopped: 40, sent: 45, final: 380, previous: 0, shown: 390, pasted: 420 }),
    { kind: "timings", session, spoken: 2100, stopped: 40, sent: 45, final: 380, previous: 0, shown: 390, pasted: 420 }],
];

describe("the backend reads what the client writes", () => {
  it.each(rows)("%s", (_name, message, read) => {
    expect(decodeClientText(encodeClientMessage(message))).toMatchObject(read);
  });

  it("reads the hello, with and without a token", () => {
    const device = "11111111-2222-4333-8444-555555555555";
    const signedOut = encodeClientMessage(makeHello({ device, token: null, timeZone: "UTC", userAgent: "X11; Linux" }));
    expect(decodeClientText(signedOut, { first: true })).toMatchObject({ kind: "hello", device, platform: "linux", token: undefined });
    const signedIn = encodeClientMessage(makeHello({ device, token: "abc", timeZone: "UTC", userAgent: "X11; Linux" }));
    expect(decodeClientText(signedIn, { first: true })).toMatchObject({ token: "abc" });
  });

  it("reads the audio frames' session, offset and samples", () => {
    const samples = toPcm16(Float32Array.from({ length: 800 }, (_, i) => Math.sin(i / 7)));
    const frame = encodeAudioUploadFrame(samples, session.toUpperCase(), 1600);
    expect(frame.byteLength).toBe(1624);
    const read = decodeAudioUpload(frame);
    expect(read.session).toBe(session);
    expect(read.offset).toBe(1600);
    expect(read.samples).toEqual(samples);
  });

  // The decoder is strict where the client promises more; this keeps the table above meaningful.
  it.each([
    ["a date with milliseconds", '{"history":{"_0":{"search":"","page":{"older":{"than":"2025-03-04T12:00:00.987Z"}}}}}'],
    ["an upper-case id", '{"command":{"_0":{"deleteTerm":{"id":"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE"}},"id":"0f1e2d3c-4b5a-4968-8776-655443322110"}}'],
    ["two kinds in one message", '{"start":{},"history":{}}'],
  ])("refuses %s", (_name, text) => {
    expect(() => decodeClientText(text)).toThrow(ProtocolError);
  });
});
