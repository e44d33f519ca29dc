// A clock that starts at a fixed instant and runs on from there, so pages show the same dates every run
// while their timers still fire.

export function installFixedClock(now: Date): void {
  const RealDate = Date;
  const offset = now.getTime() - RealDate.now();
  const current = () => RealDate.now() + offset;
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
