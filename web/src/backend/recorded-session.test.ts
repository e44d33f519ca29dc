// A session recorded from the local development backend (tests/fixtures/record-backend-session.mjs),
// read back through the client's own decoders: every event the backend sends must read.
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { readServerEvent } from "./messages";
import { dueUpgrades } from "./records";

const recording = JSON.parse(
  readFileSync(new URL("../../../tests/fixtures/backend-session.json", import.meta.url), "utf8"),
) as { events: string[] };

describe("a recorded session of the local backend", () => {
  const readings = recording.events.map((text) => ({ text, reading: readServerEvent(text) }));

  it("reads without an error, event by event", () => {
    for (const { text, reading } of readings) {
      expect(reading, text.slice(0, 200)).toMatchObject({ ok: true });
    }
  });

  it("covers every kind of event the backend sends", () => {
    const kinds = new Set(recording.events.map((text) => Object.keys(JSON.parse(text))[0]));
    expect([...kinds].sort()).toEqual(
      ["cleared", "closed", "deleted", "entry", "final", "library", "page", "status", "wordAdded"].sort(),
    );
  });

  it("carries what the screens read: statistics, due words, a final that asks for Return", () => {
    const events = readings.flatMap(({ reading }) => (reading.ok ? [reading.event] : []));
    const library = events.flatMap((e) => ("library" in e ? [e.library.library] : []))[0]!;
    expect(library.stats.dictations).toBe(300);
    expect(library.stats.days.length).toBeGreaterThan(30);
    expect(library.stats.appUsage.length).toBeGreaterThan(0);
    expect(library.stats.days[0]!.day).toBeInstanceOf(Date);
    expect(dueUpgrades(library, new Date()).map((u) => u.better)).toEqual(["conclude", "launch", "leverage"]);
    const final = events.flatMap((e) => ("final" in e ? [e.final] : []))[0]!;
    expect(final).toMatchObject({ send: true, text: "Thanks for the update 1 Harbour Street, Leith" });
    expect(events.at(-1)).toEqual({ closed: { reason: "deleted" } });
  });
});
