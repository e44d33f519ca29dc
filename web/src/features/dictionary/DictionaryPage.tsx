import { useState } from "react";
import { randomId } from "../../backend";
import type { Library } from "../../backend/records";
import type { DictationController } from "../../dictation";
import { Card, EmptyState, FieldRow, FormDialog, PageLayout, SectionHeader } from "../../kit";
import { formatNumber, formatRelative, Icon } from "../../upgrade";
import { DeletableRow } from "../lists";
import { SuggestedSpellingsSection } from "../suggestions";
import { listTerms, saidText, type ListedTerm } from "./terms";

export function AddTermDialog({ onAdd, onClose }: { onAdd: (text: string) => void; onClose: () => void }) {
  const [text, setText] = useState("");
  return (
    <FormDialog
      header="Add to dictionary"
      footer="Quillo listens for this word and spells it exactly like this."
      action="Add"
      disabled={text.trim() === ""}
      onSubmit={() => onAdd(text.trim())}
      onClose={onClose}
    >
      <FieldRow label="Word or phrase" value={text} onChange={setText} placeholder="e.g. Kubernetes" autoFocus />
    </FormDialog>
  );
}

function TermRow({ dictation, listed }: { dictation: DictationController; listed: ListedTerm }) {
  const { term, count, last } = listed;
  return (
    <DeletableRow className="q-term" onDelete={() => dictation.send({ deleteTerm: { id: term.id } })}>
      <div className="q-term-text">
        <div className="q-term-word">{term.text}</div>
        {last && <div className="q-term-last">Last {formatRelative(last, new Date())}</div>}
      </div>
      <span className="q-term-said tabular">{saidText(count)}</span>
    </DeletableRow>
  );
}

/** The words the recogniser must spell as the user wants, how often each was said, and suggested spellings. */
export function DictionaryPage({ dictation, library }: { dictation: DictationController; library: Library }) {
  const [search, setSearch] = useState("");
  const [adding, setAdding] = useState(false);
  const listed = listTerms(library, search);
  const nothingYet = library.terms.length === 0 && library.spellings.length === 0 && search === "";
  return (
    <PageLayout title="Dictionary" search={{ value: search, onChange: setSearch, prompt: "Search dictionary" }}>
      <button type="button" className="q-add-bar" onClick={() => setAdding(true)}>
        <span className="q-add-bar-field">Word or phrase…</span>
        <span className="q-pill q-pill-neutral">
          <Icon name="plus" size={12} />
          Add
        </span>
      </button>
      {nothingYet && (
        <EmptyState
          icon="book"
          title="No words yet"
          detail="Add names, brands and jargon so Quillo spells them right. Words it mishears show up here too."
        />
      )}
      {search === "" && library.spellings.length > 0 && <SuggestedSpellingsSection dictation={dictation} library={library} />}
      {search !== "" && listed.length === 0 && <EmptyState search={search} />}
      {listed.length > 0 && (
        <section className="q-terms">
          <SectionHeader icon="book" color="var(--color-dictionary)" title="Your words" detail={formatNumber(listed.length)} />
          <Card padding={false}>
            {listed.map((entry) => (
              <TermRow key={entry.term.id} dictation={dictation} listed={entry} />
            ))}
          </Card>
        </section>
      )}
      {adding && (
        <AddTermDialog
          onAdd={(text) => dictation.send({ addTerm: { term: { id: randomId(), text } } })}
          onClose={() => setAdding(false)}
        />
      )}
    </PageLayout>
  );
}
