// No command waits on a thread it does not own: with the sound server stopped, recorder starts
// wait on the recorder's lane while other commands and the network components keep answering.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { soundServerPid } from "./lib/audio.js";
import { startNetworkSession } from "./lib/net.js";

describe("threads", () => {
  let session;
  let browser;
  before(async () => {
    session = await startNetworkSession();
    ({ browser } = session);
  });
  after(async () => session?.stop());

  it("answers other commands and echoes over a WebSocket while four recorder starts wait on a stopped sound server", async () => {
    const server = soundServerPid();
    // The socket is open before the sound server stops, so only the round trips are measured.
    const { id, channel } = await browser.executeAsync(
      (url, done) => window.__net.connect(url).then(done),
      session.server.ws("?mode=echo"),
    );
    process.kill(server, "SIGSTOP");
    let measured;
    try {
      measured = await browser.executeAsync(
        async (id, channel, done) => {
          const net = window.__net;
          const starts = [0, 1, 2, 3].map((i) =>
            net.ipc("recorder_start", { after: 0, channel: `__CHANNEL__:${3_000_000 + i}` }).then(
              () => "answered",
              () => "answered",
            ),
          );
          window.__stalledStarts = Promise.all(starts);
          let startsAnswered = 0;
          starts.forEach((p) => p.then(() => startsAnswered++));
          // The first start is on the lane and waits for the stopped server; the others queue.
          await new Promise((resolve) => setTimeout(resolve, 300));
          const waiting = 4 - startsAnswered;
          const permissions = [];
          for (let i = 0; i < 3; i++) {
            const t = performance.now();
            await net.ipc("permissions_status", {});
            permissions.push(performance.now() - t);
          }
          const echoes = [];
          for (let i = 0; i < 3; i++) {
            const before = net.messages(channel).length;
            const t = performance.now();
            await net.send(id, "text", new TextEncoder().encode(`ping ${i}`));
            await net.waitFor(channel, before + 1, 5000);
            echoes.push(performance.now() - t);
          }
          done({ permissions, echoes, waiting });
        },
        id,
        channel,
      );
    } finally {
      process.kill(server, "SIGCONT");
    }
    assert.equal(measured.waiting, 4, "the starts did not wait for the sound server");
    // A stall shows in the first call: it waits for a worker that a start holds.
    assert.ok(Math.max(...measured.permissions) < 100, `permissions_status: ${measured.permissions} ms`);
    assert.ok(Math.max(...measured.echoes) < 50, `WebSocket echo: ${measured.echoes} ms`);

    // Once the server runs again every start answers; the recorder is left stopped.
    await browser.executeAsync((done) => window.__stalledStarts.then(done));
    await browser.executeAsync((done) => window.__net.ipc("recorder_stop", {}).then(done, done));
  });
});
