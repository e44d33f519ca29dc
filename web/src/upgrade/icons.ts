// The icon artwork: two families behind one name space. Filled duotone icons each have their own square view
// box and draw their secondary shapes faded; stroked line icons share a 24-unit box and draw in the text
// colour with round caps and joins.

/** One shape of an icon: a path, a circle or a rounded rectangle. */
export interface Shape {
  d?: string;
  circle?: readonly [cx: number, cy: number, r: number];
  rect?: readonly [x: number, y: number, width: number, height: number, radius?: number];
  /** Duotone: a secondary shape, drawn faded. */
  secondary?: boolean;
  /** Duotone: drawn as a line of this width instead of filled. */
  line?: number;
  /** Line family: filled instead of stroked. */
  solid?: boolean;
  /** Line family: stroked in white, over a solid shape. */
  knockout?: boolean;
}

const path = (d: string, extra: Omit<Shape, "d"> = {}): Shape => ({ d, ...extra });
const circle = (cx: number, cy: number, r: number, extra: Omit<Shape, "circle"> = {}): Shape => ({
  circle: [cx, cy, r],
  ...extra,
});
const rect = (x: number, y: number, w: number, h: number, radius = 0, extra: Omit<Shape, "rect"> = {}): Shape => ({
  rect: [x, y, w, h, radius],
  ...extra,
});
const faded = { secondary: true } as const;

/** A cog of `teeth` teeth around (c, c): the tooth tips on `outer`, the roots on `inner`. */
function gear(c: number, outer: number, inner: number, teeth: number): string {
  const points: string[] = [];
  const step = (Math.PI * 2) / teeth;
  for (let i = 0; i < teeth; i++) {
    const at = i * step;
    for (const [angle, radius] of [
      [at - step * 0.2, outer],
      [at + step * 0.2, outer],
      [at + step * 0.32, inner],
      [at + step * 0.68, inner],
    ] as const) {
      points.push(`${(c + radius * Math.cos(angle)).toFixed(2)} ${(c + radius * Math.sin(angle)).toFixed(2)}`);
    }
  }
  return `M${points.join("L")}Z`;
}

export interface DuotoneIcon {
  box: number;
  shapes: readonly Shape[];
}

export const duotoneIcons = {
  // 16-unit
  home: {
    box: 16,
    shapes: [
      path("M3 7.6 8 3.6l5 4V13a1 1 0 0 1-1 1H4a1 1 0 0 1-1-1Z", faded),
      path("M1.5 7.5 8 2.3l6.5 5.2-.9 1.1L8 4.2 2.4 8.6Z"),
      rect(6.4, 9.5, 3.2, 4.5, 0.8),
    ],
  },
  chart: { box: 16, shapes: [rect(2, 8, 3, 6, 1, faded), rect(6.5, 5, 3, 9, 1, faded), rect(11, 2, 3, 12, 1)] },
  mic: {
    box: 16,
    shapes: [
      rect(5.5, 1.5, 5, 8.5, 2.5),
      path("M3.4 7.5a4.6 4.6 0 0 0 9.2 0h-1.3a3.3 3.3 0 0 1-6.6 0Z", faded),
      rect(7.35, 11.6, 1.3, 2.6, 0, faded),
      rect(5, 13.6, 6, 1.3, 0.65, faded),
    ],
  },
  ab: {
    box: 16,
    shapes: [
      path("M1 13 4.2 3h1.6L9 13H7.4l-.8-2.6H3.4L2.6 13Zm2.9-4h2.2L5 5.3Z"),
      path("M10 4h1.4v3.6a2.6 2.6 0 1 1 0 4.6V13H10Zm2.5 4.3a1.5 1.5 0 1 0 0 3 1.5 1.5 0 0 0 0-3Z", faded),
    ],
  },
  mouth: {
    box: 16,
    shapes: [
      path("M1 8c2-3 4-4 5.2-3.2.6.4 1 .6 1.8.6s1.2-.2 1.8-.6C11 4 13 5 15 8Z", faded),
      path("M1 8h14c-1.6 3-4 4.5-7 4.5S2.6 11 1 8Z"),
    ],
  },
  bookA: {
    box: 16,
    shapes: [
      rect(2, 1.5, 12, 13, 1.8, faded),
      path("M5 11.5 7.3 4.5h1.4l2.3 7H9.6L9.1 10H6.9l-.5 1.5Zm2.2-2.6h1.6L8 6.3Z"),
    ],
  },
  gear: { box: 16, shapes: [path(gear(8, 7.2, 5.4, 8), faded), circle(8, 8, 2.4)] },
  help: {
    box: 16,
    shapes: [
      circle(8, 8, 7, faded),
      path("M6 6.2a2 2 0 1 1 2.8 1.8c-.5.3-.8.7-.8 1.3v.4", { line: 1.5 }),
      circle(8, 11.8, 0.9),
    ],
  },
  // 14-unit
  sparkles: {
    box: 14,
    shapes: [
      path("M6 1 7.3 4.7 11 6 7.3 7.3 6 11 4.7 7.3 1 6 4.7 4.7Z"),
      path("m11 8.5.7 1.8 1.8.7-1.8.7-.7 1.8-.7-1.8-1.8-.7 1.8-.7Z", faded),
    ],
  },
  ear: {
    box: 14,
    shapes: [
      path(
        "M7 1a5 5 0 0 0-5 5c0 1.8.8 2.6 1.5 3.5.6.8.7 1.5.9 2.3a2.2 2.2 0 0 0 2.1 1.7c1.5 0 2.3-1 2.7-2.3.3-1 1-1.6 1.8-2.5A5 5 0 0 0 7 1Z",
        faded,
      ),
      path("M5 6a2 2 0 1 1 3.4 1.4c-.6.6-1.2 1-1.2 2", { line: 1.3 }),
    ],
  },
  more: { box: 14, shapes: [circle(2.5, 7, 1.3), circle(7, 7, 1.3), circle(11.5, 7, 1.3)] },
  // 18-unit
  copy: { box: 18, shapes: [rect(2, 2, 10, 10, 2, faded), rect(6, 6, 10, 10, 2)] },
  trash: {
    box: 18,
    shapes: [
      path("M4 6h10l-.8 9.2a2 2 0 0 1-2 1.8H6.8a2 2 0 0 1-2-1.8Z", faded),
      rect(2.5, 3.5, 13, 1.8, 0.9),
      path("M7 3.5v-.9c0-.6.4-1 1-1h2c.6 0 1 .4 1 1v.9", { line: 1.4 }),
    ],
  },
  search: {
    box: 18,
    shapes: [circle(7.5, 7.5, 5.5, faded), circle(7.5, 7.5, 5.5, { line: 2 }), path("m11.8 11.8 4.2 4.2", { line: 2.4 })],
  },
  info: { box: 18, shapes: [circle(9, 9, 8, faded), rect(8.1, 7.8, 1.8, 5.5, 0.9), circle(9, 5.3, 1.1)] },
  play: {
    box: 18,
    shapes: [circle(9, 9, 8, faded), path("M7.2 5.8v6.4a.6.6 0 0 0 .9.5l5-3.2a.6.6 0 0 0 0-1l-5-3.2a.6.6 0 0 0-.9.5Z")],
  },
  user: {
    box: 18,
    shapes: [circle(9, 5.5, 3.5), path("M2.5 16c0-3.4 2.9-6 6.5-6s6.5 2.6 6.5 6a1 1 0 0 1-1 1h-11a1 1 0 0 1-1-1Z", faded)],
  },
  textPlus: {
    box: 18,
    shapes: [
      rect(2, 3, 11, 1.8, 0.9),
      rect(2, 7.5, 11, 1.8, 0.9),
      rect(2, 12, 6, 1.8, 0.9, faded),
      rect(13.1, 9, 1.8, 8, 0.9),
      rect(10, 12.1, 8, 1.8, 0.9),
    ],
  },
  sidebar: {
    box: 18,
    shapes: [rect(1.5, 2.5, 15, 13, 2.5, faded), path("M4 2.5h3v13H4a2.5 2.5 0 0 1-2.5-2.5V5A2.5 2.5 0 0 1 4 2.5Z")],
  },
  envelope: { box: 18, shapes: [rect(1.5, 3.5, 15, 11, 2, faded), path("M2.5 5 9 10l6.5-5", { line: 1.6 })] },
  calendar: {
    box: 18,
    shapes: [
      rect(2, 3, 14, 13, 2.5, faded),
      path("M4.5 3h9A2.5 2.5 0 0 1 16 5.5V7H2V5.5A2.5 2.5 0 0 1 4.5 3Z"),
      rect(5, 1.5, 1.6, 3, 0.8),
      rect(11.4, 1.5, 1.6, 3, 0.8),
      circle(6, 10.5, 1),
      circle(9, 10.5, 1),
      circle(12, 10.5, 1),
      circle(6, 13.5, 1),
      circle(9, 13.5, 1),
    ],
  },
  pin: {
    box: 18,
    shapes: [
      path("M9 1.5a6 6 0 0 0-6 6c0 4.2 4.6 8.3 5.4 9a.9.9 0 0 0 1.2 0c.8-.7 5.4-4.8 5.4-9a6 6 0 0 0-6-6Z", faded),
      circle(9, 7.5, 2.3),
    ],
  },
  textAlignLeft: {
    box: 18,
    shapes: [rect(2, 3, 14, 1.8, 0.9), rect(2, 7, 9, 1.8, 0.9, faded), rect(2, 11, 14, 1.8, 0.9), rect(2, 15, 9, 1.8, 0.9, faded)],
  },
  link: {
    box: 18,
    shapes: [
      path("M7.5 10.5a3 3 0 0 0 4.2 0l3-3a3 3 0 0 0-4.2-4.2l-1 1", { line: 1.8 }),
      path("M10.5 7.5a3 3 0 0 0-4.2 0l-3 3a3 3 0 0 0 4.2 4.2l1-1", { line: 1.8, secondary: true }),
    ],
  },
  phone: {
    box: 18,
    shapes: [
      path(
        "M5.2 2.2 3 2.5c-.6.1-1 .6-1 1.2.3 6.9 5.4 12 12.3 12.3.6 0 1.1-.4 1.2-1l.3-2.2c.1-.5-.2-1-.7-1.2l-2.6-1a1 1 0 0 0-1.1.3l-1 1.2a10 10 0 0 1-4.5-4.5l1.2-1a1 1 0 0 0 .3-1.1l-1-2.6c-.2-.5-.7-.8-1.2-.7Z",
      ),
    ],
  },
  // 12-unit
  arrowRight: { box: 12, shapes: [path("M2 6h8M6.5 2.5 10 6 6.5 9.5", { line: 1.8 })] },
  x: { box: 12, shapes: [path("m3 3 6 6M9 3 3 9", { line: 1.8 })] },
  check: { box: 12, shapes: [path("M2.5 6.5 5 9l4.5-6", { line: 1.8 })] },
  plus: { box: 12, shapes: [path("M6 2v8M2 6h8", { line: 1.8 })] },
} satisfies Record<string, DuotoneIcon>;

const disc = circle(12, 12, 10, { solid: true });

export const lineIcons = {
  book: [path("M4 19.5V5a2 2 0 0 1 2-2h14v16H6a2 2 0 0 0-2 2 2 2 0 0 0 2 2h14")],
  waveform: [path("M2 10v4M6 6v12M10 3v18M14 8v8M18 5v14M22 10v4")],
  note: [path("M14 3H6a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V9ZM14 3v6h6M8 13h8M8 17h5")],
  arrowUpRight: [path("M7 17 17 7M8 7h9v9")],
  chevronRight: [path("m9 6 6 6-6 6")],
  chevronDown: [path("m6 9 6 6 6-6")],
  stop: [rect(6, 6, 12, 12, 2.5, { solid: true })],
  folder: [path("M3 6a2 2 0 0 1 2-2h4l2 2.5h8a2 2 0 0 1 2 2V18a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2Z")],
  hash: [path("M4 9h16M4 15h16M10 3 8 21M16 3l-2 18")],
  flame: [path("M12 2c.5 3.5 5.5 5.6 5.5 11a5.5 5.5 0 0 1-11 0c0-2.3 1-4 2.3-5 .2 1.6 1 2.7 2.2 3C10.5 8 11 5 12 2Z", { solid: true })],
  speaker: [path("M11 5 6 9H3v6h3l5 4ZM15.5 8.5a5 5 0 0 1 0 7M18.5 5.5a9 9 0 0 1 0 13")],
  globe: [circle(12, 12, 9), path("M3 12h18M12 3a14 14 0 0 1 0 18M12 3a14 14 0 0 0 0 18")],
  gauge: [path("M4.9 18a9 9 0 1 1 14.2 0M12 14l4.5-4.5")],
  gift: [
    rect(3, 8, 18, 4, 1),
    path("M5 12v8a1 1 0 0 0 1 1h12a1 1 0 0 0 1-1v-8M12 8v13M12 8S10.5 3 8 3a2.5 2.5 0 0 0 0 5M12 8s1.5-5 4-5a2.5 2.5 0 0 1 0 5"),
  ],
  party: [path("M4 20 9 7l8 8ZM13 4l1 2M19 10l-2 1M16 3l-.5 2.5M21 7l-2.5.5M14 8c1-1 2.5-1.5 4-1")],
  hammer: [path("m15 12-8.5 8.5a2.1 2.1 0 0 1-3-3L12 9M17.6 15 22 10.6M20.5 12l-5-5.5c-1.5-1.6-3.6-2.5-5.8-2.5H9l1 1c1.3 1.3 2 3 2 4.8V12l1.5 1.5h2l2 2")],
  flask: [path("M9 3h6M10 3v6l-5.5 9.5A1.7 1.7 0 0 0 6 21h12a1.7 1.7 0 0 0 1.5-2.5L14 9V3M7 15h10")],
  clock: [circle(12, 12, 9), path("M12 7v5l3 2")],
  listChecks: [path("m3 6 2 2 3-3M3 16l2 2 3-3M12 7h9M12 17h9")],
  circle: [circle(12, 12, 9)],
  shield: [path("M12 3 4 6v6c0 5 3.4 8.3 8 9 4.6-.7 8-4 8-9V6Z")],
  keyboard: [rect(2, 6, 20, 12, 2), path("M6 10h.01M10 10h.01M14 10h.01M18 10h.01M7 14h10")],
  languages: [path("m5 8 6 6M4 14l6-6 2-3M2 5h12M7 2h1M22 22l-5-10-5 10M14 18h6")],
  download: [path("M12 3v12M7 10l5 5 5-5M5 21h14")],
  infinity: [path("M12 12c-2-2.7-4-4-6-4a4 4 0 0 0 0 8c2 0 4-1.3 6-4Zm0 0c2 2.7 4 4 6 4a4 4 0 0 0 0-8c-2 0-4 1.3-6 4Z")],
  checkCircle: [disc, path("m8 12.5 2.8 2.8 5.7-5.8", { knockout: true })],
  plusCircle: [disc, path("M12 8v8M8 12h8", { knockout: true })],
  xCircle: [disc, path("m9 9 6 6M15 9l-6 6", { knockout: true })],
  bubble: [path("M21 11.5a8.4 8.4 0 0 1-9 8.4 9 9 0 0 1-3.8-.9L3 21l1.9-5.2A8.4 8.4 0 0 1 12 3a8.5 8.5 0 0 1 9 8.5Z")],
  stack: [path("m12 2.5 9 5-9 5-9-5ZM3 12.5l9 5 9-5M3 16.5l9 5 9-5")],
  accessibility: [circle(12, 4.5, 1.8), path("M5 8.5 12 10l7-1.5M12 10v5M9 21l3-6 3 6")],
} satisfies Record<string, readonly Shape[]>;

export type DuotoneIconName = keyof typeof duotoneIcons;
export type LineIconName = keyof typeof lineIcons;
export type IconName = DuotoneIconName | LineIconName;

export const iconNames = [...Object.keys(duotoneIcons), ...Object.keys(lineIcons)] as IconName[];
