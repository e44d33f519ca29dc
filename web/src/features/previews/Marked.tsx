import type { ReactNode } from "react";
import { markOccurrences } from "./samples";

/** The text with the first occurrence of each string marked. */
export function Marked({ text, strings, className }: { text: string; strings: readonly (string | null | undefined)[]; className: string }) {
  const parts: ReactNode[] = [];
  let at = 0;
  for (const { start, end } of markOccurrences(text, strings)) {
    if (start > at) parts.push(text.slice(at, start));
    parts.push(
      <mark key={start} className={className}>
        {text.slice(start, end)}
      </mark>,
    );
    at = end;
  }
  if (at < text.length) parts.push(text.slice(at));
  return <>{parts}</>;
}
