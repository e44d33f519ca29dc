// The Snippets screen over the fake controller and account.
import { useDictation } from "../../dictation";
import type { HarnessViews } from "../../testing/harness/views";
import { SnippetsPage } from ".";

function Snippets() {
  const { dictation, state } = useDictation();
  return state.library && <SnippetsPage dictation={dictation} state={state} library={state.library} />;
}

export default {
  snippets: { render: () => <Snippets />, width: 900, height: 700 },
} satisfies HarnessViews;
