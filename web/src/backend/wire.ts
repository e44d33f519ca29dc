// Reading and writing rules shared by the backend messages and the library records.
//
// Reading is lenient in the ways the backend relies on (unknown fields are ignored, optional fields may be
// absent or null) and strict everywhere else: ids must look like UUIDs, integers must be safe integers,
// dates must carry a zone. Writing puts every date as whole-second UTC text.
import { z } from "../kit/schema";

/** A UUID read from the wire: the 8-4-4-4-12 hex shape (no version bits checked), held in lower case. */
export const uuid = z.guid().transform((id) => id.toLowerCase());

/** A whole number of magnitude below 2^53. */
export const int = z.int();

/** A finite number. */
export const num = z.number();

/** An optional field: absent and null both read as absent. */
export function opt<T extends z.ZodType>(schema: T) {
  return z.preprocess((value) => (value === null ? undefined : value), schema.optional());
}

/** A variant without fields, written `{}`; extra fields are ignored like anywhere else. */
export const empty = z.object({});

const isoDateTime =
  /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?(?:(Z)|([+-])(\d{2}):(\d{2}))$/i;

/**
 * Reads ISO-8601 date-time text with "Z" or a numeric offset, fraction allowed. Parsed by hand rather than
 * by `Date`, whose acceptance of long fractions and out-of-range fields differs between engines.
 */
export function parseIsoDate(text: string): Date | undefined {
  const m = isoDateTime.exec(text);
  if (!m) return undefined;
  const [year, month, day, hour, minute, second] = m.slice(1, 7).map(Number) as [
    number, number, number, number, number, number,
  ];
  const millis = m[7] ? Math.floor(Number(`0.${m[7]}`) * 1000) : 0;
  if (month < 1 || month > 12 || hour > 23 || minute > 59 || second > 59) return undefined;
  // Not Date.UTC, which reads the years 0 to 99 as 1900 to 1999.
  const at = new Date(0);
  at.setUTCFullYear(year, month - 1, day);
  at.setUTCHours(hour, minute, second, millis);
  // A day past the month's end rolls over into the next month; such a day does not exist.
  if (at.getUTCDate() !== day) return undefined;
  const local = at.getTime();
  let offsetMinutes = 0;
  if (!m[8]) {
    const hours = Number(m[10]);
    const minutes = Number(m[11]);
    if (hours > 23 || minutes > 59) return undefined;
    offsetMinutes = (m[9] === "-" ? -1 : 1) * (hours * 60 + minutes);
  }
  return new Date(local - offsetMinutes * 60_000);
}

/** A date read from the wire. Written back by `encodeJson` as whole-second UTC text. */
export const date = z.string().transform((text, ctx) => {
  const parsed = parseIsoDate(text);
  if (parsed) return parsed;
  ctx.issues.push({ code: "custom", message: "expected an ISO-8601 date-time with a zone", input: text });
  return z.NEVER;
});

/** "YYYY-MM-DDTHH:MM:SSZ": the standard ISO form without its fraction. */
export function formatIsoSeconds(value: Date): string {
  return value.toISOString().replace(/\.\d{3}Z$/, "Z");
}

/**
 * The JSON text of a message with every date written by `formatIsoSeconds`, wherever it sits. The replacer
 * reads the holder's own value: by the time it sees `value`, `Date.toJSON` has already produced milliseconds.
 */
export function encodeJson(message: unknown): string {
  return JSON.stringify(message, function (this: Record<string, unknown>, key: string, value: unknown) {
    const held = this[key];
    return held instanceof Date ? formatIsoSeconds(held) : value;
  });
}

/** The parsed value, or undefined when the text is not JSON. Never throws. */
export function parseJson(text: string): unknown {
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

/** A random lower-case UUID for ids the client makes. */
export function randomId(): string {
  return crypto.randomUUID().toLowerCase();
}
