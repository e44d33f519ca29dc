import type { ReactNode } from "react";
import { Card } from "../../kit";
import { percentText } from "./maths";

/** A green pill: "Top 5.0%". */
export function PercentileBadge({ percent }: { percent: number }) {
  return <span className="q-percentile q-success-pill tabular">Top {percentText(percent)}%</span>;
}

export interface CardStat {
  value: ReactNode;
  /** Shown faint after the value: "↓0.7%". */
  change?: string;
  label: ReactNode;
  /** A 6 px dot of this colour before the label. */
  dot?: string;
}

export interface StatCardProps {
  title: string;
  /** The percentile of the badge at the title's right. */
  top?: number;
  hero?: { value: ReactNode; label: ReactNode };
  stats: CardStat[];
  /** The whole card's tooltip. */
  help?: string;
  /** Names the card for tests. */
  name?: string;
}

/** A card with a title, an optional big figure and a row of small ones. */
export function StatCard({ title, top, hero, stats, help, name }: StatCardProps) {
  return (
    <Card className="q-insight-card" title={help} data-card={name}>
      <div className="q-stat-card-head">
        <span className="q-insight-title">{title}</span>
        {top !== undefined && <PercentileBadge percent={top} />}
      </div>
      {hero && (
        <div className="q-stat-hero">
          <span className="q-figure tabular">{hero.value}</span>
          <span className="q-stat-hero-label">{hero.label}</span>
        </div>
      )}
      <div className="q-card-stats">
        {stats.map((stat, index) => (
          <div key={index} className="q-card-stat">
            <div>
              <span className="q-card-stat-value tabular">{stat.value}</span>
              {stat.change !== undefined && <span className="q-card-stat-change tabular">{stat.change}</span>}
            </div>
            <div className="q-card-stat-label">
              {stat.dot !== undefined && <span className="q-dot" style={{ background: stat.dot }} />}
              {stat.label}
            </div>
          </div>
        ))}
      </div>
    </Card>
  );
}
