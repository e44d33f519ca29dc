// The nine vocabulary levels and the pixel art of their icons.

export interface VocabularyLevel {
  name: string;
  /** Lower bound, words. */
  from: number;
  color: string;
  detail: string;
}

export const levels: readonly VocabularyLevel[] = [
  { name: "Beginner", from: 0, color: "#77695a", detail: "below every native speaker measured" },
  { name: "Basic", from: 4_000, color: "#8a7560", detail: "the plainest native small talk" },
  { name: "Everyday", from: 5_000, color: "#8b6239", detail: "like a typical work meeting" },
  { name: "Conversational", from: 6_500, color: "#808080", detail: "like a typical phone call between natives or a podcast" },
  { name: "Fluent", from: 8_000, color: "#7a8590", detail: "like a typical TED talk or the most varied casual native speakers" },
  { name: "Confident", from: 10_000, color: "#c08a14", detail: "like the most varied podcast episodes" },
  { name: "Precise", from: 13_000, color: "#1a9b95", detail: "like the top 10% of TED talks" },
  { name: "Articulate", from: 17_000, color: "#9b5cf0", detail: "past the top 5% of TED talks" },
  { name: "Eloquent", from: 23_000, color: "#ff5d8f", detail: "rich, exact words, like an eloquent native" },
];

/** Where the last level's range ends, in thousands of words, for its range text. */
const lastRangeEnd = 34;

/** Index of the last level whose lower bound is at most the count. */
export function levelIndexOf(words: number): number {
  let found = 0;
  levels.forEach((level, index) => {
    if (level.from <= words) found = index;
  });
  return found;
}

const thousands = (words: number) => (words / 1000).toLocaleString("en-US", { maximumFractionDigits: 1 });

/** "under 4k", "6.5–8k", "23–34k". */
export function levelRangeText(index: number): string {
  const next = levels[index + 1];
  if (index === 0) return `under ${thousands(next!.from)}k`;
  return `${thousands(levels[index]!.from)}–${next ? thousands(next.from) : lastRangeEnd}k`;
}

// ---------------------------------------------------------------------------------------------------------------
// Level icons: 16 x 16 pixels each.

export interface Pixel {
  x: number;
  y: number;
  color: string;
  opacity?: number;
}

export interface LevelArt {
  pixels: Pixel[];
  /** Blur of the soft copy drawn under the pixels, in pixels of the drawing; none when absent. */
  glow?: number;
}

/** The sword, row 0 at the top: O outline, E edge, B blade, G guard, H grip, P pommel. */
const sword = [
  "..............OO",
  ".............OEO",
  "............OEBO",
  "...........OEBO.",
  "..........OEBO..",
  ".........OEBO...",
  "........OEBO....",
  ".OO....OEBO.....",
  ".OGO..OEBO......",
  "..OGOOEBO.......",
  "...OGGBO........",
  "....OHGO........",
  "...OHOOGO.......",
  "..OHO..OGO......",
  ".OPO....OO......",
  ".OO.............",
];

type SwordPart = "O" | "E" | "B" | "G" | "H" | "P";
type Palette = Record<SwordPart, string | null>;

const palette = (O: string, E: string, B: string | null, G: string, H: string, P: string): Palette => ({ O, E, B, G, H, P });

const swordPalettes: Readonly<Record<string, Palette>> = {
  Everyday: palette("#3b2a1a", "#c69c6d", "#8b6239", "#6b4a2b", "#4a3220", "#3b2a1a"),
  Conversational: palette("#262626", "#c4c4c4", "#808080", "#6b4a2b", "#4a3220", "#5a5a5a"),
  Fluent: palette("#1f2329", "#ffffff", "#bcc6cf", "#7a8590", "#4a3220", "#7a8590"),
  Confident: palette("#4d3203", "#fff6b0", "#f2c230", "#c08a14", "#4a3220", "#f2c230"),
  Precise: palette("#0b3533", "#dcfffb", "#3fd8d0", "#1a9b95", "#4a3220", "#3fd8d0"),
  Articulate: palette("#3a1670", "#f0dcff", "#3fd8d0", "#9b5cf0", "#2a1650", "#c58cff"),
  Eloquent: palette("#2a1650", "#ffffff", null, "#ffd23f", "#7a1f3d", "#ff5d8f"),
};

/** Eloquent's blade, by row; later rows take the last. */
const rainbow = ["#fff3ad", "#ffd0a8", "#ffb3e2", "#d8a8ff", "#b2a2ff", "#9cc6ff", "#88e3ff", "#a6fff0", "#fff3ad", "#ffb3e2", "#b2a2ff"];

function swordPixels(colors: Palette): Pixel[] {
  const pixels: Pixel[] = [];
  sword.forEach((line, y) => {
    [...line].forEach((part, x) => {
      if (part === ".") return;
      const color = colors[part as SwordPart] ?? rainbow[Math.min(y, rainbow.length - 1)]!;
      pixels.push({ x, y, color });
    });
  });
  return pixels;
}

/** A bright pixel with its four neighbours at 60 %. */
function glint(x: number, y: number, color: string): Pixel[] {
  return [
    { x, y, color },
    ...[
      [x - 1, y],
      [x + 1, y],
      [x, y - 1],
      [x, y + 1],
    ].map(([nx, ny]) => ({ x: nx!, y: ny!, color, opacity: 0.6 })),
  ];
}

function levelArtOf(name: string): LevelArt {
  switch (name) {
    case "Beginner": {
      // A bare stick.
      const pixels: Pixel[] = Array.from({ length: 10 }, (_, k) => ({ x: 3 + k, y: 12 - k, color: "#77695a" }));
      pixels.push({ x: 9, y: 8, color: "#77695a" }, { x: 10, y: 8, color: "#5e5347" });
      return { pixels };
    }
    case "Basic": {
      // A club, thicker towards its head.
      const pixels: Pixel[] = [];
      for (let k = 0; k <= 8; k++) {
        pixels.push({ x: 3 + k, y: 13 - k, color: "#8a7560" }, { x: 4 + k, y: 13 - k, color: "#5b4a3a" });
        if (k >= 5) pixels.push({ x: 3 + k, y: 12 - k, color: "#a88f74" }, { x: 5 + k, y: 13 - k, color: "#4a3c2f" });
      }
      return { pixels };
    }
    case "Articulate": {
      const sparkles: Pixel[] = [
        ...[
          [12, 2],
          [10, 4],
          [8, 6],
          [13, 1],
          [9, 7],
        ].map(([x, y]) => ({ x: x!, y: y!, color: "#e2b8ff", opacity: 0.9 })),
        { x: 1, y: 3, color: "#c58cff", opacity: 0.7 },
        { x: 14, y: 9, color: "#c58cff", opacity: 0.5 },
      ];
      return { pixels: [...swordPixels(swordPalettes.Articulate!), ...sparkles], glow: 0.4 };
    }
    case "Eloquent":
      return {
        pixels: [
          ...swordPixels(swordPalettes.Eloquent!),
          ...glint(3, 3, "#fff6b0"),
          ...glint(13, 12, "#ffffff"),
          { x: 10, y: 1, color: "#ffb3e2", opacity: 0.8 },
          { x: 15, y: 6, color: "#88e3ff", opacity: 0.8 },
          { x: 6, y: 14, color: "#ffd23f", opacity: 0.8 },
        ],
        glow: 0.6,
      };
    default:
      return { pixels: swordPixels(swordPalettes[name]!) };
  }
}

const arts = new Map<number, LevelArt>();

/** The level's drawing (made once). */
export function levelArt(index: number): LevelArt {
  let art = arts.get(index);
  if (!art) arts.set(index, (art = levelArtOf(levels[index]!.name)));
  return art;
}

/**
 * The drawing as one SVG path per colour and opacity, in drawing order of their first pixel: a pixel is a unit
 * square, so each path is a run of "Mx yh1v1h-1z".
 */
export function pixelPaths(pixels: readonly Pixel[]): { d: string; color: string; opacity?: number }[] {
  const paths = new Map<string, { d: string; color: string; opacity?: number }>();
  for (const pixel of pixels) {
    const key = `${pixel.color}/${pixel.opacity ?? 1}`;
    let path = paths.get(key);
    if (!path) paths.set(key, (path = { d: "", color: pixel.color, ...(pixel.opacity !== undefined && { opacity: pixel.opacity }) }));
    path.d += `M${pixel.x} ${pixel.y}h1v1h-1z`;
  }
  return [...paths.values()];
}
