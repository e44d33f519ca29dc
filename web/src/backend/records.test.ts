import { describe, expect, it } from "vitest";
import { Library, dueUpgrades, reviewSteps } from "./records";
import { upgradeFixture, wireLibrary, wireUpgrade } from "../testing/fixtures";

describe("reading a library", () => {
  it.each([
    ["snippets absent", { snippets: undefined }],
    ["snippets null", { snippets: null }],
    ["starters absent", { starters: undefined }],
    ["starters null", { starters: null }],
  ])("%s reads as an empty list", (_name, fields) => {
    const library = Library.parse(wireLibrary(fields));
    expect(library.snippets).toEqual([]);
    expect(library.starters).toEqual([]);
  });

  it("holds ids in lower case and dates as dates", () => {
    const library = Library.parse(
      wireLibrary({ terms: [{ id: "ABCDEF01-2345-4789-8BCD-EF0123456789", text: "Nestwick", added: "2025-01-02T03:04:05+01:00" }] }),
    );
    expect(library.terms[0]).toEqual({
      id: "abcdef01-2345-4789-8bcd-ef0123456789",
      text: "Nestwick",
      added: new Date("2025-01-02T02:04:05Z"),
    });
  });

  it.each([
    ["an integer field of 1.5", { wordsUntilAnalysis: 1.5 }],
    ["one bad saved upgrade", { saved: [wireUpgrade(), wireUpgrade({ reviews: "2" })] }],
    ["a term without id", { terms: [{ text: "x" }] }],
    ["settings without a required switch", { settings: { suggestions: true } }],
    ["counts of new items that are no numbers", { unseen: { words: "many", spellings: 0 } }],
    ["counts of new items without spellings", { unseen: { words: 1 } }],
    ["counts of new items as a number", { unseen: 3 }],
    ["a word of the day as a number", { daily: 7 }],
    ["a word of the day without its term", { daily: { day: "2025-06-01", kind: "noun", definition: "d", example: "e" } }],
  ])("fails whole on %s", (_name, fields) => {
    expect(Library.safeParse(wireLibrary(fields)).success).toBe(false);
  });

  it("reads the counts and the word of the day it never uses, absent or whole", () => {
    const daily = { day: "2025-06-01", term: "lucid", kind: "adjective", definition: "clear", example: "A lucid talk.", ipa: null };
    for (const fields of [{ unseen: null, daily: null }, { unseen: { words: 1, spellings: 0, shows: 2 }, daily }]) {
      expect(Library.safeParse(wireLibrary(fields)).success).toBe(true);
    }
  });

  it("keeps settings fields it does not know, so sending them back erases nothing", () => {
    const wire = wireLibrary();
    const settings = { ...(wire.settings as object), sendIt: null, futureSwitch: true };
    const library = Library.parse({ ...wire, settings });
    expect(library.settings).toMatchObject({ futureSwitch: true, triggerPhrases: "" });
    expect(JSON.parse(JSON.stringify(library.settings))).toHaveProperty("futureSwitch", true);
  });
});

describe("dueUpgrades", () => {
  const now = new Date("2025-06-01T12:00:00Z");
  const day = 86_400_000;
  const at = (offsetDays: number) => new Date(now.getTime() + offsetDays * day);

  it("takes saved upgrades with at most 4 reviews that are due now", () => {
    const due = upgradeFixture({ better: "due", reviews: reviewSteps.length, dueAt: now });
    const learned = upgradeFixture({ better: "learned", reviews: 5, dueAt: at(-10) });
    const later = upgradeFixture({ better: "later", reviews: 1, dueAt: at(1) });
    expect(dueUpgrades({ saved: [learned, later, due] }, now).map((u) => u.better)).toEqual(["due"]);
  });

  it("puts never-shown ones first by due date, then by when they were shown", () => {
    const saved = [
      upgradeFixture({ better: "shown recently", dueAt: at(-9), shownAt: at(-1) }),
      upgradeFixture({ better: "never, due later", dueAt: at(-1) }),
      upgradeFixture({ better: "shown a year ago", dueAt: at(-9), shownAt: at(-365) }),
      upgradeFixture({ better: "never, due earlier", dueAt: at(-2) }),
      upgradeFixture({ better: "shown a year ago, due earlier", dueAt: at(-10), shownAt: at(-365) }),
    ];
    expect(dueUpgrades({ saved }, now.getTime()).map((u) => u.better)).toEqual([
      "never, due earlier",
      "never, due later",
      "shown a year ago, due earlier",
      "shown a year ago",
      "shown recently",
    ]);
  });
});
