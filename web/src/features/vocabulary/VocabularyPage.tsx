import { useEffect, useState } from "react";
import type { Library } from "../../backend/records";
import type { DictationController, DictationState } from "../../dictation";
import { Card, EmptyState, PageLayout, PillButton, SectionHeader, SegmentedControl, useReviewClock } from "../../kit";
import { formatNumber, nativeLanguageOf } from "../../upgrade";
import { ActiveVocabularyCard } from "../estimate";
import { useStopPlaybackOnUnmount } from "../playback";
import { SuggestedUpgradesSection } from "../suggestions";
import { LearnWordDialog } from "./LearnWordDialog";
import { VocabularyWordRow } from "./VocabularyWordRow";
import { filterCounts, filters, listSaved, type Filter } from "./words";

export interface VocabularyPageProps {
  dictation: DictationController;
  state: DictationState;
  library: Library;
}

/** The words the user chose to learn, with their reviews, the estimate above them and the open suggestions. */
export function VocabularyPage({ dictation, state, library }: VocabularyPageProps) {
  const [filter, setFilter] = useState<Filter>("all");
  const [search, setSearch] = useState("");
  const [adding, setAdding] = useState(false);
  const now = useReviewClock(library.saved);
  useStopPlaybackOnUnmount();

  // A word asked for (from the overlay, or just added) must be in the list: every filter off. The page keeps it
  // while it lives and tells the controller it is done, so a later visit does not open it again.
  const request = state.wordRequest;
  const [opened, setOpened] = useState<{ id: string; at: number } | null>(null);
  useEffect(() => {
    if (!request) return;
    setOpened(request);
    setFilter("all");
    setSearch("");
    dictation.wordRequestDone(request.at);
  }, [request, dictation]);

  const counts = filterCounts(library.saved, now);
  const listed = listSaved(library.saved, filter, search, now);
  return (
    <PageLayout
      title="Vocabulary"
      accessory={
        <PillButton icon="plus" tone="neutral" onClick={() => setAdding(true)}>
          Add Word
        </PillButton>
      }
      search={{ value: search, onChange: setSearch, prompt: "Search vocabulary" }}
    >
      {search === "" && <ActiveVocabularyCard library={library} onOpenWord={(id) => dictation.openWord(id)} />}
      {search === "" && library.suggested.length > 0 && <SuggestedUpgradesSection dictation={dictation} library={library} />}
      {library.saved.length === 0 ? (
        <Card padding={false}>
          <EmptyState
            icon="book"
            title="Nothing to learn yet"
            detail={`Keep dictating. Every ${formatNumber(library.rules.analysisWords)} English words Quillo suggests stronger words and phrases on Home, and the ones you pick or add show up here to learn.`}
          />
        </Card>
      ) : (
        <section className="q-vocabulary">
          <SectionHeader icon="book" color="var(--color-vocabulary)" title="Your vocabulary">
            <SegmentedControl
              label="Show"
              value={filter}
              onChange={setFilter}
              options={filters.map((option) => ({ ...option, count: counts[option.value] }))}
            />
          </SectionHeader>
          <Card padding={false} className="q-suggestion-card">
            {listed.length === 0 ? (
              <EmptyState search={search} />
            ) : (
              listed.map((upgrade) => (
                <VocabularyWordRow
                  key={upgrade.id}
                  dictation={dictation}
                  library={library}
                  upgrade={upgrade}
                  opened={opened?.id === upgrade.id ? opened.at : undefined}
                  now={now}
                />
              ))
            )}
          </Card>
        </section>
      )}
      {adding && <LearnWordDialog dictation={dictation} state={state} native={nativeLanguageOf(library)} onClose={() => setAdding(false)} />}
    </PageLayout>
  );
}
