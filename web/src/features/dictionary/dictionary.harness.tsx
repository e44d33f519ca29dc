// The Dictionary screen over the fake controller, with the rich library's words and a suggested spelling.
import { useDictation } from "../../dictation";
import type { HarnessViews } from "../../testing/harness/views";
import { DictionaryPage } from ".";

function Dictionary() {
  const { dictation, state } = useDictation();
  return state.library && <DictionaryPage dictation={dictation} library={state.library} />;
}

export default {
  dictionary: { render: () => <Dictionary />, width: 900, height: 700 },
} satisfies HarnessViews;
