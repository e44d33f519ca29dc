// The suggestion lists as the Vocabulary and Dictionary screens show them, with the keyboard undo and a search
// field to type into.
import { useState } from "react";
import { useDictation } from "../../dictation";
import { SearchField } from "../../kit";
import type { HarnessViews } from "../../testing/harness/views";
import { SuggestedSpellingsSection, SuggestedUpgradesSection, useUndoKey } from ".";

function Suggestions() {
  const { dictation, state } = useDictation();
  const [search, setSearch] = useState("");
  useUndoKey(dictation);
  if (!state.library) return null;
  return (
    <div className="q-page">
      <div className="q-page-column">
        <SearchField value={search} onChange={setSearch} prompt="Search" />
        <SuggestedUpgradesSection dictation={dictation} library={state.library} />
        <SuggestedSpellingsSection dictation={dictation} library={state.library} />
      </div>
    </div>
  );
}

export default {
  suggestions: { render: () => <Suggestions />, width: 760, height: 600 },
} satisfies HarnessViews;
