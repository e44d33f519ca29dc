import { useState, type ReactNode } from "react";
import type { Library } from "../../backend/records";
import type { DictationController } from "../../dictation";
import { Card, type PillTone } from "../../kit";
import { formatNumber, type IconName } from "../../upgrade";
import { ExampleSentence, TranslationLine } from "./ExampleSentence";
import { shownRows } from "./lists";
import { SuggestionRow } from "./SuggestionRow";
import { SuggestionSectionHeader } from "./SuggestionSectionHeader";
import { undoStack } from "./undo";

interface ListRow {
  id: string;
  before: string;
  after: string;
  note: string;
  detail: ReactNode;
}

interface SuggestionListProps {
  title: string;
  icon: IconName;
  color: string;
  tone: PillTone;
  strike: boolean;
  action: string;
  rows: ListRow[];
  /** Rows shown with "See all". */
  short: number;
  seeAll?: () => void;
  detail?: ReactNode;
  onAdd(id: string): void;
  onDismiss(id: string): void;
}

/** A titled card of suggestion rows with one selected row and the expand toggle, both kept while on screen. */
function SuggestionList({ title, icon, color, tone, strike, action, rows, short, seeAll, detail, onAdd, onDismiss }: SuggestionListProps) {
  const [chosen, setChosen] = useState<string | null>(null);
  const [expanded, setExpanded] = useState(false);
  const shown = shownRows(rows.length, { short, seeAll: seeAll !== undefined, expanded });
  // A row that left the list (accepted, dismissed, or gone with a library update) is no longer selected.
  const selected = rows.some((row) => row.id === chosen) ? chosen : null;
  return (
    <section className="q-suggestions" data-suggestions={title}>
      <SuggestionSectionHeader
        title={title}
        icon={icon}
        color={color}
        count={rows.length}
        shown={shown}
        expanded={expanded}
        onExpand={setExpanded}
        seeAll={seeAll}
        detail={detail}
      />
      <Card padding={false} className="q-suggestion-card">
        {rows.slice(0, shown).map((row) => (
          <SuggestionRow
            key={row.id}
            before={row.before}
            after={row.after}
            note={row.note}
            tone={tone}
            strike={strike}
            action={action}
            selected={row.id === selected}
            detail={row.detail}
            onSelect={() => setChosen(row.id === selected ? null : row.id)}
            onAdd={() => onAdd(row.id)}
            onDismiss={() => onDismiss(row.id)}
          />
        ))}
      </Card>
    </section>
  );
}

export interface SuggestionSectionProps {
  dictation: DictationController;
  library: Library;
  /** Opens the list's own screen; given on Home, where the list is short. */
  seeAll?: () => void;
}

/** Plain words and phrases the user leans on, each with a stronger one to learn. */
export function SuggestedUpgradesSection({ dictation, library, seeAll }: SuggestionSectionProps) {
  const detail = seeAll
    ? undefined
    : library.analyzing
      ? "Finding new words…"
      : `New in ${formatNumber(library.wordsUntilAnalysis)} English words`;
  return (
    <SuggestionList
      title="Suggested"
      icon="sparkles"
      color="var(--color-vocabulary)"
      tone="accent"
      strike={false}
      action="Learn"
      short={5}
      seeAll={seeAll}
      detail={detail}
      rows={library.suggested.map((upgrade) => ({
        id: upgrade.id,
        before: upgrade.plain,
        after: upgrade.better,
        note: upgrade.note,
        detail: (
          <>
            <TranslationLine library={library} upgrade={upgrade} />
            <ExampleSentence example={upgrade.example} plain={upgrade.plain} better={upgrade.better} />
          </>
        ),
      }))}
      onAdd={(id) => dictation.send({ addUpgrade: { id } })}
      onDismiss={(id) => undoStack.push(dictation.dismissUpgrade(id))}
    />
  );
}

/** Words the recogniser misheard, each with the spelling to add to the dictionary. */
export function SuggestedSpellingsSection({ dictation, library, seeAll }: SuggestionSectionProps) {
  return (
    <SuggestionList
      title="Suggested for your dictionary"
      icon="ear"
      color="var(--color-misheard)"
      tone="misheard"
      strike
      action="Add"
      short={3}
      seeAll={seeAll}
      rows={library.spellings.map((spelling) => ({
        id: spelling.id,
        before: spelling.heard,
        after: spelling.word,
        note: spelling.reason,
        detail: spelling.example !== undefined && (
          <ExampleSentence example={spelling.example} plain={spelling.heard} better={spelling.word} color="var(--color-misheard)" />
        ),
      }))}
      onAdd={(id) => dictation.send({ addSpelling: { id } })}
      onDismiss={(id) => undoStack.push(dictation.dismissSpelling(id))}
    />
  );
}
