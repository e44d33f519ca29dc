import { useState } from "react";
import { dueUpgrades, type ActiveVocabulary, type Library } from "../../backend/records";
import { Card, useReviewClock } from "../../kit";
import { developerMode, useSettings } from "../../settings";
import { formatNumber, Spinner } from "../../upgrade";
import { EstimatePanel } from "./EstimatePanel";
import { HistoryChart } from "./HistoryChart";
import { LevelPopover } from "./LevelPopover";
import { ProjectionChart } from "./ProjectionChart";
import { estimateView, type EstimateView } from "./texts";

function Progress({ value }: { value: number }) {
  return (
    <div className="q-estimate-progress" role="progressbar" aria-valuemin={0} aria-valuemax={1} aria-valuenow={value}>
      <span style={{ width: `${value * 100}%` }} />
    </div>
  );
}

function Headline({ view }: { view: Extract<EstimateView, { headline: string }> }) {
  return (
    <div className="q-estimate-headline">
      <span className="q-estimate-number q-figure tabular">{view.headline}</span>
      <span className="q-estimate-caption">{view.caption}</span>
    </div>
  );
}

function Charts({ estimate, now, hovered, setHovered }: {
  estimate: ActiveVocabulary;
  now: Date;
  hovered: { day: Date | null; month: number | null };
  setHovered: (next: (old: { day: Date | null; month: number | null }) => { day: Date | null; month: number | null }) => void;
}) {
  const onHover = (day: Date | null) => setHovered((old) => (old.day?.getTime() === day?.getTime() ? old : { ...old, day }));
  const onMonth = (month: number | null) => setHovered((old) => (old.month === month ? old : { ...old, month }));
  if (estimate.ahead && estimate.ahead.length > 0) {
    return (
      <ProjectionChart
        points={estimate.points}
        ahead={estimate.ahead}
        likely={estimate.likely}
        pace={estimate.pace}
        selected={hovered.day}
        month={hovered.month}
        onHover={onHover}
        onMonth={onMonth}
        now={now}
      />
    );
  }
  return <HistoryChart points={estimate.points} selected={hovered.day} onHover={onHover} />;
}

export interface ActiveVocabularyCardProps {
  library: Library;
  onOpenWord: (id: string) => void;
}

/** How many words the user actively uses, how that grew and where it is heading, and today's words to review. */
export function ActiveVocabularyCard({ library, onOpenWord }: ActiveVocabularyCardProps) {
  const [hovered, setHovered] = useState<{ day: Date | null; month: number | null }>({ day: null, month: null });
  const settings = useSettings();
  const now = useReviewClock(library.saved);
  const estimate = library.activeVocabulary;
  const view = estimateView(estimate, library.wordListMissing, hovered);
  const due = dueUpgrades(library, now);
  const last = estimate?.points.at(-1);
  return (
    <Card className="q-estimate" data-card="estimate">
      <div className="q-estimate-head">
        <span className="q-muted">Active vocabulary</span>
        <LevelPopover words={view.kind === "points" ? view.shown : undefined} />
      </div>
      {view.kind === "points" && (
        <>
          <Headline view={view} />
          <Charts estimate={estimate!} now={new Date(now)} hovered={hovered} setHovered={setHovered} />
          {developerMode && settings.debug && estimate!.detail && <EstimatePanel detail={estimate!.detail} shown={last!.words} />}
        </>
      )}
      {view.kind === "early" && (
        <>
          <Headline view={view} />
          <p className="q-estimate-sentence">{view.sentence}</p>
          <Progress value={view.progress} />
        </>
      )}
      {view.kind === "toGo" && (
        <>
          <Headline view={view} />
          <p className="q-estimate-sentence">{view.sentence}</p>
          <Progress value={view.progress} />
          <div className="q-estimate-togo tabular">
            <span>{view.done}</span>
            <span>{view.remaining}</span>
          </div>
        </>
      )}
      {view.kind === "missing" && <p className="q-estimate-sentence">Needs the word list in Models/vocab-active.</p>}
      {view.kind === "loading" && (
        <div className="q-estimate-loading">
          <Spinner />
        </div>
      )}
      {due.length > 0 && (
        <div className="q-estimate-due">
          <div className="q-estimate-due-head">
            <span className="q-estimate-due-title">Today's words</span>
            <span className="tabular">{formatNumber(due.length)} due</span>
          </div>
          <div className="q-due-chips">
            {due.map((upgrade) => (
              <button key={upgrade.id} type="button" className="q-due-chip" onClick={() => onOpenWord(upgrade.id)}>
                {upgrade.better}
              </button>
            ))}
          </div>
        </div>
      )}
    </Card>
  );
}
