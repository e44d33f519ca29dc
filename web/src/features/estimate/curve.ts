// Chart helpers: a smooth line that never overshoots its points, and round grid values.

export interface Point {
  x: number;
  y: number;
}

export interface CurveSegment {
  from: Point;
  c1: Point;
  c2: Point;
  to: Point;
}

/**
 * Cubic Bézier segments through points sorted by x, with tangents that keep each segment within the values at its
 * ends (Fritsch–Carlson): a monotone run of points gives a monotone curve.
 */
export function monotoneSegments(points: readonly Point[]): CurveSegment[] {
  const n = points.length;
  if (n < 2) return [];
  const secants: number[] = [];
  for (let i = 0; i < n - 1; i++) {
    const dx = points[i + 1]!.x - points[i]!.x;
    secants.push((points[i + 1]!.y - points[i]!.y) / (dx === 0 ? 1 : dx));
  }
  const tangents = points.map((_, i) => {
    if (i === 0) return secants[0]!;
    if (i === n - 1) return secants[n - 2]!;
    const [before, after] = [secants[i - 1]!, secants[i]!];
    return before === 0 || after === 0 || Math.sign(before) !== Math.sign(after) ? 0 : (before + after) / 2;
  });
  for (let i = 0; i < n - 1; i++) {
    const secant = secants[i]!;
    if (secant === 0) {
      tangents[i] = 0;
      tangents[i + 1] = 0;
      continue;
    }
    const a = tangents[i]! / secant;
    const b = tangents[i + 1]! / secant;
    const size = a * a + b * b;
    if (size > 9) {
      const scale = 3 / Math.sqrt(size);
      tangents[i] = scale * a * secant;
      tangents[i + 1] = scale * b * secant;
    }
  }
  const segments: CurveSegment[] = [];
  for (let i = 0; i < n - 1; i++) {
    const from = points[i]!;
    const to = points[i + 1]!;
    const third = (to.x - from.x) / 3;
    segments.push({
      from,
      c1: { x: from.x + third, y: from.y + tangents[i]! * third },
      c2: { x: to.x - third, y: to.y - tangents[i + 1]! * third },
      to,
    });
  }
  return segments;
}

/** Numbers in path data: at most two decimals, without trailing zeros. */
export function n2(value: number): string {
  const rounded = Math.round(value * 100) / 100;
  return String(Object.is(rounded, -0) ? 0 : rounded);
}

const at = (point: Point) => `${n2(point.x)} ${n2(point.y)}`;

/** The curve's segments as path commands, without the opening move. */
function curveCommands(segments: readonly CurveSegment[]): string {
  return segments.map((segment) => `C${at(segment.c1)} ${at(segment.c2)} ${at(segment.to)}`).join("");
}

/** Path data of the monotone curve: a move to a single point, nothing for none. */
export function monotoneCurve(points: readonly Point[]): string {
  if (points.length === 0) return "";
  return `M${at(points[0]!)}${curveCommands(monotoneSegments(points))}`;
}

/** The same curve drawn from its last point back to its first, as commands to append to a path there. */
export function monotoneCurveBack(points: readonly Point[]): string {
  const back = monotoneSegments(points)
    .reverse()
    .map((segment) => ({ from: segment.to, c1: segment.c2, c2: segment.c1, to: segment.from }));
  return curveCommands(back);
}

const steps = [1, 2, 2.5, 5, 10];

/**
 * Round grid values from `low` to `high`: about `count` steps of 1, 2, 2.5 or 5 times a power of ten. An empty
 * range (high at most low) gives just `low`.
 */
export function niceTicks(low: number, high: number, count = 4): number[] {
  const raw = (high - low) / count;
  if (!(raw > 0) || !Number.isFinite(raw)) return [low];
  const power = 10 ** Math.floor(Math.log10(raw));
  // Room for a raw step computed a hair above a round one (2.5 × 10^k as 2500.0000000001).
  const step = steps.map((s) => s * power).find((s) => s >= raw * (1 - 1e-9))!;
  const ticks: number[] = [];
  for (let k = Math.ceil(low / step - 1e-9); k * step <= high + 1e-9; k++) ticks.push(k * step + 0); // + 0 turns -0 into 0
  return ticks;
}
