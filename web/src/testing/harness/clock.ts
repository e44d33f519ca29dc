// A clock that starts at a fixed instant and runs on from there, so pages show the same dates every run
// while their timers still fire; or, on request, a clock that stands still until the test moves it.

export function installFixedClock(now: Date): void {
  const RealDate = Date;
  const offset = now.getTime() - RealDate.now();
  installDate(() => RealDate.now() + offset);
}

function installDate(current: () => number): void {
  const RealDate = Date;
  class FixedDate extends RealDate {
    constructor(...args: unknown[]) {
      if (args.length === 0) super(current());
      else super(...(args as [string]));
    }
    static override now(): number {
      return current();
    }
  }
  globalThis.Date = FixedDate as DateConstructor;
}

export interface ManualClock {
  /** Moves the wall clock, `performance.now()` and animation frames on by `ms`, a frame every `step` ms. */
  advance(ms: number, step?: number): void;
  /** The engine's own frame request, for waiting until a frame is painted. */
  painted(callback: () => void): void;
}

/**
 * Stops time at `now`: the wall clock and `performance.now()` stand still and animation frames wait, until
 * `advance` moves them. Timers and CSS animations keep real time.
 */
export function installManualClock(now: Date): ManualClock {
  const perfStart = performance.now();
  let elapsed = 0;
  installDate(() => now.getTime() + elapsed);
  Object.defineProperty(performance, "now", { value: () => perfStart + elapsed, configurable: true });
  const realFrame = window.requestAnimationFrame.bind(window);
  let nextId = 1;
  let waiting = new Map<number, FrameRequestCallback>();
  window.requestAnimationFrame = (callback) => {
    waiting.set(nextId, callback);
    return nextId++;
  };
  window.cancelAnimationFrame = (id) => void waiting.delete(id);
  return {
    painted: (callback) => void realFrame(() => callback()),
    advance(ms, step = 16) {
      const end = elapsed + ms;
      do {
        elapsed = Math.min(end, elapsed + step);
        const due = waiting;
        waiting = new Map();
        for (const callback of due.values()) callback(perfStart + elapsed);
      } while (elapsed < end);
    },
  };
}
