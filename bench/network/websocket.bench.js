// WebSocket round trip page -> loopback server -> page for 3,200-byte binary messages (one audio
// frame), against a Node WebSocket client talking to the same server in the same run.
// Run through the end-to-end desktop: tests/e2e/run.sh <build> bench/network/websocket.bench.js
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { after, before, it } from "node:test";
import { performance } from "node:perf_hooks";
import { startNetworkSession } from "../../tests/e2e/lib/net.js";
import { reportGoal } from "../lib/goal.js";

const COUNT = 1000;
const SIZE = 3200;

function summary(samples, totalMs) {
  const sorted = [...samples].sort((a, b) => a - b);
  const pick = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return { p50: pick(0.5), p99: pick(0.99), mean: totalMs / samples.length, perSecond: (samples.length / totalMs) * 1000 };
}

// The reference client runs in its own Node process with the built-in WebSocket.
function nodeClient(url) {
  const source = `
    const ws = new WebSocket(${JSON.stringify(url)});
    ws.binaryType = "arraybuffer";
    const samples = [];
    const payload = new Uint8Array(${SIZE});
    let sentAt = 0, start = 0;
    ws.onopen = () => { start = performance.now(); sentAt = performance.now(); ws.send(payload); };
    ws.onmessage = () => {
      samples.push(performance.now() - sentAt);
      if (samples.length === ${COUNT}) {
        console.log(JSON.stringify({ samples, totalMs: performance.now() - start }));
        ws.close();
        return;
      }
      sentAt = performance.now();
      ws.send(payload);
    };`;
  return new Promise((resolve, reject) => {
    const child = spawn("node", ["--experimental-websocket", "--no-warnings", "-e", source], { stdio: ["ignore", "pipe", "inherit"] });
    let out = "";
    child.stdout.on("data", (d) => (out += d));
    child.on("exit", (code) => (code === 0 ? resolve(JSON.parse(out)) : reject(new Error(`node client ended with ${code}`))));
  });
}

let session, server, browser;
before(async () => {
  session = await startNetworkSession();
  ({ server, browser } = session);
});
after(async () => session?.stop());

// Runs `loop(net, connection, payload, count, options)` in the page on a new connection to the echo
// server; it answers {samples, totalMs}.
async function roundTrips(loop, options = {}) {
  const url = server.ws("?mode=echo");
  // A script's text, so the loop is set in the page as written here (not through the page's eval).
  const result = await browser.executeAsync(
    `const [url, count, size, options, done] = arguments;
    const loop = ${loop.toString()};
    (async () => {
      const net = window.__net;
      const connection = await net.connect(url);
      done(await loop(net, connection, new Uint8Array(size), count, options));
    })().catch((e) => done({ error: String(e) }));`,
    url,
    COUNT,
    SIZE,
    options,
  );
  if (result.error) throw new Error(result.error);
  return result;
}

it("websocket round trip", async (t) => {
  const page = await roundTrips(async (net, { id, channel }, payload, count) => {
    const samples = [];
    const start = performance.now();
    for (let i = 0; i < count; i++) {
      const sentAt = performance.now();
      // Sent the way the backend session sends (on the page's link to the network when it has one).
      void net.send(id, "binary", payload);
      await net.waitFor(channel, i + 1);
      samples.push(performance.now() - sentAt);
    }
    const totalMs = performance.now() - start;
    await net.send(id, "close", new Uint8Array(), 1000);
    return { samples, totalMs };
  });
  // The same round trips with what the front end's channel does per message (order by index, read the
  // tag byte) and no more, as the Node client does nothing but send the next; with `byCommand`, each
  // send takes the command (the way of a page without a link) instead of the link.
  const leanLoop = (net, { id, channel }, payload, count, { byCommand }) =>
    new Promise((done) => {
      const samples = [];
      const original = window.__quilloDispatch;
      let start = 0;
      let sentAt = 0;
      let next = 0;
      const pending = new Map();
      const send = () => {
        sentAt = performance.now();
        if (byCommand || !window.__quilloIpc.websocketSend(id, "binary", payload, 1000))
          void net.sendByCommand(id, "binary", payload);
      };
      window.__quilloDispatch = (message) => {
        if (message.kind !== "channel" || message.id !== channel) return original?.(message);
        pending.set(message.index, message.bytes);
        while (pending.has(next)) {
          const bytes = pending.get(next);
          pending.delete(next++);
          if (bytes[0] !== 1) continue;
          samples.push(performance.now() - sentAt);
          if (samples.length < count) {
            send();
          } else {
            window.__quilloDispatch = original;
            const totalMs = performance.now() - start;
            void net
              .sendByCommand(id, "close", new Uint8Array(), 1000)
              .then(() => done({ samples, totalMs }));
          }
        }
      };
      start = performance.now();
      send();
    });
  const lean = await roundTrips(leanLoop, { byCommand: false });
  const leanByCommand = await roundTrips(leanLoop, { byCommand: true });
  const ipc = await browser.executeAsync((done) => {
    (async () => {
      const start = performance.now();
      for (let i = 0; i < 1000; i++) await window.__net.ipc("hotkey_sent", {});
      done((performance.now() - start) / 1000);
    })();
  });
  t.diagnostic(`page -> native invoke round trip: ${ipc.toFixed(3)} ms mean`);
  const eventTrip = await browser.executeAsync((done) => {
    (async () => {
      let resolveNext;
      const original = window.__quilloDispatch;
      window.__quilloDispatch = (m) => (m.kind === "event" && m.event === "bench-ping" ? resolveNext?.() : original?.(m));
      await window.__net.ipc("plugin:event|listen", { event: "bench-ping" });
      const start = performance.now();
      for (let i = 0; i < 1000; i++) {
        const arrived = new Promise((r) => (resolveNext = r));
        void window.__net.ipc("plugin:event|emit_to", { target: "main", event: "bench-ping", payload: "x".repeat(4000) });
        await arrived;
      }
      done((performance.now() - start) / 1000);
    })();
  });
  t.diagnostic(`page -> native -> page event: ${eventTrip.toFixed(3)} ms mean`);
  const reference = await nodeClient(server.ws("?mode=echo"));
  const ours = summary(lean.samples, lean.totalMs);
  const probed = summary(page.samples, page.totalMs);
  const theirs = summary(reference.samples, reference.totalMs);
  const line = (name, s) =>
    `${name}: p50 ${s.p50.toFixed(3)} ms, p99 ${s.p99.toFixed(3)} ms, mean ${s.mean.toFixed(3)} ms, ${s.perSecond.toFixed(0)} round trips/s`;
  t.diagnostic(`load average ${readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ")}`);
  t.diagnostic(line("page via the shell", ours));
  t.diagnostic(line("page via the shell, sent by command instead of the link", summary(leanByCommand.samples, leanByCommand.totalMs)));
  t.diagnostic(line("page via the shell, through the tests' probe", probed));
  t.diagnostic(line("node client (reference)", theirs));
  // The page's clock ticks in whole milliseconds: its p50 is coarse, its mean the finer figure.
  const mean = ours.mean / theirs.mean;
  const p99 = ours.p99 / theirs.p99;
  reportGoal(
    t,
    `ratio mean ${mean.toFixed(2)}, p99 ${p99.toFixed(2)} (goal <= 2.00 each); p50 ${(ours.p50 / theirs.p50).toFixed(2)}`,
    mean <= 2 && p99 <= 2,
  );
});
