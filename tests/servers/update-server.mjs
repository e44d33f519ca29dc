#!/usr/bin/env node
// Loopback update feed for the tests: serves a release document and a package signed on the fly
// with the test key (minisign format, prehashed "ED" or legacy "Ed"), and records every request.
//
//   node tests/servers/update-server.mjs [--port 0] [--version 82.1.0] [--feed MODE]
//        [--signature MODE] [--signed-version V] [--platform-key linux-x86_64]
//        [--package FILE] [--package-status 200] [--package-redirect no|yes] [--key FILE]
//        [--extra-platform KEY] [--gate open|closed] [--package-length MODE] [--package-stall no|yes]
//
// --feed:      release (platforms form) | single | 204 | 404 | 500 | not-json | stall |
//              redirect-loop | redirect-ftp | oversized | deep (a release whose "extra" member
//              nests 300,000 arrays deep, 600 KB in all)
// --package-redirect yes: the feed names /go/pkg, which answers 302 to /pkg.
// --package-stall yes: the package's head and half its body are sent, then nothing more.
// --signature: prehashed | legacy | corrupt | other-key | comment-edited | no-version
// --extra-platform: a second platforms entry under KEY, whose package is served at /pkg/KEY.
// --package-length: the package answer's Content-Length: exact (default) | missing | text |
//              negative | short | long; all but exact end the body by closing the connection.
// --gate closed: feed requests are recorded but held unanswered until GET /__open.
// Prints {"port":N} on its first line; GET /__stats answers {"requests":[{path,accept,userAgent}]}.
// GET /__set?feed=…&version=…&signature=… changes those options for later requests.
// Ends when its standard input closes, so a test that dies takes it along.
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const options = {
  port: '0',
  version: '82.1.0',
  feed: 'release',
  signature: 'prehashed',
  'signed-version': null,
  'platform-key': 'linux-x86_64',
  package: null,
  'package-status': '200',
  'package-redirect': 'no',
  key: path.join(here, '..', 'keys', 'update-test.secret.json'),
  'extra-platform': null,
  gate: 'open',
  'package-length': 'exact',
  'package-stall': 'no',
};
const argv = process.argv.slice(2);
for (let i = 0; i < argv.length; i += 2) {
  const name = argv[i].replace(/^--/, '');
  if (!(name in options) || i + 1 >= argv.length) {
    console.error(`update-server: unknown or incomplete option ${argv[i]}`);
    process.exit(2);
  }
  options[name] = argv[i + 1];
}

const packageBytes = options.package
  ? fs.readFileSync(options.package)
  : Buffer.concat([Buffer.from([0x7f, 0x45, 0x4c, 0x46]), Buffer.from(' loopback package\n')]);

function keyFromSeed(seed, publicKey) {
  return crypto.createPrivateKey({
    key: { kty: 'OKP', crv: 'Ed25519', d: seed.toString('base64url'), x: publicKey.toString('base64url') },
    format: 'jwk',
  });
}

function testKey() {
  const secret = JSON.parse(fs.readFileSync(options.key, 'utf8'));
  return {
    keyId: Buffer.from(secret.keyIdHex, 'hex'),
    privateKey: keyFromSeed(Buffer.from(secret.seedHex, 'hex'), Buffer.from(secret.publicKeyHex, 'hex')),
  };
}

function otherKey() {
  const { privateKey } = crypto.generateKeyPairSync('ed25519');
  return { keyId: crypto.randomBytes(8), privateKey };
}

// The base64 text of a minisign signature file over `data`.
function minisignSignature(data) {
  const mode = options.signature;
  const key = mode === 'other-key' ? otherKey() : testKey();
  const legacy = mode === 'legacy';
  const signed = legacy ? data : crypto.createHash('blake2b512').update(data).digest();
  const signature = crypto.sign(null, signed, key.privateKey);
  if (mode === 'corrupt') signature[0] ^= 0x01;
  const version = options['signed-version'] ?? options.version;
  let comment = mode === 'no-version'
    ? 'timestamp:1700000000\tfile:package\thashed'
    : `timestamp:1700000000\tversion:${version}`;
  const global = crypto.sign(null, Buffer.concat([signature, Buffer.from(comment)]), key.privateKey);
  if (mode === 'comment-edited') comment = comment.replace('timestamp:1700000000', 'timestamp:1800000000');
  const algorithm = Buffer.from(legacy ? 'Ed' : 'ED');
  const file =
    'untrusted comment: signature from minisign secret key\n' +
    Buffer.concat([algorithm, key.keyId, signature]).toString('base64') + '\n' +
    `trusted comment: ${comment}\n` +
    global.toString('base64') + '\n';
  return Buffer.from(file).toString('base64');
}

const requests = [];
let signature = minisignSignature(packageBytes);
let held = [];

const server = http.createServer((req, res) => {
  const url = new URL(req.url, 'http://127.0.0.1');
  if (url.pathname === '/__stats') {
    res.writeHead(200, { 'content-type': 'application/json' });
    res.end(JSON.stringify({ requests }));
    return;
  }
  if (url.pathname === '/__open') {
    options.gate = 'open';
    for (const answer of held.splice(0)) answer();
    res.writeHead(204);
    res.end();
    return;
  }
  if (url.pathname === '/__set') {
    for (const name of ['feed', 'version', 'signature']) {
      if (url.searchParams.has(name)) options[name] = url.searchParams.get(name);
    }
    signature = minisignSignature(packageBytes);
    res.writeHead(204);
    res.end();
    return;
  }
  requests.push({ path: url.pathname, accept: req.headers.accept ?? null, userAgent: req.headers['user-agent'] ?? null });
  const base = `http://127.0.0.1:${server.address().port}`;
  const packageUrl = options['package-redirect'] === 'yes' ? `${base}/go/pkg` : `${base}/pkg`;

  if (url.pathname.startsWith('/loop/')) {
    const n = Number(url.pathname.slice('/loop/'.length)) + 1;
    res.writeHead(302, { location: `${base}/loop/${n}` });
    res.end();
    return;
  }
  if (url.pathname === '/go/pkg') {
    res.writeHead(302, { location: `${base}/pkg` });
    res.end();
    return;
  }
  const extraPackage = options['extra-platform'] && `/pkg/${options['extra-platform']}`;
  if (url.pathname === '/pkg' || url.pathname === extraPackage) {
    const status = Number(options['package-status']);
    if (status !== 200) {
      res.writeHead(status);
      res.end();
      return;
    }
    if (options['package-stall'] === 'yes') {
      res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': packageBytes.length });
      res.write(packageBytes.subarray(0, packageBytes.length >> 1));
      return; // the rest never comes
    }
    const length = {
      exact: null,
      missing: '',
      text: 'Content-Length: lots\r\n',
      negative: 'Content-Length: -5\r\n',
      short: `Content-Length: ${packageBytes.length - 3}\r\n`,
      long: `Content-Length: ${packageBytes.length + 1000}\r\n`,
    }[options['package-length']];
    if (length === null) {
      res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': packageBytes.length });
      res.end(packageBytes);
      return;
    }
    // Written by hand: the server's own framing would not send a wrong length.
    req.socket.write(`HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n${length}Connection: close\r\n\r\n`);
    req.socket.end(packageBytes);
    return;
  }
  if (url.pathname.endsWith('latest.json')) {
    if (options.gate === 'closed') {
      held.push(() => answerFeed(res, base, packageUrl));
      return;
    }
    answerFeed(res, base, packageUrl);
    return;
  }
  res.writeHead(404);
  res.end();
});

function answerFeed(res, base, packageUrl) {
  switch (options.feed) {
    case 'stall':
      return; // accepted, never answered
    case '204':
    case '404':
    case '500':
      res.writeHead(Number(options.feed));
      res.end();
      return;
    case 'not-json':
      res.writeHead(200, { 'content-type': 'text/html' });
      res.end('<html>maintenance</html>');
      return;
    case 'redirect-loop':
      res.writeHead(302, { location: `${base}/loop/1` });
      res.end();
      return;
    case 'redirect-ftp':
      res.writeHead(302, { location: 'ftp://127.0.0.1/latest.json' });
      res.end();
      return;
    case 'oversized':
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end(JSON.stringify({ version: options.version, notes: 'x'.repeat(2 << 20) }));
      return;
    case 'deep': {
      const platforms = { [options['platform-key']]: { url: packageUrl, signature } };
      const release = JSON.stringify({ version: options.version, platforms });
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end(`${release.slice(0, -1)},"extra":${'['.repeat(300000)}${']'.repeat(300000)}}`);
      return;
    }
    case 'single':
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end(JSON.stringify({ version: options.version, url: packageUrl, signature }));
      return;
    default: {
      const platforms = { [options['platform-key']]: { url: packageUrl, signature } };
      const extra = options['extra-platform'];
      if (extra) platforms[extra] = { url: `${base}/pkg/${extra}`, signature };
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end(JSON.stringify({ version: options.version, notes: 'Fixes.', pub_date: '2024-05-01T12:00:00Z', platforms }));
      return;
    }
  }
}

server.listen(Number(options.port), '127.0.0.1', () => {
  process.stdout.write(JSON.stringify({ port: server.address().port }) + '\n');
});
process.stdin.on('end', () => process.exit(0));
process.stdin.on('close', () => process.exit(0));
process.stdin.resume();
