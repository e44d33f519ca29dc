import { useState } from "react";
import { useAccount } from "../../account";
import { randomId } from "../../backend";
import type { Library, Snippet } from "../../backend/records";
import type { DictationController, DictationState } from "../../dictation";
import { classes, EmptyState, FieldRow, FormDialog, Keycap, PageLayout, SectionHeader } from "../../kit";
import { formatNumber, Icon } from "../../upgrade";
import { DeletableRow } from "../lists";
import { chipTone, listSnippets, readyTriggers, remainingTriggers, type ReadyTrigger } from "./snippets";

export interface SnippetEditorProps {
  initial: ReadyTrigger;
  onAdd: (trigger: string, text: string) => void;
  onClose: () => void;
}

export function SnippetEditor({ initial, onAdd, onClose }: SnippetEditorProps) {
  const [trigger, setTrigger] = useState(initial.trigger);
  const [text, setText] = useState(initial.text);
  return (
    <FormDialog
      header="Add a snippet"
      action="Add"
      disabled={trigger.trim() === "" || text.trim() === ""}
      onSubmit={() => onAdd(trigger.trim(), text.trim())}
      onClose={onClose}
    >
      <FieldRow label="When you say" value={trigger} onChange={setTrigger} placeholder="e.g. my email" autoFocus={initial.trigger === ""} />
      <FieldRow
        label="Quillo pastes"
        value={text}
        onChange={setText}
        placeholder="e.g. you@example.com"
        multiline
        autoFocus={initial.trigger !== ""}
      />
    </FormDialog>
  );
}

function SnippetRow({ dictation, snippet }: { dictation: DictationController; snippet: Snippet }) {
  return (
    <DeletableRow className="q-card q-snippet" onDelete={() => dictation.send({ deleteSnippet: { id: snippet.id } })}>
      <span className={`q-snippet-chip q-chip-${chipTone(snippet.trigger)}`}>{snippet.trigger}</span>
      <Icon name="arrowRight" size={10} className="q-snippet-arrow" />
      <span className="q-snippet-text q-clamp-4">{snippet.text}</span>
    </DeletableRow>
  );
}

export interface SnippetsPageProps {
  dictation: DictationController;
  state: DictationState;
  library: Library;
}

/** Spoken triggers and the text pasted in their place. */
export function SnippetsPage({ dictation, state, library }: SnippetsPageProps) {
  const { state: account } = useAccount();
  const [search, setSearch] = useState("");
  const [editing, setEditing] = useState<ReadyTrigger | null>(null);
  const remaining = remainingTriggers(readyTriggers(account.session), library.snippets);
  const listed = listSnippets(library.snippets, search);
  return (
    <PageLayout title="Snippets" search={{ value: search, onChange: setSearch, prompt: "Search snippets" }}>
      <button type="button" className="q-add-bar" onClick={() => setEditing({ trigger: "", text: "" })}>
        <span className="q-add-bar-field">
          <Keycap name={dictation.keyLabel(state.shortcut)} />
          When you say…
        </span>
        <Icon name="arrowRight" size={10} className="q-snippet-arrow" />
        <span className="q-snippets-pastes">Quillo pastes…</span>
        <span className="q-snippets-plus" aria-hidden="true">
          <Icon name="plus" size={12} />
        </span>
      </button>
      {search === "" && remaining.length > 0 && (
        <section className={classes("q-ready", library.snippets.length === 0 && "q-ready-centred")}>
          <div className="q-ready-title">The stuff you shouldn't have to retype</div>
          <div className="q-ready-line">Say a phrase and Quillo pastes what it stands for.</div>
          <div className="q-ready-chips">
            {remaining.map((item) => (
              <button key={item.trigger} type="button" className="q-ready-chip" onClick={() => setEditing(item)}>
                <Icon name="plus" size={12} />
                {item.trigger}
              </button>
            ))}
          </div>
        </section>
      )}
      {search !== "" && listed.length === 0 && <EmptyState search={search} />}
      {listed.length > 0 && (
        <section className="q-snippets">
          <SectionHeader icon="textPlus" color="var(--color-snippets)" title="Your snippets" detail={formatNumber(listed.length)} />
          {listed.map((snippet) => (
            <SnippetRow key={snippet.id} dictation={dictation} snippet={snippet} />
          ))}
        </section>
      )}
      {editing && (
        <SnippetEditor
          initial={editing}
          onAdd={(trigger, text) => dictation.send({ addSnippet: { snippet: { id: randomId(), trigger, text } } })}
          onClose={() => setEditing(null)}
        />
      )}
    </PageLayout>
  );
}
