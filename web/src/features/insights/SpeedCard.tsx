import { useState } from "react";
import { Card, classes } from "../../kit";
import { bandIndexOf, bandSegments, barOffset, speedBands, speedPercentile, speedTexts } from "./maths";
import { PercentileBadge } from "./StatCard";

export interface SpeedCardProps {
  /** Words per minute, whole. */
  wordsPerMinute: number;
  /** The pace coach's cap, when the coach is on. */
  cap?: number;
}

/** Speaking speed against the five speed bands: the band, the way to the next one, and the percentile. */
export function SpeedCard({ wordsPerMinute: w, cap }: SpeedCardProps) {
  const [hovered, setHovered] = useState<number | null>(null);
  const { headline, detail } = speedTexts(w, hovered, cap);
  const segments = bandSegments(w, cap);
  const named = hovered ?? (w > 0 ? bandIndexOf(w) : null);
  return (
    <Card className="q-insight-card" data-card="speed">
      <div className="q-insight-title">Speed</div>
      <div className="q-speed-head">
        <span className="q-speed-headline q-figure">{headline}</span>
        <span className="q-speed-detail tabular">{detail}</span>
        {w > 0 && <PercentileBadge percent={speedPercentile(w)} />}
      </div>
      <div className="q-band-bar" onMouseLeave={() => setHovered(null)}>
        {segments.map((segment) => {
          const band = speedBands[segment.index]!;
          return (
            <div
              key={band.name}
              className="q-band-segment"
              data-band={band.name}
              style={{
                flexGrow: segment.share,
                background: hovered === segment.index ? `color-mix(in srgb, ${band.color} 30%, transparent)` : undefined,
              }}
              onMouseEnter={() => setHovered(segment.index)}
            >
              {segment.hatched ? (
                <div className="q-band-hatch" />
              ) : (
                segment.filled > 0 && (
                  <div
                    className="q-band-fill"
                    style={{
                      width: `${segment.filled * 100}%`,
                      background: `color-mix(in srgb, var(--color-accent) ${40 + 15 * segment.index}%, var(--color-white))`,
                    }}
                  />
                )
              )}
            </div>
          );
        })}
        {cap !== undefined && <span className="q-band-marker q-band-marker-cap" data-marker="cap" style={{ left: barOffset(cap) }} />}
        {w > 0 && <span className="q-band-marker q-band-marker-speed" data-marker="speed" style={{ left: barOffset(w) }} />}
      </div>
      <div className="q-band-names">
        {segments.map((segment) => (
          <span
            key={segment.index}
            className={classes("q-band-name", named === segment.index && "q-band-name-current")}
            style={{ flexGrow: segment.share }}
          >
            {speedBands[segment.index]!.name}
          </span>
        ))}
      </div>
    </Card>
  );
}
