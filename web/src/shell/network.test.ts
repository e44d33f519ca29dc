import { afterEach, describe, expect, it } from "vitest";
import { installFakeShell } from "./fake";
import { FakeNetwork } from "./fakeNetwork";
import { fetch } from "./http";
import { connect, decodeWebSocketMessage, type WebSocketMessage } from "./websocket";

let shell: ReturnType<typeof installFakeShell>;
afterEach(() => shell?.uninstall());

function setup() {
  shell = installFakeShell();
  return new FakeNetwork(shell);
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("websocket", () => {
  it("decodes every tagged form the shell sends", () => {
    const cases: [number[], WebSocketMessage | undefined][] = [
      [[0, 104, 105], { type: "text", data: "hi" }],
      [[1, 0, 255], { type: "binary", data: new Uint8Array([0, 255]) }],
      [[2], { type: "ping", data: new Uint8Array() }],
      [[3, 7], { type: "pong", data: new Uint8Array([7]) }],
      [[4, 0xe8, 0x03, 98, 121, 101], { type: "close", code: 1000, reason: "bye" }],
      [[5, 111, 111, 112, 115], { type: "dropped", error: "oops" }],
      [[9], undefined],
    ];
    for (const [bytes, expected] of cases) expect(decodeWebSocketMessage(new Uint8Array(bytes))).toEqual(expected);
  });

  it("sends every kind as a raw body with its headers and receives in order", async () => {
    const network = setup();
    const got: WebSocketMessage[] = [];
    const socket = await connect("ws://backend/v1/connect", { maxMessageSize: 1 << 26 }, (m) => got.push(m));
    await socket.sendText("hello");
    await socket.sendBinary(new Uint8Array([1, 2, 3]));
    await socket.ping();
    const server = network.sockets[0]!;
    expect(server.url).toBe("ws://backend/v1/connect");
    expect(server.config).toEqual({ maxMessageSize: 1 << 26 });
    expect(server.received).toEqual([
      { type: "text", data: "hello" },
      { type: "binary", data: new Uint8Array([1, 2, 3]) },
      { type: "ping", data: new Uint8Array() },
    ]);
    server.sendText("one");
    server.sendBinary(new Uint8Array([9]));
    await socket.close(4000, "done");
    await flush();
    expect(got).toEqual([
      { type: "pong", data: new Uint8Array() },
      { type: "text", data: "one" },
      { type: "binary", data: new Uint8Array([9]) },
      { type: "close", code: 4000, reason: "done" },
    ]);
    expect(shell.callsOf("plugin:websocket|send").map((c) => c.headers["x-ws-kind"])).toEqual(["text", "binary", "ping", "close"]);
    await expect(socket.sendText("late")).rejects.toBe("websocket connection not found");
  });

  it("sends on the page's direct link when it has one, by command when not", async () => {
    setup();
    const socket = await connect("ws://backend/v1/connect", {}, () => {});
    const linked: unknown[] = [];
    shell.websocketSend = (connection, kind, body, closeCode) => {
      linked.push({ connection, kind, body, closeCode });
      return kind !== "ping"; // a link that takes all but pings
    };
    await socket.sendBinary(new Uint8Array([1, 2]));
    await socket.ping();
    await socket.close(4000, "bye");
    expect(linked).toEqual([
      { connection: socket.id, kind: "binary", body: new Uint8Array([1, 2]), closeCode: 1000 },
      { connection: socket.id, kind: "ping", body: new Uint8Array(), closeCode: 1000 },
      { connection: socket.id, kind: "close", body: new TextEncoder().encode("bye"), closeCode: 4000 },
    ]);
    expect(shell.callsOf("plugin:websocket|send").map((c) => c.headers["x-ws-kind"])).toEqual(["ping"]);
  });

  it("hands over messages that came before the connect's answer only after it", async () => {
    setup();
    const got: string[] = [];
    shell.answerWith("plugin:websocket|connect", (call) => {
      // The server speaks first, and its message overtakes the answer.
      shell.sendToChannel(call.args.onMessage, new Uint8Array([0, 104, 105]));
      return 7;
    });
    const socket = await connect("ws://backend/v1/connect", {}, (m) => got.push(m.type === "text" ? m.data : m.type));
    got.push("answered");
    await flush();
    expect(socket.id).toBe(7);
    expect(got).toEqual(["answered", "hi"]);
  });

  it("reports a refused connection and a drop", async () => {
    const network = setup();
    network.acceptSocket = () => {
      throw "cannot connect";
    };
    await expect(connect("ws://nowhere", {}, () => {})).rejects.toBe("cannot connect");
    network.acceptSocket = () => {};
    const got: WebSocketMessage[] = [];
    await connect("ws://backend", {}, (m) => got.push(m));
    network.sockets[0]!.drop("reset");
    network.sockets[0]!.sendText("after the drop");
    await flush();
    expect(got).toEqual([{ type: "dropped", error: "reset" }]);
  });
});

describe("http", () => {
  it("round-trips method, headers and a binary body, and reads the answer", async () => {
    const network = setup();
    network.answerHttp = (request) => ({
      status: 201,
      statusText: "Created",
      headers: [["content-type", "application/json"]],
      body: JSON.stringify({ size: request.body.length, method: request.method }),
    });
    const response = await fetch("https://api.example/v1/things", {
      method: "POST",
      headers: { Authorization: "Bearer t" },
      body: new Uint8Array([0, 1, 2, 255]),
    });
    expect(network.requests[0]).toEqual({
      method: "POST",
      url: "https://api.example/v1/things",
      headers: [["Authorization", "Bearer t"]],
      body: new Uint8Array([0, 1, 2, 255]),
    });
    expect([response.status, response.ok, response.statusText]).toEqual([201, true, "Created"]);
    expect(response.headers.get("Content-Type")).toBe("application/json");
    expect(await response.json()).toEqual({ size: 4, method: "POST" });
  });

  it("refuses addresses outside the scope and cancels on abort", async () => {
    const network = setup();
    await expect(fetch("file:///etc/passwd")).rejects.toMatch(/not allowed/);
    const controller = new AbortController();
    controller.abort();
    await expect(fetch("https://api.example/", { signal: controller.signal })).rejects.toThrow(/aborted/);
    expect(shell.callsOf("plugin:http|fetch_cancel")).toHaveLength(1);
    expect(network.requests).toHaveLength(1);
  });
});
