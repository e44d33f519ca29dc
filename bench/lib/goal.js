// How a benchmark marks a figure that misses its goal: the word MISSED on a line of its own, so a
// reader of `make bench` sees every miss at a glance.

/** Reports `line` (the figure and its goal) with "ok" or "MISSED"; a miss adds the lone word. */
export function reportGoal(t, line, met) {
  t.diagnostic(`${line}: ${met ? "ok" : "MISSED"}`);
  if (!met) console.log("MISSED");
  return met;
}
