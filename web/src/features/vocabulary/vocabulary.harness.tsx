// The Vocabulary screen over the fake controller with the rich library: a word due, one cooling down (shown a
// little while ago, with translations) and one learned, two suggestions and a settled estimate.
import { useDictation } from "../../dictation";
import { settingsStore } from "../../settings";
import type { HarnessContext, HarnessViews } from "../../testing/harness/views";
import { FIXED_NOW } from "../../testing/time";
import { VocabularyPage } from ".";

function Vocabulary() {
  const { dictation, state } = useDictation();
  if (!state.library) return null;
  return <VocabularyPage dictation={dictation} state={state} library={state.library} />;
}

function prepare({ dictation }: HarnessContext): void {
  // Stored settings outlive the page: no debugging marks.
  settingsStore.set({ debug: false });
  const library = dictation.getSnapshot().library;
  if (!library) return;
  const saved = library.saved.map((upgrade, index) =>
    index === 1 ? { ...upgrade, shownAt: new Date(FIXED_NOW.getTime() - 600_000), weaker: ["show", "display"], translations: ["vorführen", "zeigen"] } : upgrade,
  );
  dictation.set({ library: { ...library, saved } });
}

export default {
  vocabulary: {
    render: (context) => {
      prepare(context);
      return <Vocabulary />;
    },
    width: 1000,
    height: 760,
  },
} satisfies HarnessViews;
