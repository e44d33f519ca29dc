// The estimate's pictures with fixed data: the card with its projection, the history chart, the developer panel
// open, and the nine level icons at their three sizes and enlarged. Parameters of "estimate": points (a number of
// daily history points instead of the fixture's), state ("early", "toGo", "missing"), debug and open ("1": the
// developer panel shown, and open).
import { useDictation } from "../../dictation";
import { pageStorage, settingsStore } from "../../settings";
import { activeVocabularyFixture, fixtureDay } from "../../testing/fixtures";
import type { HarnessContext, HarnessViews } from "../../testing/harness/views";
import { ActiveVocabularyCard, EstimatePanel, HistoryChart, LevelIcon, levels } from ".";

function Estimate() {
  const { dictation, state } = useDictation();
  if (!state.library) return null;
  return (
    <div style={{ padding: 20, width: 680 }}>
      <ActiveVocabularyCard library={state.library} onOpenWord={(id) => dictation.openWord(id)} />
    </div>
  );
}

function prepare({ dictation, params }: HarnessContext): void {
  const library = dictation.getSnapshot().library;
  if (!library) return;
  const count = params.get("points");
  const fields: Parameters<typeof activeVocabularyFixture>[0] = {};
  if (count) {
    fields.points = Array.from({ length: Number(count) }, (_, i) => ({ day: fixtureDay(i - Number(count) + 1).toISOString(), words: 10_000 + i * 20 }));
  }
  const state = params.get("state");
  if (state === "early") Object.assign(fields, { points: [], ahead: undefined, likely: undefined, early: { low: 7_200, high: 9_800 }, neededDays: 3, words: 23_000 });
  if (state === "toGo") Object.assign(fields, { points: [], ahead: undefined, likely: undefined, needed: 5_000, words: 1_000 });
  const activeVocabulary = state === "missing" ? undefined : activeVocabularyFixture(fields);
  dictation.set({ library: { ...library, activeVocabulary, wordListMissing: state === "missing" } });
  // Stored settings outlive the page: say both every time.
  settingsStore.set({ debug: params.get("debug") === "1" });
  pageStorage().setItem("ui.vocabularyDebugOpen", params.get("open") === "1" ? "true" : "false");
}

function Charts() {
  const estimate = activeVocabularyFixture();
  return (
    <div style={{ display: "flex", flexDirection: "column", gap: 16, padding: 20, width: 640 }}>
      <HistoryChart points={estimate.points} selected={fixtureDay(-20)} onHover={() => {}} />
      <EstimatePanel detail={estimate.detail!} shown={11_300} />
    </div>
  );
}

function Icons() {
  return (
    <div style={{ display: "grid", gridTemplateColumns: "repeat(9, 80px)", gap: 8, padding: 16 }}>
      {levels.map((level, index) => (
        <div key={level.name} style={{ display: "flex", flexDirection: "column", alignItems: "center", gap: 6 }}>
          <LevelIcon level={index} size={64} />
          <span style={{ display: "flex", gap: 4, alignItems: "center" }}>
            <LevelIcon level={index} />
            <LevelIcon level={index} size={18} />
            <LevelIcon level={index} size={16} />
          </span>
          <span style={{ fontSize: "var(--text-caption)", color: level.color }}>{level.name}</span>
        </div>
      ))}
    </div>
  );
}

export default {
  estimate: {
    render: (context) => {
      prepare(context);
      return <Estimate />;
    },
    width: 720,
    height: 420,
  },
  "estimate-charts": {
    render: () => {
      pageStorage().setItem("ui.vocabularyDebugOpen", "true");
      return <Charts />;
    },
    width: 680,
    height: 560,
  },
  "level-icons": { render: () => <Icons />, width: 816, height: 140 },
} satisfies HarnessViews;
