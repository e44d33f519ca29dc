// The one "now" of tests and harness pages: a Tuesday, midday UTC.

export const FIXED_NOW = new Date("2025-03-04T12:00:00Z");

/** `FIXED_NOW` moved by whole days (negative: earlier), and hours. */
export function daysFromNow(days: number, hours = 0): Date {
  return new Date(FIXED_NOW.getTime() + days * 86_400_000 + hours * 3_600_000);
}
