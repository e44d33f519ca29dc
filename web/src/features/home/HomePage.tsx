import { startTransition, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import type { Library } from "../../backend/records";
import type { DictationController, DictationState, Page } from "../../dictation";
import { afterNextPaint, Card, EmptyState, Keycap, PageLayout } from "../../kit";
import { formatCompact, formatNumber, Icon, Spinner, suggestionsOn } from "../../upgrade";
import { useStopPlaybackOnUnmount } from "../playback";
import { SuggestedSpellingsSection, SuggestedUpgradesSection } from "../suggestions";
import { DayHeader } from "./DayHeader";
import { HistoryEntryRow } from "./HistoryEntryRow";
import { daySummary, emptyKind, entriesToShow, greeting, groupByDay, isoDay, nextMidnight, totalsByDay } from "./history";
import { LoadMoreSentinel } from "./LoadMoreSentinel";
import { useHistorySearch } from "./useHistorySearch";

function StatValue({ value, label, icon }: { value: string; label: string; icon?: ReactNode }) {
  return (
    <span className="q-stat">
      <span className="q-stat-value tabular">
        {icon}
        {value}
      </span>
      <span className="q-stat-label">{label}</span>
    </span>
  );
}

/** How to dictate, or why dictating is not possible yet. */
function Subtitle({ dictation, state }: { dictation: DictationController; state: DictationState }) {
  if ("ready" in state.status.speech && state.online) {
    const key = dictation.keyLabel(state.shortcut);
    // Each sentence stays whole, so a narrow line breaks between them and never strands a key.
    return (
      <span className="q-home-how">
        <span>
          Hold <Keycap name={key} /> in any app and speak.
        </span>{" "}
        <span>
          <Keycap name={key} />
          <Keycap name={key} /> for hands-free.
        </span>
      </span>
    );
  }
  return (
    <span className="q-home-how">
      {"loading" in state.status.speech && <Spinner size={11} />}
      {dictation.statusText}
    </span>
  );
}

/** Entries drawn in the page's first frame: more than a tall window shows. */
export const firstFrameEntries = 20;

/**
 * How many of `count` entries to draw: a screenful until the first frame with entries has been painted, then
 * all of them. The rest of a long history would otherwise hold back the first picture of the page.
 */
function useScreenfulFirst(count: number): number {
  const [painted, setPainted] = useState(false);
  const waiting = !painted && count > 0;
  useEffect(() => {
    if (!waiting) return;
    return afterNextPaint(() => startTransition(() => setPainted(true)));
  }, [waiting]);
  return painted ? count : Math.min(count, firstFrameEntries);
}

export interface HomePageProps {
  dictation: DictationController;
  state: DictationState;
  library: Library;
  onOpen: (page: Page) => void;
}

/** The first page: a greeting, the headline numbers, the newest suggestions and the history by day. */
export function HomePage({ dictation, state, library, onOpen }: HomePageProps) {
  const [typed, setTyped] = useHistorySearch(dictation, state.search);
  useStopPlaybackOnUnmount();
  const searching = typed !== "";
  const shown = entriesToShow(typed, state);
  const drawn = useScreenfulFirst(shown.length);
  const groups = groupByDay(drawn < shown.length ? shown.slice(0, drawn) : shown);
  const empty = emptyKind(shown.length, typed, state.search);

  const column = useRef<HTMLDivElement>(null);
  const scrollTarget = useRef<Date | "first" | null>(null);
  // A changed search starts at the top. A page just drawn is there already: scrolling it would lay the whole page
  // out before its first frame.
  const searched = useRef(state.search);
  useLayoutEffect(() => {
    if (searched.current === state.search) return;
    searched.current = state.search;
    column.current?.closest(".q-page")?.scrollTo({ top: 0 });
  }, [state.search]);
  // Newer entries above, or a jump: the day that was to be on top is put back there.
  useLayoutEffect(() => {
    const target = scrollTarget.current;
    if (target === null) return;
    scrollTarget.current = null;
    const selector = target === "first" ? "[data-day]" : `[data-day="${isoDay(target)}"]`;
    column.current?.querySelector(selector)?.scrollIntoView({ block: "start" });
  }, [shown]);

  const days = library.stats.days;
  const dayTotals = useMemo(() => totalsByDay(days), [days]);
  // The first and last day shown may go on beyond the loaded entries.
  const partial = (index: number) => (index === 0 && state.hasNewer) || (index === groups.length - 1 && state.hasOlder);
  // Searching lists only the matches: the whole day's totals would not describe them.
  const summary = (index: number) => {
    const group = groups[index]!;
    return daySummary(group.entries, searching ? undefined : dayTotals.get(group.day.getTime()), partial(index));
  };
  const first = days.length > 0 ? new Date(Math.min(...days.map((d) => d.day.getTime()))) : undefined;
  const jump = (day: Date) => {
    scrollTarget.current = "first";
    dictation.showHistory({ search: "", page: { jump: { to: nextMidnight(day) } } });
  };
  const { stats } = library;

  return (
    <PageLayout
      title={searching ? undefined : greeting(new Date())}
      subtitle={searching ? undefined : <Subtitle dictation={dictation} state={state} />}
      accessory={
        searching ? undefined : (
          <button type="button" className="q-stats-button" onClick={() => onOpen("insights")}>
            <StatValue value={formatCompact(stats.totalWords)} label="words" />
            <StatValue value={formatNumber(Math.round(stats.wordsPerMinute))} label="wpm" />
            <StatValue value={formatNumber(stats.streak)} label="day streak" icon={<Icon name="flame" size={14} className="q-flame" />} />
          </button>
        )
      }
      search={{ value: typed, onChange: setTyped, prompt: "Search dictations" }}
    >
      <div ref={column} className="q-home">
        {!searching && suggestionsOn(library.settings) && library.suggested.length > 0 && (
          <SuggestedUpgradesSection dictation={dictation} library={library} seeAll={() => onOpen("vocabulary")} />
        )}
        {!searching && library.spellings.length > 0 && (
          <SuggestedSpellingsSection dictation={dictation} library={library} seeAll={() => onOpen("dictionary")} />
        )}
        {empty === "noResults" && <EmptyState search={typed} />}
        {empty === "noDictations" && <EmptyState icon="waveform" title="No dictations yet" detail="Your dictations show up here." />}
        {shown.length > 0 && (
          <div className="q-history">
            {state.hasNewer && (
              <LoadMoreSentinel
                generation={shown.length}
                onVisible={() => {
                  scrollTarget.current = groups[0]!.day;
                  dictation.loadNewer();
                }}
              />
            )}
            {groups.map((group, index) => (
              <section key={group.day.getTime()} className="q-day" data-day={isoDay(group.day)}>
                <DayHeader day={group.day} summary={summary(index)} first={first} onPick={searching ? undefined : jump} />
                <Card padding={false} className="q-day-card">
                  {group.entries.map((entry) => (
                    <HistoryEntryRow
                      key={entry.id}
                      dictation={dictation}
                      entry={entry}
                      recorded={state.recordings.includes(entry.id)}
                      search={typed}
                    />
                  ))}
                </Card>
              </section>
            ))}
            {state.hasOlder && <LoadMoreSentinel generation={shown.length} onVisible={() => dictation.loadOlder()} />}
          </div>
        )}
      </div>
    </PageLayout>
  );
}
