// Word error counting: the edit distance between two texts' words (lower case, punctuation dropped).

const wordsOf = (text) => text.toLowerCase().match(/[a-z0-9']+/g) ?? [];

/** { errors, words }: substitutions, insertions and deletions turning `reference` into `hypothesis`. */
export function wordErrors(reference, hypothesis) {
  const ref = wordsOf(reference), hyp = wordsOf(hypothesis);
  let row = Array.from({ length: hyp.length + 1 }, (_, j) => j);
  for (let i = 1; i <= ref.length; i++) {
    const next = [i];
    for (let j = 1; j <= hyp.length; j++) {
      next[j] = Math.min(row[j] + 1, next[j - 1] + 1, row[j - 1] + (ref[i - 1] === hyp[j - 1] ? 0 : 1));
    }
    row = next;
  }
  return { errors: row[hyp.length], words: ref.length };
}
