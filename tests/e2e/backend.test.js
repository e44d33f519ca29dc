// The local backend against real clients: a Node WebSocket client speaking the session protocol and
// curl for the HTTP endpoints and the sign-in exchange. Needs no display.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { promisify } from "node:util";
import {
  cpuSeconds, dictateInRealTime, historyRoundTrip, idleConnections, lowerDescriptorLimit,
  messages, openSession, residentMb, startBackend, timed,
} from "./lib/backend.js";

const run = promisify(execFile);
// RFC 7636, appendix B.
const verifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
const challenge = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM";

let backend;
let scratch;
before(async () => {
  backend = await startBackend();
  scratch = mkdtempSync(join(tmpdir(), "quillo-backend-e2e-"));
});
after(async () => {
  await backend?.stop();
  rmSync(scratch, { recursive: true, force: true });
});

/** espeak-ng speech as 16-bit samples at 16,000 per second. */
async function speech(text, name) {
  const wav = join(scratch, `${name}.wav`), raw = join(scratch, `${name}.raw`);
  await run("espeak-ng", ["-v", "en-us+m3", "-w", wav, text]);
  await run("sox", [wav, "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer", "-t", "raw", raw]);
  const bytes = readFileSync(raw);
  return new Int16Array(bytes.buffer, bytes.byteOffset, bytes.length / 2);
}

/** curl with an argument vector; answers { status, headers, body (Buffer) }. */
async function curl(args) {
  const { stdout } = await run("curl", ["-s", "-D", "-", ...args], { encoding: "buffer", maxBuffer: 1 << 26 });
  const split = stdout.indexOf("\r\n\r\n");
  const head = stdout.subarray(0, split).toString();
  const headers = Object.fromEntries(
    head.split("\r\n").slice(1).map((line) => [line.slice(0, line.indexOf(":")).toLowerCase(), line.slice(line.indexOf(":") + 1).trim()]),
  );
  return { status: Number(head.split(" ")[1]), headers, body: stdout.subarray(split + 4) };
}

const bearer = (token) => ["-H", `Authorization: Bearer ${token}`];
const isKind = (kind) => (event) => kind in event;

function samplesOfWav(body) {
  assert.equal(body.subarray(0, 4).toString(), "RIFF");
  const data = body.subarray(44);
  return new Int16Array(data.buffer.slice(data.byteOffset, data.byteOffset + data.length));
}

describe("session", () => {
  test("a hello without a token is refused; with one, status then library arrive at once", async () => {
    const refused = await openSession(backend, { token: null });
    assert.deepEqual(await refused.waitFor(isKind("closed")), { closed: { reason: "unauthorized" } });
    await refused.ended;

    const outdated = await openSession(backend, { version: -1 });
    assert.deepEqual(await outdated.waitFor(isKind("closed")), { closed: { reason: "outdated" } });

    const session = await openSession(backend);
    await session.waitFor(isKind("library"));
    assert.deepEqual(Object.keys(session.events[0]), ["status"]);
    // The coaching engine has its word tables: suggestions are ready.
    assert.deepEqual(session.events[0].status.status, { speech: { ready: {} }, suggestions: { ready: {} } });
    assert.deepEqual(Object.keys(session.events[1]), ["library"]);
    session.close();
  });

  test("espeak-ng speech in 800-sample frames becomes one final, an entry and a stored recording", async () => {
    const samples = await speech("hello world", "hello");
    const { access_token: token } = await backend.token();
    const session = await openSession(backend, { token });
    await session.waitFor(isKind("library"));
    const id = crypto.randomUUID();
    session.send(messages.start(id, "gedit"));
    for (let offset = 0; offset < samples.length; offset += 800) {
      session.sendAudio(id, offset, samples.subarray(offset, offset + 800));
    }
    const finishedAt = Date.now();
    session.send(messages.finish(id, samples.length));
    const { final } = await session.waitFor(isKind("final"));
    assert.equal(final.session, id);
    assert.match(final.text, /hello|world/i, `heard "${final.text}"`);
    const { entry } = await session.waitFor(isKind("entry"));
    assert.equal(entry.entry.id, id);
    assert.equal(entry.entry.app, "gedit");
    assert.equal(entry.recorded, true);
    assert.ok(Date.now() - finishedAt < 5000);

    const recording = await curl([...bearer(token), `${backend.url}/v1/recordings/${id.toUpperCase()}`]);
    assert.equal(recording.status, 200);
    assert.equal(recording.headers["content-type"], "audio/wav");
    assert.deepEqual(samplesOfWav(recording.body), samples);
    assert.equal((await curl([`${backend.url}/v1/recordings/${id}`])).status, 401);
    assert.equal((await curl([...bearer(token), `${backend.url}/v1/recordings/${crypto.randomUUID()}`])).status, 404);
    session.close();
  });

  test("a replay after a drop resends from offset 0 in 16,000-sample chunks: same audio, one final", async () => {
    const samples = await speech("please send the report today", "report");
    const { access_token: token } = await backend.token();
    const id = crypto.randomUUID();
    await backend.fixFinalText("replayed dictation");
    await backend.dropAfterFrames(10);
    const first = await openSession(backend, { token });
    await first.waitFor(isKind("library"));
    first.send(messages.start(id));
    for (let offset = 0; offset < samples.length && first.ws.readyState === 1; offset += 800) {
      first.sendAudio(id, offset, samples.subarray(offset, offset + 800));
    }
    const dropped = await first.ended;
    assert.equal(dropped.code, 1006);  // cut, no close handshake
    await backend.dropAfterFrames(null);
    const since = (await backend.log()).at(-1).seq;

    const second = await openSession(backend, { token });
    await second.waitFor(isKind("library"));
    second.send(messages.start(id));
    for (let offset = 0; offset < samples.length; offset += 16000) {
      second.sendAudio(id, offset, samples.subarray(offset, offset + 16000));
    }
    second.send(messages.finish(id, samples.length));
    const { final } = await second.waitFor(isKind("final"));
    assert.equal(final.text, "Replayed dictation");
    await second.waitFor(isKind("entry"));
    const replayed = (await backend.log(since)).filter((e) => e.kind === "audio");
    assert.deepEqual(replayed.map((e) => e.offset), [...Array(Math.ceil(samples.length / 16000)).keys()].map((i) => i * 16000));
    assert.ok(replayed.every((e) => e.session === id && e.samples <= 16000));
    assert.equal([...first.events, ...second.events].filter(isKind("final")).length, 1);
    const recording = await curl([...bearer(token), `${backend.url}/v1/recordings/${id}`]);
    assert.deepEqual(samplesOfWav(recording.body), samples);
    await backend.fixFinalText(null);
    second.close();
  });

  test("a command resent with the same id changes nothing", async () => {
    const session = await openSession(backend);
    await session.waitFor(isKind("library"));
    const command = messages.command(crypto.randomUUID(), { addTerm: { term: { id: crypto.randomUUID(), text: "Leith" } } });
    session.send(command);
    session.send(command);
    await session.waitFor(() => session.events.filter(isKind("library")).length === 3);
    const terms = session.events.filter(isKind("library")).at(-1).library.library.terms;
    assert.equal(terms.filter((t) => t.text === "Leith").length, 1);
    await backend.waitForLog((e) => e.kind === "duplicate" && e.id === command.command.id);
    session.close();
  });

  test("history pages pass entries that share a second", async () => {
    const second = "2025-03-01T12:00:00";
    await backend.seedHistory([
      { date: "2025-03-01T11:59:58Z", text: "alpha paging" },
      { date: `${second}.100Z`, text: "bravo paging" },
      { date: `${second}.400Z`, text: "charlie paging" },
      { date: `${second}.700Z`, text: "delta paging" },
      { date: "2025-03-01T12:00:03Z", text: "echo paging" },
    ]);
    const session = await openSession(backend);
    await session.waitFor(isKind("library"));
    const seen = new Set();
    let query = messages.history({ latest: {} }, { search: "paging", limit: 2 });
    for (let pages = 0; pages < 6; pages++) {
      const count = session.events.filter(isKind("page")).length;
      session.send(query);
      const { page } = await session.waitFor(() => session.events.filter(isKind("page")).length > count).then(
        () => session.events.filter(isKind("page")).at(-1),
      );
      page.entries.forEach((e) => seen.add(e.text));
      if (!page.older) break;
      // The client sends the date of its oldest entry, in whole seconds.
      const oldest = page.entries.at(-1).date.replace(/\.\d+Z$/, "Z");
      query = messages.history({ older: { than: oldest } }, { search: "paging", limit: 2 });
    }
    assert.deepEqual([...seen].sort(), ["alpha paging", "bravo paging", "charlie paging", "delta paging", "echo paging"]);
    session.close();
  });

  test("bad input gets an error in the log, never a crash, and the session goes on", async () => {
    const session = await openSession(backend);
    await session.waitFor(isKind("library"));
    session.ws.send("{not json");
    session.ws.send(JSON.stringify({ dance: {} }));
    session.ws.send(Buffer.from([1, 2, 3]));
    session.sendAudio(crypto.randomUUID(), 0, new Int16Array(10));
    const id = crypto.randomUUID();
    session.send(messages.start(id));
    session.sendAudio(id, 57_600_000, new Int16Array(10));
    session.send(messages.history({ latest: {} }));
    await session.waitFor(isKind("page"));
    const errors = (await backend.log()).filter((e) => e.kind === "error").map((e) => e.error);
    for (const expected of [/not JSON/, /unknown kind dance/, /audio frame of 3 bytes/, /unknown dictation/, /past the limit/]) {
      assert.ok(errors.some((e) => expected.test(e)), `${expected} among ${errors.join(" | ")}`);
    }
    // A message over 64 MiB ends that connection (a close frame the client may not read before the
    // reset of its unread upload); the backend serves on.
    session.ws.send(Buffer.alloc(64 * 1024 * 1024 + 1));
    assert.ok([1006, 1009].includes((await session.ended).code));
    await backend.waitForLog((e) => e.kind === "close" && /exceeded|too big/i.test(e.why));
    assert.equal((await curl([`${backend.url}/health`])).status, 200);
  });
});

describe("sign-in", () => {
  const authorize = () =>
    curl([`${backend.url}/auth/v1/authorize?provider=google&redirect_to=quillo%3A%2F%2Fauth-callback` +
      `&code_challenge=${challenge}&code_challenge_method=s256`]);
  const token = (grant, body, key = backend.clientKey) =>
    curl(["-X", "POST", "-H", `apikey: ${key}`, "-H", "Content-Type: application/json", "-d", JSON.stringify(body),
      `${backend.url}/auth/v1/token?grant_type=${grant}`]);
  const json = (answer) => JSON.parse(answer.body.toString());

  test("authorize → code → PKCE token → refresh rotates, and the old refresh token is refused", async () => {
    const redirect = await authorize();
    assert.equal(redirect.status, 302);
    const location = new URL(redirect.headers.location);
    assert.equal(`${location.protocol}//${location.host}`, "quillo://auth-callback");
    const code = location.searchParams.get("code");

    assert.equal((await token("pkce", { auth_code: code, code_verifier: verifier }, "wrong-key")).status, 401);
    const wrong = await token("pkce", { auth_code: (await authorize()).headers.location.split("code=")[1], code_verifier: "x".repeat(43) });
    assert.equal(wrong.status, 400);

    const signedIn = await token("pkce", { auth_code: code, code_verifier: verifier });
    assert.equal(signedIn.status, 200);
    const first = json(signedIn);
    assert.equal(first.expires_in, 3600);
    assert.equal(typeof first.user.email, "string");
    assert.equal((await curl([...bearer(first.access_token), `${backend.url}/v1/recordings/${crypto.randomUUID()}`])).status, 404);

    const rotated = await token("refresh_token", { refresh_token: first.refresh_token });
    assert.equal(rotated.status, 200);
    assert.notEqual(json(rotated).refresh_token, first.refresh_token);
    assert.equal((await token("refresh_token", { refresh_token: first.refresh_token })).status, 400);

    await backend.refreshAnswers(503);
    assert.equal((await token("refresh_token", { refresh_token: json(rotated).refresh_token })).status, 503);
    assert.equal((await token("refresh_token", { refresh_token: json(rotated).refresh_token })).status, 200);
  });

  test("speech comes as WAV; deleting the account answers 204 and ends its sessions", async () => {
    const { access_token: token } = await backend.token();
    const spoken = await curl([...bearer(token), "-G", "--data-urlencode", "text=--help me & you", `${backend.url}/v1/speech`]);
    assert.equal(spoken.status, 200);
    assert.equal(spoken.body.subarray(0, 4).toString(), "RIFF");
    assert.ok(spoken.body.length > 10000);
    assert.equal((await curl([...bearer(token), `${backend.url}/v1/speech`])).status, 400);

    const session = await openSession(backend, { token });
    await session.waitFor(isKind("library"));
    assert.equal((await curl([...bearer(token), "-X", "DELETE", `${backend.url}/v1/account`])).status, 204);
    assert.deepEqual(await session.waitFor(isKind("closed")), { closed: { reason: "deleted" } });
    const after = await openSession(backend, { token });
    assert.deepEqual(await after.waitFor(isKind("closed")), { closed: { reason: "unauthorized" } });
  });
});

// One client pushing the backend past what it can hold: it must stay within bounds and keep serving
// everyone else. The bounds on time here are loose on purpose (a loaded two-core machine); the tight
// figures are measured by bench/backend/abuse.bench.js.
describe("under load and bad input", () => {
  let load;
  before(async () => {
    load = await startBackend({ recognizer: "silent" });
  });
  after(() => load?.stop());

  const health = () => load.health();

  test("fifty dictations, each one frame at the last offset: memory follows the samples and the excess is refused", async () => {
    const session = await openSession(load);
    await session.waitFor(isKind("library"));
    const before = residentMb(load.pid);
    let polling = true;
    const healthTimes = [];
    const polled = (async () => {
      while (polling) healthTimes.push(await timed(health));
    })();
    const ids = Array.from({ length: 50 }, () => crypto.randomUUID());
    for (const id of ids) {
      session.send(messages.start(id));
      session.sendAudio(id, 57_599_998, new Int16Array([300, -300]));
    }
    await historyRoundTrip(session);
    polling = false;
    await polled;
    assert.ok(residentMb(load.pid) - before < 50, `grew ${residentMb(load.pid) - before} MB`);
    assert.ok(Math.max(...healthTimes) < 250, `/health took ${Math.max(...healthTimes)} ms`);

    // Eight may be open at once; past them the overlay is told why, and the finish gets an empty final.
    const notices = session.events.filter(isKind("session")).map((e) => e.session.state);
    assert.deepEqual(notices.map((n) => n.session), ids.slice(8));
    assert.match(notices[0].heard, /^Too many dictations still open/);
    session.send(messages.finish(ids[8], 2));
    assert.deepEqual((await session.waitFor(isKind("final"))).final, { session: ids[8], text: "" });

    // Cancelled, they make room again.
    for (const id of ids) session.send(messages.cancel(id));
    await load.fixFinalText("room again");
    const next = crypto.randomUUID();
    session.send(messages.start(next));
    session.sendAudio(next, 0, new Int16Array(1600));
    session.send(messages.finish(next, 1600));
    await session.waitFor((e) => isKind("final")(e) && e.final.session === next && e.final.text === "Room again");
    assert.ok(residentMb(load.pid) - before < 50);
    await load.fixFinalText(null);
    session.close();
  });

  test("a client that reads nothing is cut off; the others' round trips go on", async () => {
    const text = "words of a long dictation ".repeat(40);
    await load.seedHistory(Array.from({ length: 1000 }, (_, i) => ({ text: `${i} ${text}`, ago: 60 * i })));
    const reader = await openSession(load);
    const other = await openSession(load);
    await reader.waitFor(isKind("library"));
    await other.waitFor(isKind("library"));
    const before = residentMb(load.pid);
    // The client stops taking data off its socket (ws has no public switch for that).
    reader.ws._socket.pause();
    for (let i = 0; i < 300; i++) reader.send(messages.history({ latest: {} }, { limit: 1000 }));
    const trips = [];
    for (let i = 0; i < 20; i++) trips.push(await timed(() => historyRoundTrip(other)));
    const cut = await load.waitForLog((e) => e.kind === "close" && /cut off/.test(e.why));
    assert.match(cut.why, /reads nothing/);
    assert.ok(residentMb(load.pid) - before < 50, `grew ${residentMb(load.pid) - before} MB`);
    assert.ok(Math.max(...trips) < 500, `round trips ${trips.map(Math.round).join(", ")} ms`);
    reader.ws.terminate();
    other.close();
  });

  test("out of descriptors, 300 idle connections leave the backend idle and /health answering", async () => {
    const restoreLimit = await lowerDescriptorLimit(load.pid, 256);
    let closeAll = () => {};
    try {
      closeAll = await idleConnections(load, 300);
      // Accepted in order: once this is answered, the acceptor has been through all 300.
      assert.equal(await health(), 200);
      const cpu = cpuSeconds(load.pid);
      await sleep(1000);
      assert.ok(cpuSeconds(load.pid) - cpu < 0.2, `${cpuSeconds(load.pid) - cpu} s of processor in 1 s`);
      for (let i = 0; i < 5; i++) {
        const ms = await timed(async () => assert.equal(await health(), 200));
        assert.ok(ms < 1000, `/health took ${ms} ms`);
      }
    } finally {
      closeAll();
      await restoreLimit();
    }
  });
});

test("250 speech requests at once do not hold back another client's final", async () => {
  const samples = await speech("please send the quarterly report to the marketing team before friday", "load");
  const { access_token: token } = await backend.token();
  const session = await openSession(backend, { token });
  await session.waitFor(isKind("library"));
  const quiet = await dictateInRealTime(session, samples);
  const answers = Array.from({ length: 250 }, (_, i) =>
    fetch(`${backend.url}/v1/speech?text=${encodeURIComponent(`word number ${i}`)}`, {
      headers: { authorization: `Bearer ${token}` },
    }).then(async (r) => ({ status: r.status, retry: r.headers.get("retry-after"), bytes: (await r.arrayBuffer()).byteLength })),
  );
  await sleep(100);
  const loaded = await dictateInRealTime(session, samples);
  const statuses = await Promise.all(answers);
  assert.ok(loaded < quiet + 1000, `final ${Math.round(loaded)} ms after finish, ${Math.round(quiet)} ms without the speech`);
  // A few are spoken; the rest are told at once to come back.
  const spoken = statuses.filter((a) => a.status === 200), busy = statuses.filter((a) => a.status === 503);
  assert.equal(spoken.length + busy.length, 250);
  assert.ok(spoken.length >= 2 && spoken.every((a) => a.bytes > 1000));
  assert.ok(busy.length > 0 && busy.every((a) => a.retry === "1"));
  session.close();
});

test("a backend killed by a signal starts again", async () => {
  process.kill(backend.pid, "SIGKILL");
  await backend.restart();
  assert.equal((await curl([`${backend.url}/health`])).status, 200);
});

test("after a restart the history, recordings and library are still there", async () => {
  const { access_token: token } = await backend.token();
  const session = await openSession(backend, { token });
  await session.waitFor(isKind("library"));
  const id = crypto.randomUUID();
  await backend.fixFinalText("kept across restarts");
  session.send(messages.command(crypto.randomUUID(), { addSnippet: { snippet: { id: crypto.randomUUID(), trigger: "sig", text: "Dev" } } }));
  session.send(messages.start(id));
  session.sendAudio(id, 0, new Int16Array(16000).fill(300));
  session.send(messages.finish(id, 16000));
  await session.waitFor(isKind("entry"));
  session.close();

  await backend.restart();
  const again = await openSession(backend, { token });
  const { library } = await again.waitFor(isKind("library"));
  assert.equal(library.library.snippets.length, 1);
  assert.ok(library.library.stats.dictations >= 1);
  again.send(messages.history({ latest: {} }, { search: "kept across" }));
  const { page } = await again.waitFor(isKind("page"));
  assert.deepEqual(page.entries.map((e) => e.id), [id]);
  assert.deepEqual(page.recordings, [id]);
  const recording = await curl([...bearer(token), `${backend.url}/v1/recordings/${id}`]);
  assert.deepEqual(samplesOfWav(recording.body), new Int16Array(16000).fill(300));
  again.close();
});

test("while the recogniser loads at start the speech status is loading with its progress, then ready", async () => {
  const starting = await startBackend({ waitForSpeech: false });
  try {
    // The session is up within milliseconds of the port; the model takes a second or more to load.
    const session = await openSession(starting);
    await session.waitFor((e) => "status" in e && "ready" in e.status.status.speech, 60000);
    const speech = session.events.filter(isKind("status")).map((e) => e.status.status.speech);
    assert.ok("loading" in speech[0], JSON.stringify(speech));
    const progress = speech.filter((s) => "loading" in s).map((s) => s.loading.progress);
    assert.deepEqual(progress, [...progress].sort((a, b) => a - b), "the progress only grows");
    assert.ok(progress.every((p) => p >= 0 && p < 1), JSON.stringify(progress));
    assert.ok("ready" in speech.at(-1));
    session.close();
  } finally {
    await starting.stop();
  }
});
