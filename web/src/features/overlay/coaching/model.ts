// The coaching elements' rules, apart from their drawing: review marks, streak counts, news rows, chip states,
// the names grid and the confetti's flight.
import { reviewSteps } from "../../../backend/records";
import { formatNumber, wordsAndPhrases } from "../../../upgrade";
import type { ShownSession } from "../snapshot";

// ---- remembered words ----

export interface ReviewMarks {
  /** A check instead of dots: the word has passed every review step. */
  check: boolean;
  /** Opacity of each of the five dots. */
  dots: number[];
  /** The dot that pulses at the reveal, if any. */
  pulse: number | null;
}

/** The progress mark of a remembered word with `reviews` reviews, before and after its reveal. */
export function reviewMarks(reviews: number, revealed: boolean): ReviewMarks {
  const latest = reviews - 1;
  const dots = Array.from({ length: reviewSteps.length + 1 }, (_, i) =>
    i < latest || (i === latest && revealed) ? 1 : 0.3,
  );
  const inRange = latest >= 0 && latest < dots.length;
  return { check: reviews > reviewSteps.length && revealed, dots, pulse: revealed && inRange ? latest : null };
}

// ---- streaks ----

/** The streak callout's text as days; 0 when it is not a number. */
export function streakDays(text: string): number {
  const days = Number(text);
  return Number.isFinite(days) ? days : 0;
}

// ---- news ----

export interface NewsRowModel {
  icon: "sparkles" | "bookA";
  title: string;
  examples: string;
  page: "vocabulary" | "dictionary";
}

/** The first three joined by commas, with "…" when there are more. */
export function examplesText(examples: readonly string[]): string {
  return examples.slice(0, 3).join(", ") + (examples.length > 3 ? "…" : "");
}

export function newsRows(suggested: readonly string[], spellings: readonly string[]): NewsRowModel[] {
  const rows: NewsRowModel[] = [];
  if (suggested.length > 0) {
    const phrases = suggested.filter((entry) => entry.includes(" ")).length;
    rows.push({
      icon: "sparkles",
      title: wordsAndPhrases(suggested.length - phrases, phrases),
      examples: examplesText(suggested),
      page: "vocabulary",
    });
  }
  if (spellings.length > 0) {
    rows.push({
      icon: "bookA",
      title: `${formatNumber(spellings.length)} for your dictionary`,
      examples: examplesText(spellings),
      page: "dictionary",
    });
  }
  return rows;
}

// ---- candidate chips ----

export interface ChipState {
  id: string;
  index: number;
  text: string;
  said: boolean;
  faded: boolean;
  added: boolean;
  numbered: boolean;
}

export function chipStates(session: Pick<ShownSession, "chips" | "spoken">, known: readonly string[]): ChipState[] {
  const { chips, spoken } = session;
  return chips.map((chip, index) => ({
    id: chip.id,
    index,
    text: chip.text,
    said: spoken === chip.id,
    faded: spoken !== undefined && spoken !== chip.id,
    added: known.includes(chip.text.toLowerCase()),
    numbered: chips.length > 1,
  }));
}

// ---- heard names ----

export const nameLine = 16;

/** The names grid's height: two names a line, at most eight lines (it scrolls beyond). */
export function namesGridHeight(count: number): number {
  return Math.min(Math.ceil(count / 2), 8) * nameLine;
}

// ---- confetti ----

export const confettiSize = { width: 440, height: 220 };
export const confettiColours = ["#ff2d55", "#ff9500", "#ffcc00", "#34c759", "#007aff", "#af52de", "#00c7be"];
/** Seconds the confetti flies. */
export const confettiSeconds = 3.2;

export interface Particle {
  dx: number;
  dy: number;
  spin: number;
  sway: number;
  phase: number;
  size: number;
  colour: string;
}

export function makeParticles(random: () => number = Math.random, count = 55): Particle[] {
  const u = (a: number, b: number) => a + (b - a) * random();
  return Array.from({ length: count }, () => {
    const direction = -Math.PI / 2 + u(-1.1, 1.1);
    const speed = 520 * u(0.45, 1);
    return {
      dx: Math.cos(direction) * speed,
      dy: Math.sin(direction) * speed,
      spin: u(6, 16),
      sway: u(8, 18),
      phase: u(0, 2 * Math.PI),
      size: u(4, 8),
      colour: confettiColours[Math.min(confettiColours.length - 1, Math.floor(random() * confettiColours.length))]!,
    };
  });
}

export interface ParticlePose {
  x: number;
  y: number;
  rotation: number;
  /** Horizontal scale of the rectangle (it turns over). */
  widthScale: number;
}

/** Where a particle is `t` seconds after the start, in the canvas's CSS pixels. */
export function particlePose(particle: Particle, t: number): ParticlePose {
  const spread = (1 - Math.exp(-4.5 * t)) / 4.5;
  const fall = 55 * (t - (1 - Math.exp(-2.5 * t)) / 2.5);
  return {
    x: confettiSize.width / 2 + particle.dx * spread + Math.sin(4 * t + particle.phase) * particle.sway * Math.min(1, t),
    y: confettiSize.height / 2 + particle.dy * spread + fall,
    rotation: particle.spin * t * 0.4,
    widthScale: Math.cos(particle.spin * t * 0.8),
  };
}

/** The confetti's opacity `t` seconds after the start. */
export function confettiOpacity(t: number): number {
  return Math.min(1, Math.max(0, confettiSeconds - t));
}
