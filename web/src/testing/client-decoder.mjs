// @ts-check
// The backend's reading of what the desktop client sends on its session: text messages and audio frames.
//
// Written apart from the client's own schemas, and strict where the client promises more than the backend
// needs (lower-case ids, whole-second dates, exactly one kind key), so a test that feeds it the client's
// output checks the client's side of the protocol. Test-only: nothing in the product imports it.

const uuidPattern = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;
const secondsPattern = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z$/;

export class ProtocolError extends Error {}

/** @param {string} path @param {string} what @returns {never} */
function fail(path, what) {
  throw new ProtocolError(`${path || "message"}: ${what}`);
}

/** @param {unknown} value @returns {value is Record<string, unknown>} */
function isRecord(value) {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** @param {unknown} value @param {string} path */
function record(value, path) {
  if (!isRecord(value)) fail(path, "expected an object");
  return /** @type {Record<string, unknown>} */ (value);
}

/** @param {unknown} value @param {string} path */
function string(value, path) {
  if (typeof value !== "string") fail(path, "expected a string");
  return /** @type {string} */ (value);
}

/** @param {unknown} value @param {string} path */
function bool(value, path) {
  if (typeof value !== "boolean") fail(path, "expected a boolean");
  return /** @type {boolean} */ (value);
}

/** @param {unknown} value @param {string} path */
function integer(value, path) {
  if (!Number.isSafeInteger(value)) fail(path, "expected a safe integer");
  return /** @type {number} */ (value);
}

/** @param {unknown} value @param {string} path */
function id(value, path) {
  if (typeof value !== "string" || !uuidPattern.test(value)) fail(path, "expected a lower-case UUID");
  return /** @type {string} */ (value);
}

/** @param {unknown} value @param {string} path */
function seconds(value, path) {
  if (typeof value !== "string" || !secondsPattern.test(value) || Number.isNaN(Date.parse(value))) {
    fail(path, "expected a UTC date with whole seconds");
  }
  return /** @type {string} */ (value);
}

/**
 * @template T
 * @param {Record<string, unknown>} holder @param {string} key @param {string} path
 * @param {(value: unknown, path: string) => T} read
 * @returns {T | undefined}
 */
function optional(holder, key, path, read) {
  const value = holder[key];
  return value === undefined || value === null ? undefined : read(value, `${path}.${key}`);
}

/**
 * A one-key object naming a variant; returns [name, record].
 * @param {unknown} value @param {string} path @param {readonly string[]} names
 * @returns {[string, Record<string, unknown>]}
 */
function variant(value, path, names) {
  const holder = record(value, path);
  const keys = Object.keys(holder);
  if (keys.length !== 1) fail(path, `expected one variant key, got ${keys.length}`);
  const name = /** @type {string} */ (keys[0]);
  if (!names.includes(name)) fail(path, `unknown variant ${name}`);
  return [name, record(holder[name], `${path}.${name}`)];
}

/** @param {unknown} value @param {string} path */
function upgrade(value, path) {
  const u = record(value, path);
  return {
    id: id(u.id, `${path}.id`),
    plain: string(u.plain, `${path}.plain`),
    better: string(u.better, `${path}.better`),
    reviews: integer(u.reviews, `${path}.reviews`),
    dueAt: seconds(u.dueAt, `${path}.dueAt`),
    shownAt: optional(u, "shownAt", path, seconds),
  };
}

/** @param {unknown} value @param {string} path */
function spelling(value, path) {
  const s = record(value, path);
  return { id: id(s.id, `${path}.id`), word: string(s.word, `${path}.word`), heard: string(s.heard, `${path}.heard`) };
}

const sessionMessages = ["context", "finish", "cancel", "choose", "learnChip", "adopt", "learn", "hold", "showing"];

/** @param {unknown} value @param {string} path */
function sessionMessage(value, path) {
  const [name, m] = variant(value, path, sessionMessages);
  const at = `${path}.${name}`;
  switch (name) {
    case "context":
      return { name, text: string(m.text, `${at}.text`), site: optional(m, "site", at, string), chat: optional(m, "chat", at, string) };
    case "finish":
      return { name, samples: integer(m.samples, `${at}.samples`) };
    case "choose":
    case "learnChip":
      return { name, chip: id(m.chip, `${at}.chip`) };
    case "adopt":
    case "learn":
      return { name, callout: id(m.callout, `${at}.callout`) };
    case "hold":
      return { name, on: bool(m.on, `${at}.on`) };
    case "showing":
      return { name, due: integer(m.due, `${at}.due`) };
    default:
      return { name };
  }
}

const commands = [
  "settings", "dismissUpgrade", "restoreUpgrade", "dismissSpelling", "restoreSpelling", "addUpgrade",
  "removeUpgrade", "addSpelling", "addTerm", "deleteTerm", "addSnippet", "deleteSnippet", "addWord",
  "learnEdit", "deleteEntry", "clearHistory", "analyze", "markSeen", "retry",
];

/** @param {unknown} value @param {string} path */
function command(value, path) {
  const [name, c] = variant(value, path, commands);
  const at = `${path}.${name}`;
  switch (name) {
    case "settings":
      return { name, settings: record(c.settings, `${at}.settings`) };
    case "restoreUpgrade":
      return { name, upgrade: upgrade(c.upgrade, `${at}.upgrade`), at: integer(c.at, `${at}.at`) };
    case "restoreSpelling":
      return { name, spelling: spelling(c.spelling, `${at}.spelling`), at: integer(c.at, `${at}.at`) };
    case "addTerm": {
      const term = record(c.term, `${at}.term`);
      return { name, id: id(term.id, `${at}.term.id`), text: string(term.text, `${at}.term.text`) };
    }
    case "addSnippet": {
      const snippet = record(c.snippet, `${at}.snippet`);
      return {
        name,
        id: id(snippet.id, `${at}.snippet.id`),
        trigger: string(snippet.trigger, `${at}.snippet.trigger`),
        text: string(snippet.text, `${at}.snippet.text`),
      };
    }
    case "addWord":
      return { name, id: id(c.id, `${at}.id`), text: string(c.text, `${at}.text`) };
    case "learnEdit":
      return { name, id: id(c.id, `${at}.id`), word: string(c.word, `${at}.word`), heard: string(c.heard, `${at}.heard`) };
    case "clearHistory":
    case "analyze":
    case "markSeen":
    case "retry":
      return { name };
    default:
      return { name, id: id(c.id, `${at}.id`) };
  }
}

/** @param {unknown} value @param {string} path */
function historyQuery(value, path) {
  const q = record(value, path);
  const [page, p] = variant(q.page, `${path}.page`, ["latest", "jump", "older", "newer"]);
  const at = `${path}.page.${page}`;
  return {
    search: string(q.search, `${path}.search`),
    page,
    date: page === "jump" ? seconds(p.to, `${at}.to`) : page === "latest" ? undefined : seconds(p.than, `${at}.than`),
    limit: optional(q, "limit", path, integer),
  };
}

/**
 * Reads one text frame. The first frame of a connection is the hello; `first` says which one this is.
 * @param {string} text @param {{ first?: boolean }} [options]
 */
export function decodeClientText(text, options = {}) {
  let value;
  try {
    value = JSON.parse(text);
  } catch {
    fail("", "not JSON");
  }
  const message = record(value, "");
  if (options.first) {
    const allowed = ["version", "timeZone", "device", "launch", "platform", "token"];
    for (const key of Object.keys(message)) if (!allowed.includes(key)) fail(key, "not a hello field");
    if (message.version !== 0) fail("version", "expected 0");
    return {
      kind: "hello",
      timeZone: string(message.timeZone, "timeZone"),
      device: id(message.device, "device"),
      launch: id(message.launch, "launch"),
      platform: string(message.platform, "platform"),
      token: message.token === undefined ? undefined : string(message.token, "token"),
    };
  }
  const keys = Object.keys(message);
  if (keys.length !== 1) fail("", `expected one kind key, got ${keys.join(", ")}`);
  const kind = /** @type {string} */ (keys[0]);
  const body = record(message[kind], kind);
  switch (kind) {
    case "start": {
      const start = record(body._0, "start._0");
      const model = string(start.formatModel, "start._0.formatModel");
      if (model !== "larkspan" && model !== "q7") fail("start._0.formatModel", `unknown model ${model}`);
      return {
        kind,
        session: id(start.session, "start._0.session"),
        app: optional(start, "app", "start._0", string),
        bundleID: optional(start, "bundleID", "start._0", string),
        debug: bool(start.debug, "start._0.debug"),
        formatModel: model,
      };
    }
    case "session":
      return { kind, id: id(body.id, "session.id"), message: sessionMessage(body.message, "session.message") };
    case "command":
      return { kind, id: id(body.id, "command.id"), command: command(body._0, "command._0") };
    case "history":
      return { kind, query: historyQuery(body._0, "history._0") };
    case "timings": {
      const t = record(body._0, "timings._0");
      /** @type {Record<string, number | undefined>} */
      const times = {};
      for (const key of ["spoken", "stopped", "sent", "final", "previous", "shown"]) times[key] = integer(t[key], `timings._0.${key}`);
      for (const key of ["checked", "pasted"]) times[key] = optional(t, key, "timings._0", integer);
      return { kind, session: id(t.session, "timings._0.session"), bundleID: optional(t, "bundleID", "timings._0", string), ...times };
    }
    default:
      return fail("", `unknown kind ${kind}`);
  }
}

/**
 * Reads one binary frame: 16 bytes of session id, a signed 64-bit little-endian sample offset, then signed
 * 16-bit little-endian samples.
 * @param {Uint8Array} bytes
 */
export function decodeAudioUpload(bytes) {
  if (bytes.length < 24 || bytes.length % 2 !== 0) fail("audio", `frame of ${bytes.length} bytes`);
  const hex = Array.from(bytes.subarray(0, 16), (byte) => byte.toString(16).padStart(2, "0")).join("");
  const session = `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const offset = view.getBigInt64(16, true);
  if (offset < 0n || offset > BigInt(Number.MAX_SAFE_INTEGER)) fail("audio", `offset ${offset}`);
  const samples = new Int16Array((bytes.length - 24) / 2);
  for (let i = 0; i < samples.length; i++) samples[i] = view.getInt16(24 + 2 * i, true);
  return { session, offset: Number(offset), samples };
}
