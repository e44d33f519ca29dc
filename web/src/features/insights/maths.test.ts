import { describe, expect, it } from "vitest";
import { FIXED_NOW } from "../../testing/time";
import {
  bandIndexOf,
  bandRangeText,
  bandSegments,
  barOffset,
  durationText,
  englishShare,
  erfc,
  fluencyStats,
  heatMap,
  heatMapGrid,
  heatStrength,
  legendCounts,
  nativeColor,
  percentText,
  placeRows,
  secondsSaved,
  shareText,
  speedBands,
  speedPercentile,
  speedTexts,
  systemWeekStart,
  wordsByDay,
  wordsPercentile,
} from "./maths";

const week = (fields: Partial<{ words: number; fillers: number; repetitions: number; struggles: number; listened: number }>) => ({
  words: 0,
  fillers: 0,
  repetitions: 0,
  struggles: 0,
  listened: 0,
  ...fields,
});

describe("speed", () => {
  it.each([
    // w, band, muted text, badge
    [110, "Fluent", "110 wpm · 30 to Quick", "Top 50%"],
    [125, "Fluent", "125 wpm · 15 to Quick", "Top 27%"],
    // 160 wpm is Quick: Rapid starts at 170.
    [160, "Quick", "160 wpm · 10 to Rapid", "Top 2.0%"],
    [200, "Auctioneer", "200 wpm", "Top 1.0%"],
    [250, "Auctioneer", "250 wpm", "Top 1.0%"],
    [60, "Steady", "60 wpm · 50 to Fluent", "Top 98%"],
    [1, "Steady", "1 wpm · 109 to Fluent", "Top 99%"],
  ])("%d wpm: %s, %j, %s", (w, band, detail, badge) => {
    expect(speedTexts(w, null, undefined)).toEqual({ headline: band, detail });
    expect(`Top ${percentText(speedPercentile(w))}%`).toBe(badge);
  });

  it("a band starts at its bound", () => {
    expect([109.9, 110, 169.9, 170, 200].map((w) => speedBands[bandIndexOf(w)]!.name)).toEqual(["Steady", "Fluent", "Quick", "Rapid", "Auctioneer"]);
  });

  it("a speed of 0 reads a dash and the pace text, with nothing filled", () => {
    expect(speedTexts(0, null, undefined)).toEqual({ headline: "—", detail: "Your pace shows after a dictation" });
    expect(bandSegments(0, undefined).map((s) => s.filled)).toEqual([0, 0, 0, 0, 0]);
  });

  it.each([
    [0, "Under 110 wpm"],
    [1, "110–140 wpm"],
    [3, "170–200 wpm"],
    [4, "200+ wpm"],
  ])("band %d's range reads %j", (index, text) => {
    expect(bandRangeText(index)).toBe(text);
  });

  it("with the coach's cap at 170 a hovered Rapid says so, and Rapid and Auctioneer are hatched", () => {
    expect(speedTexts(125, 3, 170)).toEqual({ headline: "Rapid", detail: "170–200 wpm · past the coach's cap" });
    expect(speedTexts(125, 2, 170)).toEqual({ headline: "Quick", detail: "140–170 wpm" });
    expect(speedTexts(0, 4, undefined)).toEqual({ headline: "Auctioneer", detail: "200+ wpm" });
    expect(bandSegments(125, 170).map((s) => s.hatched)).toEqual([false, false, false, true, true]);
    expect(bandSegments(125, undefined).some((s) => s.hatched)).toBe(false);
  });

  it("the bar spans 60 to 240 wpm, each segment its share, filled up to the speed", () => {
    const segments = bandSegments(125, undefined);
    expect(segments.map((s) => [Math.round(s.start * 180 * 1e9) / 1e9, Math.round(s.share * 180 * 1e9) / 1e9])).toEqual([
      [0, 50],
      [50, 30],
      [80, 30],
      [110, 30],
      [140, 40],
    ]);
    expect(segments.map((s) => Math.round(s.filled * 1000) / 1000)).toEqual([1, 0.5, 0, 0, 0]);
    expect(bandSegments(300, undefined).map((s) => s.filled)).toEqual([1, 1, 1, 1, 1]);
    expect(bandSegments(30, undefined).map((s) => s.filled)).toEqual([0, 0, 0, 0, 0]);
  });

  it("places a marker across the gaps between segments", () => {
    // At 60 the left end; at 240 the right end; at 110 the end of the first segment, before its gap.
    expect(barOffset(60)).toBe("calc(0% + 0px)");
    expect(barOffset(240)).toBe("calc(100% + 0px)");
    expect(barOffset(110)).toBe("calc(27.7778% - 4.4444px)");
    // In the second segment: one gap in.
    expect(barOffset(125)).toBe("calc(36.1111% - 1.7778px)");
  });
});

describe("percentiles", () => {
  it.each([0, 0.1, 0.5, 1, 1.5, 2, 3, -0.5, -2])("erfc(%d) is within 1.5e-7", (x) => {
    // Reference values from a long series, enough for the tolerance.
    const series = (z: number) => {
      let sum = 0;
      let term = z;
      for (let n = 0; n < 80; n++) {
        sum += term / (2 * n + 1);
        term *= (-z * z) / (n + 1);
      }
      return 1 - (2 / Math.sqrt(Math.PI)) * sum;
    };
    expect(Math.abs(erfc(x) - series(x))).toBeLessThan(1.5e-7);
  });

  it.each([
    [500, "Top 99%"],
    [1_000, "Top 99%"],
    [10_000, "Top 40%"],
    [90_000, "Top 17%"],
    // Exactly on a knot: 5 takes one decimal, so that the knot reads like the values just under it.
    [1_100_000, "Top 5.0%"],
    [1_000_000, "Top 5%"],
    [1_200_000, "Top 4.1%"],
    [2_300_000, "Top 1.0%"],
    [5_000_000, "Top 0.18%"],
    [1e12, "Top 0.01%"],
  ])("%d words dictated: %s", (words, text) => {
    expect(`Top ${percentText(wordsPercentile(words))}%`).toBe(text);
  });

  it.each([
    [0.5, "0.50"],
    [0.999, "1.00"],
    [1, "1.0"],
    [4.96, "5.0"],
    [5, "5.0"],
    [5.04, "5"],
    [99, "99"],
  ])("a percent of %d reads %s", (percent, text) => {
    expect(percentText(percent)).toBe(text);
  });
});

describe("time saved", () => {
  it.each([
    [3_605, "1h 5s"],
    [5_490, "1h 32m"],
    [5_430, "1h 30m"],
    [10_785, "3h 0m"],
    [3_600 + 59 * 60 + 30, "2h 0m"],
    [10_845, "3h 45s"],
    [0, "0s"],
    [59, "59s"],
    [61, "1m 1s"],
    [3_540, "59m"],
  ])("%d seconds read %j", (seconds, text) => {
    expect(durationText(seconds)).toBe(text);
  });

  it("counts typing at 40 words a minute against the time spoken, never below 0", () => {
    expect(secondsSaved({ totalWords: 1_200, spokenSeconds: 600.5 })).toBe(1_199);
    expect(secondsSaved({ totalWords: 10, spokenSeconds: 600 })).toBe(0);
  });
});

describe("fluency", () => {
  it("reads rates as percentages and their changes past the thresholds", () => {
    const stats = fluencyStats(
      week({ words: 2_400, fillers: 31, repetitions: 4, struggles: 2, listened: 1_010 }),
      week({ words: 2_050, fillers: 40, repetitions: 6, struggles: 3, listened: 880 }),
    );
    expect(stats).toEqual([
      { label: "fillers", value: "1.3%", change: "↓0.7%" },
      { label: "repeats", value: "0.2%", change: "↓0.1%" },
      { label: "struggles/min", value: "0.1", change: "↓0.1" },
    ]);
  });

  it.each([
    // fillers this week / last week over 10,000 words each
    [10, 15, "↑0.1%"], // 0.0010 vs 0.0015: exactly the threshold → shown, with the rise's arrow reversed
    [10, 14, undefined], // 0.0004 apart
  ])("fillers %d against %d: change %j", (now, before, expected) => {
    const [fillers] = fluencyStats(week({ words: 10_000, fillers: before }), week({ words: 10_000, fillers: now }));
    expect(fillers!.change).toBe(expected);
  });

  it("struggles need a minute of listening, and change at 0.05 per minute", () => {
    const short = fluencyStats(week({ words: 100, struggles: 3, listened: 30 }), week({ words: 100, struggles: 1, listened: 600 }));
    expect(short[2]).toEqual({ label: "struggles/min", value: "0.0", change: undefined });
    const [, , rising] = fluencyStats(week({ struggles: 6, listened: 600 }), week({ struggles: 1, listened: 600 }));
    expect(rising).toEqual({ label: "struggles/min", value: "0.6", change: "↑0.5" });
    const [, , flat] = fluencyStats(week({ struggles: 5, listened: 6_000 }), week({ struggles: 1, listened: 6_000 }));
    expect(flat!.change).toBeUndefined(); // 0.04 per minute apart
  });

  it("shows a dash without words, and no change when one week has none", () => {
    const [fillers, repeats] = fluencyStats(week({}), week({ words: 100, fillers: 5 }));
    expect(fillers).toEqual({ label: "fillers", value: "—", change: undefined });
    expect(repeats!.value).toBe("—");
  });
});

describe("heat map", () => {
  it.each([
    [300, 15, 14.2667],
    [26 + 18, 1, 14],
    [30, 1, 12],
    [620, 33, 14],
    [0, 0, 0],
  ])("%d px wide: %d columns of %d px", (width, columns, cell) => {
    const grid = heatMapGrid(width);
    expect(grid.columns).toBe(columns);
    expect(grid.cell).toBeCloseTo(cell, 3);
  });

  it("ends with the current week, leaves the days after today empty and rings today", () => {
    // FIXED_NOW is Tuesday 4 March 2025 (New York); weeks from Sunday.
    const counts = wordsByDay([
      { day: new Date("2025-03-04T05:00:00Z"), words: 300 },
      { day: new Date("2025-03-04T15:00:00Z"), words: 100 }, // the same local day: summed
      { day: new Date("2025-03-02T05:00:00Z"), words: 100 },
    ]);
    const map = heatMap(counts, 3, FIXED_NOW, 0);
    const last = map.columns[2]!;
    expect(last.map((cell) => cell.day.getDate())).toEqual([2, 3, 4, 5, 6, 7, 8]);
    expect(last.map((cell) => cell.count)).toEqual([100, 0, 400, null, null, null, null]);
    expect(last.map((cell) => cell.today)).toEqual([false, false, true, false, false, false, false]);
    expect(map.columns[0]![0]!.day.getDate()).toBe(16);
    expect(map.max).toBe(400);
    expect(map.weekdays).toEqual(["", "Mon", "", "Wed", "", "Fri", ""]);
    // Weeks from Monday: the current column starts on 3 March.
    const monday = heatMap(counts, 1, FIXED_NOW, 1);
    expect(monday.columns[0]!.map((cell) => cell.day.getDate())).toEqual([3, 4, 5, 6, 7, 8, 9]);
    expect(monday.weekdays).toEqual(["", "Tue", "", "Thu", "", "Sat", ""]);
  });

  it("shades by the largest count of all days, so a narrower card shades a day the same", () => {
    // The busiest day lies five weeks back: out of a three-week map, still its scale.
    const counts = wordsByDay([
      { day: new Date("2025-03-04T05:00:00Z"), words: 200 },
      { day: new Date("2025-01-28T05:00:00Z"), words: 800 },
    ]);
    const wide = heatMap(counts, 15, FIXED_NOW, 0);
    const narrow = heatMap(counts, 3, FIXED_NOW, 0);
    expect([wide.max, narrow.max]).toEqual([800, 800]);
    expect(narrow.columns.flat().some((cell) => cell.count === 800)).toBe(false);
  });

  it("labels a column whose week starts a month, never one of the last two", () => {
    const map = heatMap(new Map(), 15, FIXED_NOW, 0);
    // Columns start on Sundays from 24 Nov 2024 to 2 Mar 2025: Dec 1, Jan 5 and Feb 2 start new months; Mar 2 is
    // the last column.
    expect(map.months).toEqual([
      { column: 1, text: "Dec" },
      { column: 6, text: "Jan" },
      { column: 10, text: "Feb" },
    ]);
    expect(heatMap(new Map(), 3, new Date("2025-03-12T12:00:00Z"), 0).months).toEqual([]);
  });

  it("mixes the accent colour by the count, and the legend spans 0 to the most", () => {
    expect(heatStrength(0, 400)).toBeNull();
    expect(heatStrength(400, 400)).toBe(100);
    expect(heatStrength(100, 400)).toBe(47.5);
    expect(heatStrength(1, 3)).toBe(53.3);
    expect(legendCounts(400)).toEqual([0, 100, 200, 300, 400]);
    expect(legendCounts(1)).toEqual([0, 0, 0, 0, 1]);
    expect(legendCounts(7)).toEqual([0, 1, 3, 5, 7]);
  });

  it("takes the week's start from the language, Sunday when it says nothing", () => {
    expect(systemWeekStart("en-US")).toBe(0);
    expect(systemWeekStart("de-DE")).toBe(1);
    expect(systemWeekStart("not a language")).toBe(0);
  });
});

describe("languages and places", () => {
  it.each([
    [995, 1_000, "99.5%"],
    [500, 1_000, "50%"],
    [4, 1_000, "0.4%"],
    [987, 1_000, "99%"],
    [1_200, 1_000, "100.0%"],
    [0, 1_000, "0.0%"],
  ])("%d English words of %d: %s", (english, words, text) => {
    expect(shareText(englishShare(english, words))).toBe(text);
  });

  it.each([
    [undefined, "#af52de"],
    ["de", "#ff9500"], // 100 + 101 = 201, 201 mod 8 = 1
    ["es", "#af52de"], // 101 + 115 = 216 = 27 × 8
  ])("the native colour of %j", (code, color) => {
    expect(nativeColor(code)).toBe(color);
  });

  it("bars the first six places by their share of the largest, with their share of all words", () => {
    const usage = [9_000, 6_200, 3_250, 100, 50, 10, 5].map((words, i) => ({ name: `p${i}`, words }));
    const rows = placeRows(usage, 20_000);
    expect(rows.map((row) => [row.width, row.percent, row.color])).toEqual([
      ["max(40px, 55%)", "45%", "#155dfc"],
      ["max(40px, 37.8889%)", "31%", "#2b7fff"],
      ["max(40px, 19.8611%)", "16%", "#5ea0ff"],
      ["max(40px, 0.6111%)", "1%", "#93c1ff"],
      ["max(40px, 0.3056%)", "0%", "#93c1ff"],
      ["max(40px, 0.0611%)", "0%", "#93c1ff"],
    ]);
    expect(placeRows([{ name: "x", words: 0 }], 0)[0]).toMatchObject({ width: "max(40px, 0%)", percent: "0%" });
    const site = placeRows([{ name: "docs.example.com", site: "docs.example.com", app: "firefox", words: 5 }], 5)[0]!;
    expect(site.app).toBe("firefox");
    expect(placeRows([{ name: "code", app: "code", words: 5 }], 5)[0]!.app).toBeUndefined();
  });
});
