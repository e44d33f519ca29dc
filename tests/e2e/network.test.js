// The shell's WebSocket and HTTP components, driven from a real page against the loopback server.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { startNetworkSession } from "./lib/net.js";

const inPage = (browser, fn, ...args) =>
  browser.executeAsync(
    (source, args, done) => {
      // eslint-disable-next-line no-new-func
      const run = new Function("net", "...args", `return (${source})(net, ...args)`);
      Promise.resolve(run(window.__net, ...args)).then(
        (value) => done({ value }),
        (error) => done({ error: String(error?.message ?? error) }),
      );
    },
    fn.toString(),
    args,
  );

describe("network components", () => {
  let session;
  let server;
  let browser;
  before(async () => {
    session = await startNetworkSession();
    ({ server, browser } = session);
  });
  after(async () => session?.stop());

  it("exchanges 1,000 text and 1,000 binary messages in order, pings, and closes", async () => {
    const result = await inPage(
      browser,
      async (net, url) => {
        const { id, channel } = await net.connect(url, { maxMessageSize: 1 << 26 });
        const sends = [];
        for (let i = 0; i < 1000; i++) {
          sends.push(net.send(id, "text", new TextEncoder().encode(`message ${i}`)));
          const bytes = new Uint8Array(3200);
          for (let j = 0; j < bytes.length; j++) bytes[j] = (i + j) & 0xff;
          sends.push(net.send(id, "binary", bytes));
        }
        await Promise.all(sends);
        await net.waitFor(channel, 2000);
        await net.send(id, "ping", new Uint8Array());
        await net.waitFor(channel, 2001);
        await net.send(id, "close", new TextEncoder().encode("bye"), 1000);
        const all = await net.waitFor(channel, 2002);
        return all;
      },
      server.ws("?mode=echo"),
    );
    assert.equal(result.error, undefined);
    const messages = result.value;
    assert.equal(messages.length, 2002);
    for (let i = 0; i < 1000; i++) {
      assert.deepEqual(messages[2 * i], { kind: "text", text: `message ${i}` });
      let sum = 0;
      for (let j = 0; j < 3200; j++) sum = (sum + ((i + j) & 0xff)) % 65521;
      assert.deepEqual(messages[2 * i + 1], { kind: "binary", size: 3200, sum });
    }
    assert.deepEqual(messages[2000], { kind: "pong", size: 0, sum: 0 });
    assert.deepEqual(messages[2001], { kind: "close", code: 1000 });
    assert.equal((await server.stats()).wsClosedByClient, 1);
  });

  it("reports a dropped socket once and survives an oversized message", async () => {
    const result = await inPage(
      browser,
      async (net, dropUrl, bigUrl) => {
        // A connection is forgotten only after it has sent its last message, and a send's answer
        // comes after the messages sent before it: once a send finds the connection gone, whatever
        // it reported has arrived.
        const gone = async (id) => {
          const deadline = Date.now() + 10000;
          for (;;) {
            const error = await net.send(id, "text", new TextEncoder().encode("after")).then(
              () => null,
              (e) => String(e?.message ?? e),
            );
            if (error !== null) return error;
            if (Date.now() > deadline) return "still open";
            await new Promise((r) => setTimeout(r, 20));
          }
        };
        const a = await net.connect(dropUrl);
        await net.send(a.id, "text", new TextEncoder().encode("x"));
        await net.waitFor(a.channel, 1);
        const aGone = await gone(a.id);
        const b = await net.connect(bigUrl, { maxMessageSize: 1024 });
        await net.waitFor(b.channel, 1);
        const bGone = await gone(b.id);
        return { dropped: net.messages(a.channel), oversized: net.messages(b.channel), aGone, bGone };
      },
      server.ws("?mode=drop-after-first"),
      server.ws("?mode=oversized&size=4096"),
    );
    assert.equal(result.error, undefined);
    assert.equal(result.value.aGone, "websocket connection not found");
    assert.equal(result.value.bGone, "websocket connection not found");
    assert.equal(result.value.dropped.length, 1);
    assert.equal(result.value.dropped[0].kind, "dropped");
    assert.equal(result.value.oversized.length, 1);
    assert.equal(result.value.oversized[0].kind, "dropped");
  });

  it("fetches byte-exactly, follows redirects within bounds, and keeps to the scope", async () => {
    const result = await inPage(
      browser,
      async (net, echo, three, eleven, ftp) => {
        const body = Array.from({ length: 5000 }, (_, i) => (i * 13) & 0xff);
        const post = await net.fetch(echo, { method: "POST", body, headers: [["X-Test", "1"]] });
        const redirected = await net.fetch(three);
        const failures = [];
        for (const url of [eleven, ftp, "file:///etc/passwd", "ftp://127.0.0.1/x"]) {
          try {
            await net.fetch(url);
            failures.push(null);
          } catch (error) {
            failures.push(String(error.message));
          }
        }
        return { post, sent: body, redirected: { status: redirected.status, url: redirected.url }, failures };
      },
      server.http("/echo"),
      server.http("/redirect/3"),
      server.http("/redirect/11"),
      server.http("/redirect-ftp"),
    );
    assert.equal(result.error, undefined);
    const { post, sent, redirected, failures } = result.value;
    assert.equal(post.status, 200);
    assert.deepEqual(post.body, sent);
    assert.ok(post.headers.some(([k, v]) => k === "x-method" && v === "POST"));
    assert.deepEqual(redirected, { status: 200, url: server.http("/echo") });
    for (const failure of failures) assert.equal(typeof failure, "string");
    assert.match(failures[2], /not allowed/);
    assert.match(failures[3], /not allowed/);
  });
});
