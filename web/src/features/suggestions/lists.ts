// The rules of the suggestion lists that do not need a screen: how many rows show, what the header's link says,
// and how an example sentence is cut around the plain phrase.
import { matchPattern } from "../../kit/textSearch";

/** Rows a full list shows before it is expanded; also the count above which it offers "Show all". */
export const fullListRows = 8;

/** How many rows show: the short form's count with "See all", else 8 or, once expanded, all. */
export function shownRows(count: number, { short, seeAll, expanded }: { short: number; seeAll: boolean; expanded: boolean }): number {
  if (seeAll) return Math.min(count, short);
  return expanded ? count : Math.min(count, fullListRows);
}

/** The header's link: "See all" (with the count when rows are left out), the expand toggle, or nothing. */
export function headerLink(count: number, shown: number, { seeAll, expanded }: { seeAll: boolean; expanded: boolean }): string | null {
  if (seeAll) return count > shown ? `See all ${count}` : "See all";
  if (count <= fullListRows) return null;
  return expanded ? "Show less" : `Show all ${count}`;
}

/** Words of context kept on each side of the marked phrase. */
const contextPieces = 9;

export interface ExampleParts {
  before: string;
  /** The plain phrase as it stands in the example; null when it is not there (the example shows whole). */
  match: string | null;
  after: string;
}

/**
 * The example cut around the first match of `plain` (ignoring case): at most 9 pieces (split at single spaces,
 * so a space next to the match leaves an empty piece that counts) before it behind "…", and 9 after it followed
 * by "…".
 */
export function exampleParts(example: string, plain: string | undefined): ExampleParts {
  if (!plain) return { before: example, match: null, after: "" };
  const pattern = matchPattern(plain);
  const found = pattern.exec(example);
  if (!found) return { before: example, match: null, after: "" };
  const before = example.slice(0, found.index).split(" ");
  const after = example.slice(found.index + found[0].length).split(" ");
  return {
    before: before.length > contextPieces ? `…${before.slice(-contextPieces).join(" ")}` : before.join(" "),
    match: found[0],
    after: after.length > contextPieces ? `${after.slice(0, contextPieces).join(" ")}…` : after.join(" "),
  };
}
