import type { MouseEvent } from "react";
import type { VocabularyPoint, WordRange } from "../../backend/records";
import { useElementWidth } from "../../kit";
import { formatNumber } from "../../upgrade";
import {
  axisLabelY,
  eloquentNative,
  pointOn,
  projectionGeometry,
  projectionHeight,
  projectionPick,
  round100,
  shortDate,
  wordsPerWeek,
  type ProjectionGeometry,
} from "./charts";
import { monotoneCurve, monotoneCurveBack, n2 } from "./curve";
import { levels } from "./levels";
import { LevelIcon } from "./LevelIcon";

const plotTop = 8;
const plotBottom = 160;
/** Up to this many history points get a dot. */
const dottedPoints = 31;

export interface ProjectionChartProps {
  points: readonly VocabularyPoint[];
  ahead: readonly VocabularyPoint[];
  likely?: WordRange;
  pace?: number;
  /** The hovered day, marked on the chart. */
  selected: Date | null;
  /** The hovered month mark (3, 6 or 12). */
  month: number | null;
  onHover(day: Date | null): void;
  onMonth(month: number | null): void;
  now: Date;
}

/** The estimate's history on the left and a year's projection with its likely range on the right. */
export function ProjectionChart(props: ProjectionChartProps) {
  const [ref, width] = useElementWidth();
  // Its height is held before the width is known, so nothing below moves when the drawing comes.
  return (
    <div ref={ref} className="q-chart" data-chart="projection" style={{ minHeight: projectionHeight }}>
      {width > 0 && <ProjectionDrawing {...props} width={width} />}
    </div>
  );
}

const monthLabel = (month: number) => (month === 12 ? "1 year" : `${month} months`);

function ProjectionDrawing({ points, ahead, likely, pace, selected, month, onHover, onMonth, now, width }: ProjectionChartProps & { width: number }) {
  const g = projectionGeometry({ points, ahead, likely, width, now });
  const { y } = g;
  const highs = g.future.map((point) => ({ x: point.x, y: y(point.high) }));
  const lows = g.future.map((point) => ({ x: point.x, y: y(point.words) }));
  const band = `${monotoneCurve(highs)}L${n2(g.end.x)} ${n2(y(g.end.words))}${monotoneCurveBack(lows)}Z`;
  const midline = monotoneCurve(g.future.map((point) => ({ x: point.x, y: y(point.mid) })));
  const picked = selected ? pointOn(g.history, selected) : undefined;
  const currentY = y(g.current);
  const endHovered = month !== null && month === ahead.length;
  // The end's labels stand right-aligned 4 px left of its dot.
  const endLabelX = g.end.x - 4 - 4;

  const pointer = (x: number) => {
    const pick = projectionPick(g, x);
    onHover(pick.day);
    onMonth(pick.month);
  };

  return (
    <svg width={width} height={projectionHeight} className="q-chart-svg">
      <rect className="q-chart-future" x={g.todayX} y={plotTop} width={g.plotWidth - g.todayX} height={plotBottom - plotTop} />
      <ValueGrid g={g} />
      <VerticalMarks g={g} />
      {g.eloquentLine && (
        <g className="q-chart-eloquent">
          <line x1={0} x2={g.plotWidth} y1={y(eloquentNative)} y2={y(eloquentNative)} strokeDasharray="4 3" />
          <text x={2} y={y(eloquentNative) + 13}>
            Eloquent native {formatNumber(eloquentNative)}
          </text>
        </g>
      )}
      {g.nextLevel && <NextLevel g={g} index={g.nextLevel.index} />}

      <path className="q-chart-band" d={band} />
      <path className="q-chart-midline" d={midline} />
      <line className="q-chart-still" x1={g.todayX} x2={g.end.x} y1={currentY} y2={currentY} />
      <text className="q-chart-label" x={g.end.x} y={currentY + 13} textAnchor="end">
        {formatNumber(g.current)} without new words
      </text>
      <path className="q-chart-line" d={monotoneCurve(g.history)} />
      {g.history.length <= dottedPoints &&
        g.history.map((point) => <circle key={point.day.getTime()} className="q-chart-dot" cx={point.x} cy={point.y} r={2.5} />)}

      {picked && (
        <g className="q-chart-selected" data-selected={picked.day.toISOString()}>
          <line x1={picked.x} x2={picked.x} y1={plotTop} y2={plotBottom} />
          <circle cx={picked.x} cy={picked.y} r={5} />
        </g>
      )}
      {g.marks.map(
        (mark) =>
          mark.month === month && <line key={mark.month} className="q-chart-hover-line" x1={mark.x} x2={mark.x} y1={plotTop} y2={plotBottom} />,
      )}
      {g.marks
        .filter((mark) => !mark.onEnd)
        .map((mark) => (
          <g key={mark.month} data-month={mark.month}>
            <circle className="q-chart-month" cx={mark.point.x} cy={y(mark.point.mid)} r={mark.month === month ? 5 : 3.5} />
            <text className="q-chart-label" x={mark.point.x} y={y(mark.point.mid) - 9} textAnchor="middle">
              ≈ {formatNumber(round100(mark.point.mid))}
            </text>
          </g>
        ))}
      {likely && <line className="q-chart-likely" x1={g.todayX} x2={g.todayX} y1={y(likely.low)} y2={y(likely.high)} data-likely="" />}
      <circle className="q-chart-today" cx={g.todayX} cy={currentY} r={4.5} />
      <g data-month={ahead.length} data-end="">
        <circle className="q-chart-end" cx={g.end.x} cy={y(g.end.mid)} r={endHovered ? 5 : 4} />
        <text className="q-chart-end-value" x={endLabelX} y={y(g.end.mid) - 10} textAnchor="end">
          ≈ {formatNumber(round100(g.end.mid))}
        </text>
        <text className="q-chart-label" x={endLabelX} y={y(g.end.mid) + 2} textAnchor="end">
          saving {wordsPerWeek(pace)} words and phrases a week
        </text>
      </g>
      <PointerArea
        width={g.plotWidth}
        height={projectionHeight}
        onMove={pointer}
        onLeave={() => {
          onHover(null);
          onMonth(null);
        }}
      />
    </svg>
  );
}

/** The plot's one pointer target: reports the pointer's x in the plot, and its leaving. */
export function PointerArea({ width, height, onMove, onLeave }: { width: number; height: number; onMove(x: number): void; onLeave(): void }) {
  return (
    <rect
      className="q-chart-pointer"
      x={0}
      y={0}
      width={width}
      height={height}
      onMouseMove={(event: MouseEvent<SVGRectElement>) => onMove(event.clientX - event.currentTarget.getBoundingClientRect().left)}
      onMouseLeave={onLeave}
    />
  );
}

/** Horizontal lines at round values, labelled right of the plot. */
export function ValueGrid({ g }: { g: Pick<ProjectionGeometry, "ticks" | "y" | "plotWidth"> }) {
  return (
    <g className="q-chart-grid">
      {g.ticks.map((tick) => (
        <g key={tick}>
          <line x1={0} x2={g.plotWidth} y1={g.y(tick)} y2={g.y(tick)} />
          <text x={g.plotWidth + 6} y={g.y(tick)} dominantBaseline="middle">
            {formatNumber(tick)}
          </text>
        </g>
      ))}
    </g>
  );
}

/** The first day, today and the month marks: a line each, labelled under the plot. */
function VerticalMarks({ g }: { g: ProjectionGeometry }) {
  const marks = [
    { key: "first", x: 0, text: shortDate(g.firstDay, g.firstDayWithYear), anchor: "start" as const, today: false },
    { key: "today", x: g.todayX, text: "Today", anchor: "middle" as const, today: true },
    ...g.marks.map((mark) => ({
      key: String(mark.month),
      x: mark.x,
      text: monthLabel(mark.month),
      anchor: mark.month === 12 ? ("end" as const) : ("middle" as const),
      today: false,
    })),
  ];
  return (
    <g className="q-chart-marks">
      {marks.map((mark) => (
        <g key={mark.key}>
          <line x1={mark.x} x2={mark.x} y1={plotTop} y2={plotBottom} />
          <text x={mark.x} y={axisLabelY} textAnchor={mark.anchor} className={mark.today ? "q-chart-today-label" : undefined}>
            {mark.text}
          </text>
        </g>
      ))}
    </g>
  );
}

/** The bound of the next level the projection reaches, in its colour with its icon. */
function NextLevel({ g, index }: { g: ProjectionGeometry; index: number }) {
  const level = levels[index]!;
  const at = g.y(level.from);
  return (
    <g className="q-chart-level" style={{ color: level.color }} data-level={level.name}>
      <line x1={0} x2={g.plotWidth} y1={at} y2={at} strokeDasharray="4 3" stroke="currentColor" />
      <LevelIcon level={index} size={16} x={2} y={at - 18} />
      <text x={22} y={at - 6} fill="currentColor">
        {level.name} {formatNumber(level.from)}
      </text>
    </g>
  );
}
