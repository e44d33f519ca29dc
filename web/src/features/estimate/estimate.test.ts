import { describe, expect, it } from "vitest";
import { ActiveVocabulary, VocabularyDetail, type VocabularyPoint } from "../../backend/records";
import { activeVocabularyFixture, fixtureDay } from "../../testing/fixtures";
import { FIXED_NOW } from "../../testing/time";
import { historyGeometry, midpoint, pointOn, projectionGeometry, projectionPick, shortDate, wordsPerWeek } from "./charts";
import { monotoneCurve, monotoneCurveBack, monotoneSegments, niceTicks } from "./curve";
import { levelArt, levelIndexOf, levelRangeText, levels, pixelPaths } from "./levels";
import { barCaption, barChart, estimateSums, estimateView } from "./texts";

const point = (days: number, words: number, high?: number): VocabularyPoint => ({ day: fixtureDay(days), words, high });
const none = { day: null, month: null };

describe("levels", () => {
  it.each([
    [0, "Beginner"],
    [3_999, "Beginner"],
    [4_000, "Basic"],
    [6_500, "Conversational"],
    [22_999, "Articulate"],
    [23_000, "Eloquent"],
    [90_000, "Eloquent"],
  ])("%d words: %s", (words, name) => {
    expect(levels[levelIndexOf(words)]!.name).toBe(name);
  });

  it("reads each level's range in thousands", () => {
    expect(levels.map((_, index) => levelRangeText(index))).toEqual([
      "under 4k",
      "4–5k",
      "5–6.5k",
      "6.5–8k",
      "8–10k",
      "10–13k",
      "13–17k",
      "17–23k",
      "23–34k",
    ]);
  });

  it("draws each icon from its pixels, in its palette", () => {
    const colorAt = (index: number, x: number, y: number) =>
      levelArt(index)
        .pixels.filter((p) => p.x === x && p.y === y)
        .map((p) => (p.opacity === undefined ? p.color : `${p.color}@${p.opacity}`));
    // Pixel counts: the stick, the club, the sword (73 pixels), with sparkles and glints.
    expect(levels.map((_, index) => levelArt(index).pixels.length)).toEqual([12, 26, 73, 73, 73, 73, 73, 80, 86]);
    expect(colorAt(0, 10, 8)).toEqual(["#5e5347"]);
    expect(colorAt(1, 13, 5)).toEqual(["#4a3c2f"]);
    // Everyday's tip: outline, edge, blade; its pommel.
    expect([colorAt(2, 14, 0), colorAt(2, 14, 1), colorAt(2, 14, 2), colorAt(2, 2, 14)]).toEqual([["#3b2a1a"], ["#c69c6d"], ["#8b6239"], ["#3b2a1a"]]);
    // Eloquent's blade takes the rainbow by row, its glints draw over the sword.
    expect([colorAt(8, 14, 2), colorAt(8, 6, 10), colorAt(8, 3, 3)]).toEqual([["#ffb3e2"], ["#b2a2ff"], ["#fff6b0"]]);
    expect(colorAt(8, 12, 12)).toEqual(["#ffffff@0.6"]);
    expect(colorAt(7, 1, 3)).toEqual(["#c58cff@0.7"]);
    expect([levelArt(6).glow, levelArt(7).glow, levelArt(8).glow]).toEqual([undefined, 0.4, 0.6]);
  });

  it("joins pixels of one colour into one path", () => {
    expect(
      pixelPaths([
        { x: 1, y: 2, color: "#000" },
        { x: 3, y: 4, color: "#fff", opacity: 0.5 },
        { x: 2, y: 2, color: "#000" },
      ]),
    ).toEqual([
      { d: "M1 2h1v1h-1zM2 2h1v1h-1z", color: "#000" },
      { d: "M3 4h1v1h-1z", color: "#fff", opacity: 0.5 },
    ]);
  });
});

describe("monotoneCurve", () => {
  it.each([
    [[], ""],
    [[{ x: 3, y: 4 }], "M3 4"],
    // A rise then a flat: the flat segment's tangents are 0.
    [
      [
        { x: 0, y: 0 },
        { x: 1, y: 1 },
        { x: 2, y: 1 },
      ],
      "M0 0C0.33 0.33 0.67 1 1 1C1.33 1 1.67 1 2 1",
    ],
    // Up and down: the peak's tangent is 0.
    [
      [
        { x: 0, y: 0 },
        { x: 3, y: 3 },
        { x: 6, y: 0 },
      ],
      "M0 0C1 1 2 3 3 3C4 3 5 1 6 0",
    ],
    // Two points on one x: the zero width counts as 1 for the slope; the controls sit at the ends.
    [
      [
        { x: 0, y: 0 },
        { x: 0, y: 2 },
      ],
      "M0 0C0 0 0 2 0 2",
    ],
  ])("%j → %s", (points, path) => {
    expect(monotoneCurve(points)).toBe(path);
  });

  it("scales steep tangents back so a segment cannot overshoot", () => {
    const segments = monotoneSegments([
      { x: 0, y: 0 },
      { x: 1, y: 1 },
      { x: 2, y: 10 },
      { x: 3, y: 10.5 },
    ]);
    // Secants 1, 9, 0.5; tangents 1, 5, 4.75, 0.5 before scaling; segments 1 and 3 have a² + b² above 9.
    const s1 = 3 / Math.sqrt(26);
    const s3 = 3 / Math.sqrt(9.5 ** 2 + 1);
    const slopes = segments.map((s) => [(s.c1.y - s.from.y) * 3, (s.to.y - s.c2.y) * 3]);
    expect(slopes[0]![0]).toBeCloseTo(s1, 9);
    expect(slopes[0]![1]).toBeCloseTo(5 * s1, 9);
    expect(slopes[1]![0]).toBeCloseTo(5 * s1, 9);
    expect(slopes[1]![1]).toBeCloseTo(s3 * 9.5 * 0.5, 9);
    expect(slopes[2]![1]).toBeCloseTo(s3 * 0.5, 9);
  });

  it("never leaves a segment's range on monotone data", () => {
    let seed = 7;
    const random = () => ((seed = (seed * 16807) % 2147483647) / 2147483647);
    for (let run = 0; run < 50; run++) {
      let x = 0;
      let y = 0;
      const points = Array.from({ length: 8 }, () => ({ x: (x += 0.2 + random() * 3), y: (y += random() < 0.3 ? 0 : random() ** 3 * 40) }));
      for (const s of monotoneSegments(points)) {
        for (let t = 0; t <= 1; t += 0.05) {
          const u = 1 - t;
          const value = u ** 3 * s.from.y + 3 * u * u * t * s.c1.y + 3 * u * t * t * s.c2.y + t ** 3 * s.to.y;
          expect(value).toBeGreaterThanOrEqual(s.from.y - 1e-9);
          expect(value).toBeLessThanOrEqual(s.to.y + 1e-9);
        }
      }
    }
  });

  it("runs back along the same curve", () => {
    const points = [
      { x: 0, y: 0 },
      { x: 1, y: 2 },
      { x: 3, y: 3 },
    ];
    expect(monotoneCurve(points)).toBe("M0 0C0.33 0.67 0.67 1.58 1 2C1.67 2.83 2.33 2.67 3 3");
    expect(monotoneCurveBack(points)).toBe("C2.33 2.67 1.67 2.83 1 2C0.67 1.58 0.33 0.67 0 0");
  });
});

describe("niceTicks", () => {
  it.each([
    [0, 29_000, [0, 10_000, 20_000]],
    [4_000, 9_000, [4_000, 6_000, 8_000]],
    [0, 10_000, [0, 2_500, 5_000, 7_500, 10_000]],
    [9_000, 13_000, [9_000, 10_000, 11_000, 12_000, 13_000]],
    [8_000, 14_000, [8_000, 10_000, 12_000, 14_000]],
    [0.1, 0.9, [0.2, 0.4, 0.6, 0.8]],
    [5_000, 5_000, [5_000]],
    [6_000, 5_000, [6_000]],
  ])("%d to %d", (low, high, ticks) => {
    expect(niceTicks(low, high, 4).map((t) => Math.round(t * 1e9) / 1e9)).toEqual(ticks);
  });
});

describe("projection", () => {
  const estimate = activeVocabularyFixture();
  const input = { points: estimate.points, ahead: estimate.ahead!, likely: estimate.likely, width: 644, now: FIXED_NOW };

  it("maps the history to the left half and the year ahead to the right", () => {
    const g = projectionGeometry(input);
    expect(g.plotWidth).toBe(600);
    expect(g.history[0]!.x).toBe(0);
    expect(g.todayX).toBe(300);
    expect(g.history.at(-1)!.x).toBe(300);
    expect(g.future.at(-1)!.x).toBe(600);
    expect(g.marks.map((m) => [m.month, m.x, m.onEnd])).toEqual([
      [3, 375, false],
      [6, 450, false],
      [12, 600, true],
    ]);
  });

  it("starts the projection band at today, as wide as the first month's, and takes midpoints", () => {
    const g = projectionGeometry({ ...input, points: [point(-10, 9_000), point(0, 10_000)], ahead: [point(30, 10_200, 10_608)], likely: undefined });
    const g0 = (10_608 - 10_200) / (10_608 + 10_200);
    expect(g.future[0]).toMatchObject({ words: Math.round(10_000 * (1 - g0)), high: Math.round(10_000 * (1 + g0)), mid: 10_000 });
    expect(g.future[0]!.words).toBe(9_804);
    expect(g.future[0]!.high).toBe(10_196);
    expect(g.end.mid).toBe(10_404);
    expect(midpoint({ words: 3, high: 4 })).toBe(3);
    // Only month marks the projection reaches.
    expect(g.marks).toEqual([]);
    expect(g.current).toBe(10_000);
  });

  it("pads the value domain and stretches it to 29,000 once the eloquent line comes near", () => {
    const domainOf = (max: number) => {
      const g = projectionGeometry({ points: [point(-5, 20_000), point(0, 21_000)], ahead: [point(30, 21_500, max)], width: 644, now: FIXED_NOW });
      return [g.low, g.high, g.eloquentLine];
    };
    expect(domainOf(22_222)).toEqual([18_000, 24_000, false]);
    expect(domainOf(22_223)).toEqual([18_000, 29_000, true]);
    const g = projectionGeometry(input);
    expect([g.low, g.high]).toEqual([9_000, 18_000]);
    expect(g.y(g.low)).toBe(160);
    expect(g.y(g.high)).toBe(8);
    expect(g.ticks).toEqual([10_000, 12_500, 15_000, 17_500]);
  });

  it("draws the next level's line when the projection reaches it", () => {
    const g = projectionGeometry(input);
    // Today's high lies in Confident (10,000–13,000); the year's end high passes 13,000 (Precise).
    expect(g.future[0]!.high).toBeLessThan(13_000);
    expect(g.end.high).toBeGreaterThanOrEqual(13_000);
    expect(g.nextLevel).toEqual({ index: 6, y: g.y(13_000) });
    const short = projectionGeometry({ ...input, ahead: input.ahead.slice(0, 3) });
    expect(short.nextLevel).toBeUndefined();
  });

  it("gives an empty domain a flat, labelled axis", () => {
    const g = projectionGeometry({ points: [point(0, 0)], ahead: [point(30, 0)], width: 300, now: FIXED_NOW });
    expect([g.low, g.high]).toEqual([0, 1_000]);
    expect(g.ticks).toEqual([0, 250, 500, 750, 1_000]);
    expect(g.history[0]!.y).toBe(160);
    expect(Number.isFinite(g.future[0]!.x)).toBe(true);
  });

  it("picks today near its line, else the nearest point or month mark", () => {
    const g = projectionGeometry(input);
    const last = estimate.points.at(-1)!.day;
    expect(projectionPick(g, 290)).toEqual({ day: last, month: null });
    expect(projectionPick(g, 445)).toEqual({ day: null, month: 6 });
    expect(projectionPick(g, 560)).toEqual({ day: null, month: 12 });
    expect(projectionPick(g, 1)).toEqual({ day: estimate.points[0]!.day, month: null });
    // Halfway back in time: the history point nearest there.
    const picked = projectionPick(g, 150).day!;
    expect(Math.abs(picked.getTime() - fixtureDay(-20).getTime())).toBeLessThanOrEqual(86_400_000);
  });

  it.each([
    [undefined, "7"],
    [1, "7"],
    [1.5, "10–11"],
    [3 / 7, "3"],
    [0.1, "0–1"],
  ])("saving %d a day is %s a week", (pace, text) => {
    expect(wordsPerWeek(pace)).toBe(text);
  });
});

describe("history chart", () => {
  it("spans at least two weeks, pads the values and marks the days after the last point", () => {
    const g = historyGeometry([point(-5, 6_000), point(-2, 6_400)], 544);
    expect(g.plotWidth).toBe(500);
    expect(g.x(fixtureDay(-5))).toBe(6);
    expect(g.x(fixtureDay(8))).toBe(494); // the first day + 13
    expect(g.ticks).toEqual([5_000, 6_000, 7_000, 8_000]);
    expect(g.y(5_000)).toBe(120);
    expect(g.y(8_000)).toBe(6);
    // Ten days after the last point lie within the span.
    expect(g.trailing).toHaveLength(10);
    expect(g.labels.map((l) => l.text)).toEqual(["Feb 27", "Mar 3", "Mar 8", "Mar 12"]);
    expect(g.timeAt(6).getTime()).toBe(fixtureDay(-5).getTime());
  });

  it("ends at the last point when the history is longer, without trailing dots", () => {
    const g = historyGeometry([point(-40, 6_000), point(0, 6_400)], 544);
    expect(g.x(fixtureDay(0))).toBe(494);
    expect(g.trailing).toEqual([]);
    expect(g.labels.map((l) => l.text)).toEqual(["Jan 23", "Feb 5", "Feb 19", "Mar 4"]);
  });

  it("finds the last point on or before a day", () => {
    const points = [point(-5, 1), point(-2, 2)];
    expect(pointOn(points, fixtureDay(-3))?.words).toBe(1);
    expect(pointOn(points, new Date(fixtureDay(-2).getTime() + 3_600_000))?.words).toBe(2);
    expect(pointOn(points, fixtureDay(-9))).toBeUndefined();
    expect(shortDate(fixtureDay(0), true)).toBe("Mar 4, 2025");
  });
});

describe("the card's words", () => {
  const estimate = (fields: Record<string, unknown>) =>
    ActiveVocabulary.parse({ points: [], words: 0, needed: 25_000, ...fields });

  it("shows the estimate, a hovered month's midpoint and range, or a hovered day", () => {
    const settled = activeVocabularyFixture();
    const last = settled.points.at(-1)!;
    expect(estimateView(settled, false, none)).toEqual({
      kind: "points",
      shown: last.words,
      headline: `≈ ${last.words.toLocaleString("en-US")}`,
      caption: `words, likely ${(last.words - 640).toLocaleString("en-US")}–${(last.words + 590).toLocaleString("en-US")}, from how you naturally speak`,
    });
    const six = settled.ahead![5]!;
    const month = estimateView(settled, false, { day: null, month: 6 });
    expect(month.kind === "points" && [month.shown, month.caption]).toEqual([
      Math.round(midpoint(six) / 100) * 100,
      `words in 6 months, likely ${(Math.round(six.words / 100) * 100).toLocaleString("en-US")}–${(Math.round(six.high! / 100) * 100).toLocaleString("en-US")}`,
    ]);
    const year = estimateView(settled, false, { day: null, month: 12 });
    expect(year.kind === "points" && year.caption.startsWith("words in a year, likely ")).toBe(true);
    const day = estimateView(settled, false, { day: settled.points[0]!.day, month: null });
    expect(day.kind === "points" && [day.shown, day.caption]).toEqual([settled.points[0]!.words, "words on Jan 22, 2025"]);
    const plain = estimateView({ ...settled, likely: undefined }, false, none);
    expect(plain.kind === "points" && plain.caption).toBe("words, estimated from how you naturally speak");
  });

  it("counts down to a first range", () => {
    expect(estimateView(estimate({ needed: 5_000, words: 1_000 }), false, none)).toEqual({
      kind: "toGo",
      headline: "4,000",
      caption: "words to a first range",
      sentence: "Your estimate settles after 14 days and 25,000 words; a first range shows from 5,000.",
      progress: 0.2,
      done: "1,000 of 5,000",
      remaining: "about 31 min of dictation",
    });
    const past = estimateView(estimate({ needed: 5_000, words: 6_000 }), false, none);
    expect(past.kind === "toGo" && [past.headline, past.progress, past.remaining]).toEqual(["0", 1, "about 1 min of dictation"]);
  });

  it.each([
    [3, 23_000, "Your estimate settles after 14 days and 25,000 words: 3 days and 2,000 words to go. Until then it narrows as you dictate, and using the words you save raises it.", 11 / 14],
    [1, 25_000, "Your estimate settles after 14 days and 25,000 words: 1 day to go. Until then it narrows as you dictate, and using the words you save raises it.", 13 / 14],
    [0, 10_000, "Your estimate settles after 14 days and 25,000 words: 15,000 words to go. Until then it narrows as you dictate, and using the words you save raises it.", 0.4],
    [0, 25_000, "Your estimate settles after 14 days and 25,000 words. Until then it narrows as you dictate, and using the words you save raises it.", 1],
  ])("a first range with %d days to go at %d words", (neededDays, words, sentence, progress) => {
    const view = estimateView(estimate({ words, neededDays, early: { low: 7_200, high: 9_800 } }), false, none);
    expect(view).toEqual({ kind: "early", headline: "≈ 7,200–9,800", caption: "words, a first range", sentence, progress });
  });

  it("says when the word list is missing, and waits otherwise", () => {
    expect(estimateView(undefined, true, none)).toEqual({ kind: "missing" });
    expect(estimateView(undefined, false, none)).toEqual({ kind: "loading" });
  });
});

describe("the developer panel's sums", () => {
  const detail = (fields: Record<string, unknown>) =>
    VocabularyDetail.parse({
      stretches: [52, 61, 58, 66],
      since: "2025-02-01T05:00:00Z",
      days: 20,
      dictations: 400,
      content: 4_250,
      error: 0.05,
      floor: 2_400,
      double: 41.5,
      cap: 40_000,
      window: 42,
      ...fields,
    });

  it("weighs the live stretch by how much of it was said", () => {
    const sums = estimateSums(detail({ live: 20 }), 11_000);
    expect(sums).toMatchObject({ said: 250, live: 20, weight: 0.25, fullMean: 59.25, median: 59.5, words: 11_000 });
    expect(sums.mean).toBeCloseTo((237 + 20) / 4.25, 12);
    expect(barCaption(detail({ live: 20 }), sums, null)).toBe("min 52 · median 59.5 · max 66 rare words per stretch");
    expect(barCaption(detail({ live: 20 }), sums, 4)).toBe("live · 20 rare words in 250/1,000 words");
    expect(barCaption(detail({ live: 20 }), sums, 1)).toBe("stretch 2 of 4 · 61 rare words");
  });

  it("leaves the live stretch out at a whole thousand or without full stretches", () => {
    expect(estimateSums(detail({ live: 20, content: 4_000 }), 1).live).toBeUndefined();
    const empty = estimateSums(detail({ stretches: [], live: 20 }), 1);
    expect([empty.live, empty.mean, empty.fullMean]).toEqual([undefined, 0, 0]);
    expect(estimateSums(detail({ stretches: [3, 1, 2] }), 7)).toMatchObject({ median: 2, words: 7 });
    expect(estimateSums(detail({ words: 9 }), 7).words).toBe(9);
  });

  it("captions a stretch with its dates", () => {
    const spans = [
      { start: "2025-02-01T05:00:00Z", end: "2025-02-05T05:00:00Z" },
      { start: "2025-02-06T05:00:00Z", end: "2025-02-06T05:00:00Z" },
    ];
    const d = detail({ stretches: [50, 60], spans });
    const sums = estimateSums(d, 1);
    expect(barCaption(d, sums, 0)).toBe("stretch 1 of 2 · 50 rare words · Feb 1 – Feb 5");
    expect(barCaption(d, sums, 1)).toBe("stretch 2 of 2 · 60 rare words · Feb 6");
  });

  it("scales the bars from a ten below the least to twenty above the most", () => {
    const chart = barChart(estimateSums(detail({ live: 38 }), 1));
    // Values 52, 61, 58, 66 and 38: the domain runs 20 to 80.
    expect(chart.bars.map((bar) => [bar.value, bar.live, Math.round(bar.height * 100) / 100])).toEqual([
      [52, false, 49.07],
      [61, false, 62.87],
      [58, false, 58.27],
      [66, false, 70.53],
      [38, true, 27.6],
    ]);
    expect(chart.meanHeight).toBeCloseTo(((59.25 - 20) / 60) * 92, 9);
  });
});
