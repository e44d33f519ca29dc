// Loopback HTTP + WebSocket server for the tests of the shell's network components.
// Prints "listening <port>" on stdout once ready. Plain Node: no packages needed.
//
// HTTP:  /echo (any method: answers the request body, x-method and x-seen-headers)
//        /redirect/<n>?to=<path> (n more hops, then `path`, /echo when not given), /redirect-ftp,
//        /status/<code>, /bytes/<n>,
//        /stall (accepts, never answers), /slow-body (one chunk, then silence),
//        /gather/<n> (answers each request once n of them wait at once), /__stats
// WS:    /ws?mode=echo|drop-after-first|no-pong|oversized|flood&size=<bytes> (flood: binary
//        messages of `size` bytes as fast as the socket takes them); /ws-silent (takes the
//        upgrade request, never answers it)
import http from "node:http";
import https from "node:https";
import crypto from "node:crypto";
import fs from "node:fs";

const args = Object.fromEntries(
  process.argv.slice(2).map((a) => a.replace(/^--/, "").split("=")).map(([k, v]) => [k, v ?? "1"]),
);
const stats = {
  requests: 0,
  stalled: 0,
  gathering: 0,
  wsOpened: 0,
  wsClosedByClient: 0,
  wsMessages: 0,
  wsPings: 0,
  floodBytes: 0,
};
const gathering = new Map(); // n -> responses waiting

function onRequest(req, res) {
  stats.requests++;
  const url = new URL(req.url, "http://x");
  const chunks = [];
  req.on("data", (c) => chunks.push(c));
  req.on("end", () => {
    const body = Buffer.concat(chunks);
    const path = url.pathname;
    let m;
    if (path === "/echo") {
      res.writeHead(200, {
        "content-type": "application/octet-stream",
        "x-method": req.method,
        "x-seen-headers": JSON.stringify(req.headers),
      });
      res.end(body);
    } else if ((m = path.match(/^\/redirect\/(\d+)$/))) {
      const n = Number(m[1]);
      res.writeHead(302, { location: n > 1 ? `/redirect/${n - 1}${url.search}` : (url.searchParams.get("to") ?? "/echo") });
      res.end();
    } else if (path === "/redirect-ftp") {
      res.writeHead(302, { location: "ftp://127.0.0.1/file" });
      res.end();
    } else if ((m = path.match(/^\/status\/(\d+)$/))) {
      res.writeHead(Number(m[1]), { "x-status": m[1] });
      res.end();
    } else if ((m = path.match(/^\/bytes\/(\d+)$/))) {
      const n = Number(m[1]);
      const data = Buffer.alloc(n);
      for (let i = 0; i < n; i++) data[i] = (i * 7 + 3) & 0xff;
      res.writeHead(200, { "content-type": "application/octet-stream" });
      res.end(data);
    } else if (path === "/stall") {
      stats.stalled++; // never answers
    } else if ((m = path.match(/^\/gather\/(\d+)$/))) {
      const n = Number(m[1]);
      const waiting = gathering.get(n) ?? [];
      waiting.push(res);
      gathering.set(n, waiting);
      stats.gathering++;
      if (waiting.length >= n) {
        gathering.delete(n);
        stats.gathering -= waiting.length;
        for (const r of waiting) {
          r.writeHead(200, { "content-type": "text/plain" });
          r.end("gathered");
        }
      }
    } else if (path === "/slow-body") {
      res.writeHead(200, { "content-type": "text/plain" });
      res.write("first chunk");
    } else if (path === "/__stats") {
      res.writeHead(200, { "content-type": "application/json" });
      res.end(JSON.stringify(stats));
    } else {
      res.writeHead(404);
      res.end();
    }
  });
}

function frame(opcode, payload) {
  const len = payload.length;
  const head = len < 126 ? Buffer.from([0x80 | opcode, len])
    : len < 65536 ? Buffer.from([0x80 | opcode, 126, len >> 8, len & 0xff])
    : (() => { const b = Buffer.alloc(10); b[0] = 0x80 | opcode; b[1] = 127; b.writeBigUInt64BE(BigInt(len), 2); return b; })();
  return Buffer.concat([head, payload]);
}

function flood(socket, size) {
  const message = frame(2, Buffer.alloc(size, 7));
  const more = () => {
    while (socket.writable) {
      stats.floodBytes += message.length;
      if (!socket.write(message)) return socket.once("drain", more);
    }
  };
  more();
}

function onUpgrade(req, socket) {
  const url = new URL(req.url, "http://x");
  if (url.pathname === "/ws-silent") return socket.on("error", () => {});
  if (url.pathname !== "/ws") return socket.destroy();
  const mode = url.searchParams.get("mode") ?? "echo";
  const accept = crypto.createHash("sha1")
    .update(req.headers["sec-websocket-key"] + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11").digest("base64");
  socket.write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" +
    `Sec-WebSocket-Accept: ${accept}\r\n\r\n`);
  socket.setNoDelay(true);
  stats.wsOpened++;
  if (mode === "oversized") socket.write(frame(2, Buffer.alloc(Number(url.searchParams.get("size") ?? 1 << 20), 1)));
  if (mode === "flood") flood(socket, Number(url.searchParams.get("size") ?? 65536));
  let buffer = Buffer.alloc(0);
  let fragments = [];
  let fragmentOpcode = 0;
  let seen = 0;
  socket.on("data", (data) => {
    buffer = Buffer.concat([buffer, data]);
    for (;;) {
      if (buffer.length < 2) return;
      const fin = buffer[0] & 0x80, opcode = buffer[0] & 0x0f;
      let len = buffer[1] & 0x7f, off = 2;
      if (len === 126) { if (buffer.length < 4) return; len = buffer.readUInt16BE(2); off = 4; }
      else if (len === 127) { if (buffer.length < 10) return; len = Number(buffer.readBigUInt64BE(2)); off = 10; }
      const masked = buffer[1] & 0x80;
      const total = off + (masked ? 4 : 0) + len;
      if (buffer.length < total) return;
      const mask = masked ? buffer.subarray(off, off + 4) : null;
      const payload = Buffer.from(buffer.subarray(off + (masked ? 4 : 0), total));
      if (mask) for (let i = 0; i < payload.length; i++) payload[i] ^= mask[i & 3];
      buffer = buffer.subarray(total);
      if (opcode === 8) {
        stats.wsClosedByClient++;
        socket.end(frame(8, payload.subarray(0, 2)));
        return;
      }
      if (opcode === 9) {
        stats.wsPings++;
        if (mode !== "no-pong") socket.write(frame(10, payload));
        continue;
      }
      if (opcode === 10) continue;
      if (opcode !== 0) fragmentOpcode = opcode;
      fragments.push(payload);
      if (!fin) continue;
      const message = Buffer.concat(fragments);
      fragments = [];
      stats.wsMessages++;
      seen++;
      if (mode === "drop-after-first" && seen === 1) return socket.destroy();
      socket.write(frame(fragmentOpcode, message));
    }
  });
  socket.on("error", () => {});
}

const server = args.tls
  ? https.createServer({ key: fs.readFileSync(args.key), cert: fs.readFileSync(args.cert) }, onRequest)
  : http.createServer(onRequest);
server.on("upgrade", onUpgrade);
server.listen(Number(args.port ?? 0), "127.0.0.1", () => {
  process.stdout.write(`listening ${server.address().port}\n`);
});
process.stdin.on("end", () => process.exit(0));
process.stdin.resume();
