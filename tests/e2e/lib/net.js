// The loopback network server and a page-side probe of the shell's network components.
import { spawn } from "node:child_process";
import { once } from "node:events";
import { readFileSync, readlinkSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { binary, processesIn, startProgram, switchToLabel, waitForPage } from "./program.js";

const serverScript = fileURLToPath(new URL("../../servers/net-server.mjs", import.meta.url));

export async function startNetServer(args = []) {
  const child = spawn("node", [serverScript, ...args], { stdio: ["pipe", "pipe", "inherit"] });
  const [line] = await once(child.stdout, "data");
  const port = Number(String(line).match(/listening (\d+)/)[1]);
  return {
    port,
    http: (path) => `http://127.0.0.1:${port}${path}`,
    ws: (query) => `ws://127.0.0.1:${port}/ws${query}`,
    stats: async () => (await fetch(`http://127.0.0.1:${port}/__stats`)).json(),
    stop: () => child.stdin.end(),
  };
}

// Installs window.__net in the page: the raw wire of the two components, as the front end uses it.
export async function installNetProbe(browser) {
  await browser.execute(() => {
    if (window.__net) return;
    const text = new TextDecoder();
    const inboxes = new Map();
    const waiters = [];
    let nextChannel = 1_000_000;
    const original = window.__quilloDispatch;
    window.__quilloDispatch = (message) => {
      const inbox = message.kind === "channel" && inboxes.get(message.id);
      if (!inbox) return original?.(message);
      inbox.pending.set(message.index, message.bytes);
      while (inbox.pending.has(inbox.next)) {
        const bytes = inbox.pending.get(inbox.next);
        inbox.pending.delete(inbox.next++);
        const payload = bytes.subarray(1);
        const kinds = ["text", "binary", "ping", "pong", "close", "dropped"];
        const kind = kinds[bytes[0]];
        inbox.messages.push(
          kind === "text" || kind === "dropped"
            ? { kind, text: text.decode(payload) }
            : kind === "close"
              ? { kind, code: payload[0] | (payload[1] << 8) }
              : { kind, size: payload.length, sum: payload.reduce((a, b) => (a + b) % 65521, 0) },
        );
      }
      for (const w of waiters.splice(0)) w();
    };
    const ipc = (command, args, raw, headers = {}) =>
      window.__quilloIpc.invoke(command, raw ?? JSON.stringify(args), headers).catch((value) => {
        throw new Error(typeof value === "string" ? value : JSON.stringify(value));
      });
    window.__net = {
      ipc,
      async connect(url, config = {}) {
        const channel = nextChannel++;
        const inbox = { next: 0, pending: new Map(), messages: [] };
        inboxes.set(channel, inbox);
        const id = await ipc("plugin:websocket|connect", { url, onMessage: `__CHANNEL__:${channel}`, config });
        return { id, channel };
      },
      // As the front end sends: on the page's direct link to the network when it has one.
      send(id, kind, bytes, code) {
        if (window.__quilloIpc.websocketSend(id, kind, bytes, code ?? 1000)) return Promise.resolve();
        return window.__net.sendByCommand(id, kind, bytes, code);
      },
      // The command, which answers once the message is queued, or why it could not be.
      sendByCommand(id, kind, bytes, code) {
        const headers = { "x-ws-id": String(id), "x-ws-kind": kind };
        if (code) headers["x-ws-close-code"] = String(code);
        return ipc("plugin:websocket|send", null, bytes, headers);
      },
      messages: (channel) => inboxes.get(channel).messages,
      async waitFor(channel, count, timeoutMs = 10000) {
        const deadline = Date.now() + timeoutMs;
        while (inboxes.get(channel).messages.length < count && Date.now() < deadline) {
          await new Promise((resolve) => {
            waiters.push(resolve);
            setTimeout(resolve, 50);
          });
        }
        return inboxes.get(channel).messages;
      },
      async fetch(url, { method = "GET", body = null, headers = [] } = {}) {
        const b64 = body ? btoa(String.fromCharCode(...body)) : null;
        const rid = await ipc("plugin:http|fetch", { clientConfig: { method, url, headers, data: b64 } });
        const head = await ipc("plugin:http|fetch_send", { rid });
        const chunks = [];
        for (;;) {
          const chunk = await ipc("plugin:http|fetch_read_body", { rid });
          if (!(chunk instanceof Uint8Array)) break;
          chunks.push(...chunk);
        }
        return { status: head.status, url: head.url, headers: head.headers, body: chunks };
      },
    };
  });
}


/**
 * What the processes living in `home` hold: the program's threads and resident memory, and the
 * resident memory of its web processes together (bytes).
 */
export function processUse(home) {
  const use = { threads: 0, programRss: 0, webRss: 0 };
  for (const pid of processesIn(home)) {
    try {
      const status = readFileSync(`/proc/${pid}/status`, "latin1");
      const field = (name) => Number(status.match(new RegExp(`^${name}:\\s+(\\d+)`, "m"))?.[1] ?? 0);
      if (readlinkSync(`/proc/${pid}/exe`) === binary) {
        use.threads = field("Threads");
        use.programRss = field("VmRSS") * 1024;
      } else {
        use.webRss += field("VmRSS") * 1024;
      }
    } catch {
      // ended meanwhile
    }
  }
  return use;
}

/**
 * The loopback server and a program whose main page carries the probe. Answers
 * { server, program, browser, stop() }.
 */
export async function startNetworkSession() {
  const server = await startNetServer();
  let program;
  try {
    program = await startProgram();
    await switchToLabel(program.browser, "main");
    await waitForPage(program.browser);
    await installNetProbe(program.browser);
  } catch (error) {
    await program?.stop();
    server.stop();
    throw error;
  }
  return {
    server,
    program,
    browser: program.browser,
    async stop() {
      await program.stop();
      server.stop();
    },
  };
}
