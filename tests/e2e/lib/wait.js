// Waiting on a condition rather than for a time. Needs nothing of the runner, so the screens' tests use it too.
import { setTimeout as sleep } from "node:timers/promises";

/** Polls `probe` until it answers something truthy; throws with `what` at the deadline. */
export async function until(probe, what, timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(20);
  }
}
