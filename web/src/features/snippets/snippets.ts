// The snippets screen's rules: ready-made triggers, the chip colour of a trigger, and which snippets a search
// lists.
import type { Snippet } from "../../backend/records";
import { containsIgnoringCase } from "../../kit/textSearch";

export interface ReadyTrigger {
  trigger: string;
  text: string;
}

/** The address prefix of a profile page on the professional network. */
export const profileAddressPrefix = "https://www.linkedin.com/in/";

/** The five ready-made triggers, with what each starts as for the signed-in account. */
export function readyTriggers(account: { name?: string; email?: string } | null): ReadyTrigger[] {
  return [
    { trigger: "my name", text: account?.name ?? "" },
    { trigger: "my email", text: account?.email ?? "" },
    { trigger: "my LinkedIn", text: profileAddressPrefix },
    { trigger: "my phone number", text: "" },
    { trigger: "my address", text: "" },
  ];
}

/** The ready-made triggers no snippet has taken yet (compared ignoring case). */
export function remainingTriggers(ready: readonly ReadyTrigger[], snippets: readonly Snippet[]): ReadyTrigger[] {
  const taken = new Set(snippets.map((snippet) => snippet.trigger.toLowerCase()));
  return ready.filter((item) => !taken.has(item.trigger.toLowerCase()));
}

export type ChipTone = "blue" | "teal" | "orange" | "violet" | "green" | "pink" | "neutral";

/** In this order: the first row with a pattern found in the trigger (ignoring case) gives the colour. */
const chipPatterns: readonly [ChipTone, readonly string[]][] = [
  ["blue", ["mail"]],
  ["teal", ["calendar", "meet", "zoom"]],
  ["orange", ["address", "office", "home"]],
  ["violet", ["linkedin", "link", "url", "site"]],
  ["green", ["phone", "number", "mobile"]],
  ["pink", ["name"]],
];

export function chipTone(trigger: string): ChipTone {
  const text = trigger.toLowerCase();
  return chipPatterns.find(([, patterns]) => patterns.some((pattern) => text.includes(pattern)))?.[0] ?? "neutral";
}

/** All snippets for an empty search; otherwise those whose trigger or text contains it. */
export function listSnippets(snippets: readonly Snippet[], search: string): Snippet[] {
  if (search === "") return [...snippets];
  return snippets.filter((snippet) => containsIgnoringCase(snippet.trigger, search) || containsIgnoringCase(snippet.text, search));
}
