import { useMemo, useState, type CSSProperties } from "react";
import type { DictationStats } from "../../backend/records";
import { classes, useElementWidth } from "../../kit";
import { cellGap, heatMap, heatMapGrid, heatStrength, hoveredDayText, labelColumn, legendCounts, systemWeekStart, wordsByDay, type HeatCell } from "./maths";

/** A cell's fill: the neutral fill for nothing, else the accent colour by the count. */
function cellColor(count: number, max: number): string {
  const strength = heatStrength(count, max);
  return strength === null ? "var(--color-fill)" : `color-mix(in srgb, var(--color-accent) ${strength}%, var(--color-white))`;
}

export interface HeatMapProps {
  days: DictationStats["days"];
  now: Date;
  /** First day of the week, 0 Sunday … 6 Saturday; the system language's by default. */
  weekStart?: number;
}

/** Words per day, week by week up to the current one, as wide as the card allows. */
export function HeatMap({ days, now, weekStart }: HeatMapProps) {
  const [ref, width] = useElementWidth();
  const [hovered, setHovered] = useState<HeatCell | null>(null);
  const start = useMemo(() => weekStart ?? systemWeekStart(), [weekStart]);
  const counts = useMemo(() => wordsByDay(days), [days]);
  const { columns, cell } = heatMapGrid(width);
  const map = heatMap(counts, columns, now, start);
  const step = cell + cellGap;
  const gridHeight = 7 * cell + 6 * cellGap;
  const place = (column: number, row: number): CSSProperties => ({
    left: labelColumn + column * step,
    top: row * step,
    width: cell,
    height: cell,
  });
  return (
    <div ref={ref} className="q-heat" data-columns={columns}>
      {columns > 0 && (
        <>
          <div className="q-heat-grid" style={{ height: gridHeight + 16 }} onMouseLeave={() => setHovered(null)}>
            {map.weekdays.map(
              (text, row) =>
                text && (
                  <span key={row} className="q-heat-weekday" style={{ top: row * step, height: cell, lineHeight: `${cell}px` }}>
                    {text}
                  </span>
                ),
            )}
            {map.columns.map((week, column) =>
              week.map((day, row) =>
                day.count === null ? null : (
                  <span
                    key={`${column}:${row}`}
                    className={classes("q-heat-cell", day.today && "q-heat-today", hovered?.day.getTime() === day.day.getTime() && "q-heat-hovered")}
                    data-day={day.day.getTime()}
                    data-words={day.count}
                    style={{ ...place(column, row), background: cellColor(day.count, map.max) }}
                    onMouseEnter={() => setHovered(day)}
                  />
                ),
              ),
            )}
            {map.months.map(({ column, text }) => (
              <span key={column} className="q-heat-month" style={{ left: labelColumn + column * step, top: gridHeight + 3 }}>
                {text}
              </span>
            ))}
          </div>
          <div className="q-heat-foot">
            <span className="q-heat-hover tabular">{hovered ? hoveredDayText(hovered) : "\u00a0"}</span>
            <span className="q-heat-legend">
              Less
              {legendCounts(map.max).map((count, k) => (
                <span key={k} className="q-heat-swatch" style={{ background: cellColor(count, map.max) }} />
              ))}
              More
            </span>
          </div>
        </>
      )}
    </div>
  );
}
