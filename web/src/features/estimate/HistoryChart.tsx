import type { VocabularyPoint } from "../../backend/records";
import { useElementWidth } from "../../kit";
import { startOfDay } from "../../upgrade";
import { historyGeometry, historyHeight, historyLabelY, pointOn } from "./charts";
import { monotoneCurve } from "./curve";
import { PointerArea, ValueGrid } from "./ProjectionChart";

export interface HistoryChartProps {
  points: readonly VocabularyPoint[];
  /** The hovered day, marked on the chart. */
  selected: Date | null;
  onHover(day: Date | null): void;
}

const plotTop = 6;
const plotBottom = 120;

/** How the estimate grew, day by day, over at least two weeks. */
export function HistoryChart({ points, selected, onHover }: HistoryChartProps) {
  const [ref, width] = useElementWidth();
  // Its height is held before the width is known, so nothing below moves when the drawing comes.
  if (width === 0) return <div ref={ref} className="q-chart" data-chart="history" style={{ minHeight: historyHeight }} />;
  const g = historyGeometry(points, width);
  const picked = selected ? pointOn(g.points, selected) : undefined;
  const pointer = (x: number) => {
    const time = g.timeAt(x).getTime();
    // The nearest whole day.
    onHover(startOfDay(new Date(time + 43_200_000)));
  };
  return (
    <div ref={ref} className="q-chart" data-chart="history">
      <svg width={width} height={historyHeight} className="q-chart-svg">
        <ValueGrid g={g} />
        <g className="q-chart-marks">
          {g.labels.map((label, index) => (
            <text key={index} x={label.x} y={historyLabelY} textAnchor={index === 0 ? "start" : index === g.labels.length - 1 ? "end" : "middle"}>
              {label.text}
            </text>
          ))}
        </g>
        <path className="q-chart-line" d={monotoneCurve(g.points)} />
        {g.points.map((point) => (
          <circle key={point.day.getTime()} className="q-chart-dot" cx={point.x} cy={point.y} r={2.5} />
        ))}
        {g.trailing.map((point, index) => (
          <circle key={index} className="q-chart-trailing" cx={point.x} cy={point.y} r={2.5} />
        ))}
        {selected && picked && (
          <g className="q-chart-selected" data-selected={selected.toISOString()}>
            <line x1={g.x(selected)} x2={g.x(selected)} y1={plotTop} y2={plotBottom} />
            <circle cx={g.x(selected)} cy={picked.y} r={5} />
          </g>
        )}
        <PointerArea width={g.plotWidth} height={historyHeight} onMove={pointer} onLeave={() => onHover(null)} />
      </svg>
    </div>
  );
}
