import type { Library, Upgrade } from "../../backend/records";
import { flagEmoji, nativeLanguageOf } from "../../upgrade";
import { exampleParts } from "./lists";

export interface ExampleSentenceProps {
  example: string;
  plain?: string;
  better: string;
  /** A CSS colour; the vocabulary colour by default. */
  color?: string;
}

/** The example in typographic quotes with the plain phrase marked: struck out and replaced, or just stressed. */
export function ExampleSentence({ example, plain, better, color = "var(--color-vocabulary)" }: ExampleSentenceProps) {
  const { before, match, after } = exampleParts(example, plain);
  if (match === null) return <div className="q-example q-clamp-3">“{example}”</div>;
  const same = plain!.toLowerCase() === better.toLowerCase();
  return (
    <div className="q-example">
      “{before}
      {same ? (
        <strong style={{ color }}>{match}</strong>
      ) : (
        <>
          <span className="q-example-plain">{match}</span> <strong style={{ color }}>{better}</strong>
        </>
      )}
      {after}”
    </div>
  );
}

/** The upgrade's translations into the user's own language, behind its flag; nothing for English speakers. */
export function TranslationLine({ library, upgrade }: { library: Library; upgrade: Upgrade }) {
  const native = nativeLanguageOf(library);
  const [first, ...rest] = upgrade.translations ?? [];
  if (!native || first === undefined) return null;
  return (
    <div className="q-translation">
      {flagEmoji(native)}
      {"\u00a0\u00a0"}
      {first}
      {rest.length > 0 && <span className="q-faint">{rest.map((text) => ` · ${text}`).join("")}</span>}
    </div>
  );
}
