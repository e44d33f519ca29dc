// Which saved words the Vocabulary list shows, in which order, and the countdown of a word shown recently.
import { reviewSteps, type Upgrade } from "../../backend/records";
import { containsIgnoringCase } from "../../kit/textSearch";
import { upgradeStatus } from "../../upgrade";

export const filters = [
  { value: "all", label: "All" },
  { value: "due", label: "Due" },
  { value: "cooldown", label: "Cooldown" },
  { value: "learned", label: "Learned" },
] as const;
export type Filter = (typeof filters)[number]["value"];

/** A review shows a dot per step, plus one. */
export const reviewDots = reviewSteps.length + 1;

/** How many saved words each filter holds, whatever the search. */
export function filterCounts(saved: readonly Upgrade[], now: number): Record<Filter, number> {
  const counts: Record<Filter, number> = { all: saved.length, due: 0, cooldown: 0, learned: 0 };
  for (const upgrade of saved) counts[upgradeStatus(upgrade, now).kind] += 1;
  return counts;
}

const order = { due: 0, cooldown: 1, learned: 2 } as const;

/**
 * The saved words the filter and the search let through: due words first, then cooldown words by the time they
 * fall due, then learned words; equal ones keep the library's order.
 */
export function listSaved(saved: readonly Upgrade[], filter: Filter, search: string, now: number): Upgrade[] {
  const rows = saved
    .map((upgrade, index) => ({ upgrade, index, status: upgradeStatus(upgrade, now) }))
    .filter(({ upgrade, status }) => (filter === "all" || status.kind === filter) && containsIgnoringCase(`${upgrade.better} ${upgrade.plain}`, search));
  rows.sort((a, b) => {
    const kind = order[a.status.kind] - order[b.status.kind];
    if (kind !== 0) return kind;
    if (a.status.kind === "cooldown" && b.status.kind === "cooldown") {
      const due = a.status.until.getTime() - b.status.until.getTime();
      if (due !== 0) return due;
    }
    return a.index - b.index;
  });
  return rows.map((row) => row.upgrade);
}

/** "1:01:01" with hours, "1:01" without; null once the time is up. */
export function countdownText(millis: number): string | null {
  const seconds = Math.ceil(millis / 1000);
  if (seconds <= 0) return null;
  const h = Math.floor(seconds / 3600);
  const m = Math.floor(seconds / 60) % 60;
  const s = String(seconds % 60).padStart(2, "0");
  return h > 0 ? `${h}:${String(m).padStart(2, "0")}:${s}` : `${m}:${s}`;
}
