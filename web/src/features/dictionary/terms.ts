// Which terms the dictionary lists, in which order, and how often each was said.
import type { Library, Term } from "../../backend/records";
import { containsIgnoringCase } from "../../kit/textSearch";
import { formatNumber } from "../../upgrade";

export interface ListedTerm {
  term: Term;
  count: number;
  last?: Date;
}

/** Terms containing the search (all for an empty one), most said first; equal counts keep the library's order. */
export function listTerms(library: Pick<Library, "terms" | "said">, search: string): ListedTerm[] {
  const said = new Map(library.said.map((entry) => [entry.term, entry]));
  return library.terms
    .filter((term) => containsIgnoringCase(term.text, search))
    .map((term) => ({ term, count: said.get(term.id)?.count ?? 0, last: said.get(term.id)?.last }))
    .sort((a, b) => b.count - a.count);
}

export function saidText(count: number): string {
  if (count === 0) return "Not said yet";
  return `Said ${formatNumber(count)} ${count === 1 ? "time" : "times"}`;
}
