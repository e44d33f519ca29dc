// The coaching blocks beside the pill: the word just learned, the words due for review, the news of new
// suggestions, what was heard so far and the speed hint.
import { useMemo, useState } from "react";
import { overlaySurface } from "../../../theme/styles";
import { arrangeWords, Icon } from "../../../upgrade";
import { sendAction } from "../events";
import type { ShownDueWord } from "../snapshot";
import { namesGridHeight, newsRows, type NewsRowModel } from "./model";
import { Pill } from "./parts";

export function LearnedBanner({ term }: { term: { text: string } }) {
  return (
    <Pill height={30} className="ov-learned ov-fade-300">
      <button type="button" className="ov-learned-open" onClick={() => sendAction({ type: "openLearned" })}>
        <Icon name="bookA" size={12} strokeWidth={2.5} className="ov-muted" />
        <span>Added “{term.text}” to your dictionary</span>
      </button>
      <button type="button" className="ov-undo" onClick={() => sendAction({ type: "undoLearned" })}>
        Undo
      </button>
    </Pill>
  );
}

export function DueWordsBlock({ due, alignment }: { due: readonly ShownDueWord[]; alignment: string }) {
  const translated = due.some((word) => word.native !== undefined);
  // Snapshots come twenty a second while recording; the packing measures text, so it is redone only when
  // the words change.
  const words = due.map((word) => `${word.word.id} ${word.word.better} ${word.native ?? ""}`).join("\n");
  const rows = useMemo(() => arrangeWords(due), [words]);
  return (
    <div className="ov-due" style={{ alignItems: alignment }} data-translated={translated}>
      {rows.map((row, index) => (
        <div key={index} className="ov-due-row">
          {row.map((word) => (
            <DueWordChip key={word.word.id} word={word} translated={translated} />
          ))}
        </div>
      ))}
    </div>
  );
}

export function DueWordChip({ word, translated }: { word: ShownDueWord; translated: boolean }) {
  return (
    <button
      type="button"
      className={translated ? "ov-due-chip ov-due-translated" : "ov-due-chip"}
      style={overlaySurface}
      data-surface=""
      onClick={() => sendAction({ type: "openWord", id: word.word.id })}
    >
      <span className="ov-due-word">
        <span className="ov-due-dot" />
        <span className="ov-link">{word.word.better}</span>
      </span>
      {word.native !== undefined && <span className="ov-due-native ov-muted">{word.native}</span>}
    </button>
  );
}

export function HeardPanel({ text, names }: { text: string; names: readonly string[] }) {
  const [tab, setTab] = useState<"heard" | "names">("heard");
  const showNames = tab === "names" && names.length > 0;
  return (
    <div className="ov-heard" style={overlaySurface} data-surface="">
      {names.length > 0 && (
        <div className="ov-tabs" role="tablist">
          <button type="button" role="tab" aria-selected={!showNames} className="ov-tab" onClick={() => setTab("heard")}>
            Heard
          </button>
          <button type="button" role="tab" aria-selected={showNames} className="ov-tab" onClick={() => setTab("names")}>
            Names <span className="ov-tab-count tabular">{names.length}</span>
          </button>
        </div>
      )}
      {showNames ? (
        <div className="ov-names" style={{ height: namesGridHeight(names.length) }}>
          {names.map((name, index) => (
            <span key={index} className="ov-ellipsis">
              {name}
            </span>
          ))}
        </div>
      ) : (
        text !== "" && (
          <div className="ov-heard-text ov-muted">
            <span>{text}</span>
          </div>
        )
      )}
    </div>
  );
}

export function NewsCard({ suggested, spellings }: { suggested: readonly string[]; spellings: readonly string[] }) {
  return (
    <div className="ov-news" style={overlaySurface} data-surface="">
      {newsRows(suggested, spellings).map((row) => (
        <NewsRow key={row.page} {...row} />
      ))}
    </div>
  );
}

export function NewsRow({ icon, title, examples, page }: NewsRowModel) {
  return (
    <button
      type="button"
      className={`ov-news-row ov-news-${page}`}
      onClick={() => sendAction({ type: "openNews", page })}
    >
      <span className="ov-news-badge">
        <Icon name={icon} size={12} strokeWidth={2.5} />
      </span>
      <span className="ov-news-lines">
        <span className="ov-news-title ov-ellipsis">{title}</span>
        <span className="ov-news-examples ov-muted ov-ellipsis">{examples}</span>
      </span>
      <Icon name="arrowUpRight" size={11} strokeWidth={3} className="ov-news-arrow" />
    </button>
  );
}

export function SpeedHint({ speed }: { speed: number }) {
  return (
    <Pill height={28} className="ov-chip ov-gap-6 ov-speed">
      <Icon name="gauge" size={13} strokeWidth={2.5} className="ov-speeding" />
      <span className="ov-strong ov-speeding">Slow down</span>
      <span className="ov-wpm ov-muted tabular">{Math.round(speed)} wpm</span>
    </Pill>
  );
}
