// Matching typed search text against shown text, the same way on every screen.

/** Whether the text contains the query, ignoring case. */
export function containsIgnoringCase(text: string, query: string): boolean {
  return text.toLowerCase().includes(query.toLowerCase());
}

/**
 * A global, case-insensitive Unicode expression that matches the query literally: the characters
 * . * + ? ^ $ { } ( ) | [ ] and backslash are escaped, and only those (under the Unicode flag any other escape
 * is an error).
 */
export function matchPattern(query: string): RegExp {
  return new RegExp(query.replace(/[.*+?^${}()|[\]\\]/g, "\\$&"), "giu");
}
