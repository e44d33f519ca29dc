// The shell's WebSocket and HTTP components, driven from a real page against the loopback server.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { processUse, startNetworkSession } from "./lib/net.js";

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
            const error = await net.sendByCommand(id, "text", new TextEncoder().encode("after")).then(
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

  it("keeps 200 fetches in flight at once without a thread each, and answers one more at once", async () => {
    const threadsBefore = processUse(session.program.home).threads;
    // The server answers none of these before it holds all 201: the last one comes below.
    await browser.execute((url) => {
      window.__gathered = Promise.all(
        Array.from({ length: 200 }, () => window.__net.fetch(url).then((r) => r.status, (e) => String(e.message))),
      );
    }, server.http("/gather/201"));
    const deadline = Date.now() + 15000;
    let threadsInFlight = 0;
    while ((await server.stats()).gathering < 200 && Date.now() < deadline) {
      threadsInFlight = Math.max(threadsInFlight, processUse(session.program.home).threads);
      await sleep(20);
    }
    threadsInFlight = Math.max(threadsInFlight, processUse(session.program.home).threads);
    const result = await inPage(
      browser,
      async (net, url, quick) => {
        const last = await net.fetch(url);
        const statuses = await window.__gathered;
        const started = performance.now();
        const one = await net.fetch(quick);
        return { statuses: [...statuses, last.status], one: one.status, ms: performance.now() - started };
      },
      server.http("/gather/201"),
      server.http("/bytes/10"),
    );
    assert.equal(result.error, undefined);
    assert.deepEqual(result.value.statuses, Array(201).fill(200));
    assert.equal(result.value.one, 200);
    assert.ok(result.value.ms < 1000, `one more fetch took ${result.value.ms} ms`);
    assert.ok(threadsInFlight < threadsBefore + 20, `threads went from ${threadsBefore} to ${threadsInFlight}`);
  });

  it("ends a connection whose server never answers the upgrade with a time-out", async () => {
    const url = server.ws("").replace(/\/ws$/, "/ws-silent");
    await browser.execute((url) => {
      window.__net.connect(url).then(
        () => (window.__silent = "opened"),
        (error) => (window.__silent = String(error.message)),
      );
    }, url);
    // The opening steps have 30 s each.
    await browser.waitUntil(() => browser.execute(() => window.__silent), { timeout: 40000, interval: 250 });
    assert.match(
      await browser.execute(() => window.__silent),
      /^the websocket handshake with 127\.0\.0\.1 timed out after 30 s$/,
    );
  });

  it("holds a flooding server back to what the page takes, so memory stays bounded", async () => {
    const home = session.program.home;
    const before = processUse(home);
    await inPage(
      browser,
      async (net, url) => {
        window.__flood = await net.connect(url);
      },
      server.ws("?mode=flood&size=65536"),
    );
    let most = before;
    for (let i = 0; i < 50; i++) {
      await sleep(200);
      const now = processUse(home);
      most = { programRss: Math.max(most.programRss, now.programRss), webRss: Math.max(most.webRss, now.webRss) };
    }
    const taken = await browser.execute(() => window.__net.messages(window.__flood.channel).length);
    const sent = (await server.stats()).floodBytes;
    await inPage(browser, (net) => net.send(window.__flood.id, "close", new Uint8Array(), 1000));
    const mb = (bytes) => Math.round(bytes / 1048576);
    assert.ok(taken > 20, `the page took only ${taken} messages`);
    // What the server got out is what the page took, plus the bounded queue and the sockets' buffers:
    // without the bound the server pushes gigabytes in these 10 s.
    const ahead = sent - taken * 65546;
    assert.ok(ahead < 64 * 1048576, `the server got ${mb(ahead)} MB ahead of the page`);
    const programGrowth = most.programRss - before.programRss;
    assert.ok(programGrowth < 100 * 1048576, `the program grew by ${mb(programGrowth)} MB`);
    // The web process collects the scripts that carried the messages on its own schedule: it rises
    // and falls by a few hundred megabytes at this rate, where it grew by gigabytes without the bound.
    const webGrowth = most.webRss - before.webRss;
    assert.ok(webGrowth < 1024 * 1048576, `the web processes grew by ${mb(webGrowth)} MB`);
  });
});
