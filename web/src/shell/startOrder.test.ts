// The see-through windows' wait for the main window's first screen, over real broadcast channels. The cases run
// in order: once a page has announced its screen, it answers every later ask.
import { describe, expect, it, vi } from "vitest";

async function freshModule() {
  vi.resetModules();
  return import("./startOrder");
}

/** Whether `promise` settles within `ms`. */
async function settlesWithin(promise: Promise<void>, ms: number): Promise<boolean> {
  let settled = false;
  void promise.then(() => (settled = true));
  await new Promise((resolve) => setTimeout(resolve, ms));
  return settled;
}

describe("start order", () => {
  it("goes on after its limit when no main window announces a screen", async () => {
    const { mainScreenShown } = await freshModule();
    const waiting = mainScreenShown(150);
    expect(await settlesWithin(waiting, 50)).toBe(false);
    expect(await settlesWithin(waiting, 300)).toBe(true);
  });

  it("waits for the main window's announcement, made by another page", async () => {
    const window = await freshModule();
    const main = await freshModule();
    const waiting = window.mainScreenShown(10_000);
    expect(await settlesWithin(waiting, 100)).toBe(false);
    main.announceMainScreen();
    expect(await settlesWithin(waiting, 1_000)).toBe(true);
  });

  it("does not wait when the main window announced before it asked", async () => {
    const late = await freshModule();
    expect(await settlesWithin(late.mainScreenShown(10_000), 1_000)).toBe(true);
  });
});
