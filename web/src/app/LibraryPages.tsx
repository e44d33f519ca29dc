// Until the main window's shell exists: the screens built so far, the first one named by the address's "page"
// parameter, with the playback store and the undo key they need. Pages they open that are not built yet show
// nothing.
import { useMemo, useState } from "react";
import { useAccount } from "../account";
import { useDictation, type Page } from "../dictation";
import { DictionaryPage } from "../features/dictionary";
import { HomePage } from "../features/home";
import { InsightsPage } from "../features/insights";
import { AudioPlaybackProvider, createMainPlayback } from "../features/playback";
import { SnippetsPage } from "../features/snippets";
import { useUndoKey } from "../features/suggestions";
import { VocabularyPage } from "../features/vocabulary";
import { Spinner } from "../upgrade";

export function LibraryPages({ initial }: { initial: string }) {
  const { dictation, state } = useDictation();
  const { account } = useAccount();
  const playback = useMemo(() => createMainPlayback(account), [account]);
  const [page, setPage] = useState<string>(initial);
  useUndoKey(dictation);
  const library = state.library;
  return (
    <div className="library-pages" data-library-page={page} style={{ flex: 1, minHeight: 0 }}>
      <AudioPlaybackProvider store={playback}>
        {!library ? (
          <Spinner />
        ) : page === "home" ? (
          <HomePage dictation={dictation} state={state} library={library} onOpen={(next: Page) => setPage(next)} />
        ) : page === "dictionary" ? (
          <DictionaryPage dictation={dictation} library={library} />
        ) : page === "snippets" ? (
          <SnippetsPage dictation={dictation} state={state} library={library} />
        ) : page === "insights" ? (
          <InsightsPage dictation={dictation} state={state} />
        ) : page === "vocabulary" ? (
          <VocabularyPage dictation={dictation} state={state} library={library} />
        ) : null}
      </AudioPlaybackProvider>
    </div>
  );
}
