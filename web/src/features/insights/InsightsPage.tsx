import type { DictationStats, Library } from "../../backend/records";
import type { DictationController, DictationState } from "../../dictation";
import { Card, PageLayout } from "../../kit";
import { developerMode, useSettings } from "../../settings";
import { flagEmoji, formatNumber, Icon, languageName, nativeLanguageOf, Spinner } from "../../upgrade";
import { AppIcon } from "../playback";
import { HeatMap } from "./HeatMap";
import {
  durationText,
  englishColor,
  englishShare,
  fluencyStats,
  nativeColor,
  placeRows,
  secondsSaved,
  shareText,
  wordsPercentile,
} from "./maths";
import { SpeedCard } from "./SpeedCard";
import { StatCard } from "./StatCard";

const fluencyHelp =
  "Share of words that are um, uh and the like, and of words said twice in a row, and pauses per minute spent searching for a word; time saved is against typing at 40 words a minute. Transcription leaves some fillers out, so the real count runs higher.";

const struggleDot = "var(--color-alert)";

function FluencyCard({ stats }: { stats: DictationStats }) {
  const settings = useSettings();
  const debug = developerMode && settings.debug;
  const rows = fluencyStats(stats.thisWeek, stats.lastWeek).map((stat) => ({
    ...stat,
    dot: debug && stat.label === "struggles/min" ? struggleDot : undefined,
  }));
  return <StatCard name="fluency" title="Fluency this week" help={fluencyHelp} stats={rows} />;
}

function plural(count: number, one: string, many: string): string {
  return `${formatNumber(count)}${count === 1 ? one : many}`;
}

function StreakCard({ stats, now }: { stats: DictationStats; now: Date }) {
  return (
    <Card className="q-insight-card" data-card="streak">
      <div className="q-streak-head">
        <span className="q-streak-title">
          <Icon name="flame" size={16} style={{ color: "var(--color-orange)" }} />
          {formatNumber(stats.streak)} day streak
        </span>
        <span className="q-streak-longest tabular">Longest streak · {plural(stats.longestStreak, " day", " days")}</span>
      </div>
      <HeatMap days={stats.days} now={now} />
    </Card>
  );
}

function DictatedCard({ stats }: { stats: DictationStats }) {
  return (
    <StatCard
      name="dictated"
      title="Dictated"
      top={stats.totalWords > 0 ? wordsPercentile(stats.totalWords) : undefined}
      hero={{ value: formatNumber(stats.totalWords), label: "words" }}
      stats={[
        { value: formatNumber(stats.dictations), label: "dictations" },
        { value: durationText(secondsSaved(stats)), label: "saved" },
      ]}
    />
  );
}

interface LanguageCardProps {
  split: NonNullable<DictationStats["languages"]>;
  words: number;
  dictations: number;
  native: string | undefined;
}

function LanguageCard({ split, words, dictations, native }: LanguageCardProps) {
  const share = englishShare(split.englishWords, words);
  const english = flagEmoji("en");
  const nativeName = native ? languageName(native) : "Native";
  const nativeFlag = (native && flagEmoji(native)) || "🌐";
  const color = nativeColor(native);
  const mixed = Math.max(0, dictations - split.englishOnly - split.nativeOnly);
  return (
    <Card className="q-insight-card" data-card="languages">
      <div className="q-language-head">
        <span className="q-language-headline">
          {english} {shareText(share)} in English
        </span>
        <span className="q-muted tabular">{formatNumber(words)} words</span>
      </div>
      <div className="q-language-bar">
        {share > 0 && <span style={{ flexGrow: share, background: englishColor }} />}
        {share < 1 && <span style={{ flexGrow: 1 - share, background: color, opacity: 0.8 }} />}
      </div>
      <div className="q-language-legend">
        <span style={{ color: englishColor }}>{english} English</span>
        <span style={{ color }}>
          {nativeName} {nativeFlag}
        </span>
      </div>
      <div className="q-language-counts">
        <span className="q-language-count">
          <span className="tabular">{formatNumber(split.englishOnly)}</span> {english} English only
        </span>
        <span className="q-language-count">
          <span className="tabular">{formatNumber(mixed)}</span> mixed
        </span>
        <span className="q-language-count">
          <span className="tabular">{formatNumber(split.nativeOnly)}</span> {nativeFlag} {nativeName} only
        </span>
        <span className="q-language-aside">Dictations</span>
      </div>
    </Card>
  );
}

function PlacesCard({ usage, total }: { usage: DictationStats["appUsage"]; total: number }) {
  const rows = placeRows(usage, total);
  return (
    <Card className="q-insight-card" data-card="places">
      <div className="q-stat-card-head">
        <span className="q-insight-title">Where you dictate</span>
        <span className="q-muted tabular">{plural(usage.length, " place", " places")}</span>
      </div>
      {rows.length === 0 ? (
        <div className="q-muted">Apps and websites you dictate into show up here.</div>
      ) : (
        <div className="q-places">
          {rows.map((row, index) => (
            <div key={index} className="q-place" data-place={row.name}>
              <AppIcon bundleID={row.bundleID} site={row.site} size={22} />
              <span className="q-place-bar tabular" style={{ width: row.width, background: row.color }}>
                {row.percent}
              </span>
              <span className="q-place-name">
                {row.name}
                {row.app !== undefined && <span className="q-faint"> · {row.app}</span>}
              </span>
            </div>
          ))}
        </div>
      )}
    </Card>
  );
}

export interface InsightsPageProps {
  dictation: DictationController;
  state: DictationState;
}

/** Speed, fluency, streak, words dictated, languages and places, from the statistics the server keeps. */
export function InsightsPage({ state }: InsightsPageProps) {
  const library: Library | null = state.library;
  if (!library) {
    return (
      <PageLayout title="Insights">
        <div className="q-page-spinner">
          <Spinner />
        </div>
      </PageLayout>
    );
  }
  const { stats } = library;
  const now = new Date();
  const cap = library.settings.speedLimit ? library.rules.speedLimit : undefined;
  return (
    <PageLayout title="Insights">
      <div className="q-insights">
        <div className="q-insights-column">
          <SpeedCard wordsPerMinute={Math.round(stats.wordsPerMinute)} cap={cap} />
          <FluencyCard stats={stats} />
          <StreakCard stats={stats} now={now} />
        </div>
        <div className="q-insights-column">
          <DictatedCard stats={stats} />
          {stats.languages && stats.totalWords > 0 && (
            <LanguageCard split={stats.languages} words={stats.totalWords} dictations={stats.dictations} native={nativeLanguageOf(library)} />
          )}
          <PlacesCard usage={stats.appUsage} total={stats.totalWords} />
        </div>
      </div>
    </PageLayout>
  );
}
