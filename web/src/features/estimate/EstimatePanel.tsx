import { useState, type ReactNode } from "react";
import type { VocabularyDetail } from "../../backend/records";
import { classes, useUiPref } from "../../kit";
import { formatNumber, Icon } from "../../upgrade";
import { shortDate } from "./charts";
import { barCaption, barChart, decimals, estimateSums, stretchWords } from "./texts";

/** A value over its label, as one term of a sum. */
function Term({ value, label, highlight, said }: { value: ReactNode; label?: ReactNode; highlight?: boolean; said?: boolean }) {
  return (
    <span className={classes("q-sum-term", highlight && "q-sum-highlight", said && "q-sum-said")}>
      <span className="q-sum-value tabular">{value}</span>
      {label !== undefined && <span className="q-sum-label">{label}</span>}
    </span>
  );
}

const Op = ({ children }: { children: ReactNode }) => <span className="q-sum-op">{children}</span>;

const chartHeight = 110;
const barsHeight = 92;

function StretchBars({ detail }: { detail: VocabularyDetail }) {
  const [hovered, setHovered] = useState<number | null>(null);
  const sums = estimateSums(detail, 0);
  const chart = barChart(sums, barsHeight);
  const slot = 100 / chart.bars.length;
  return (
    <div className="q-stretches">
      <div className="q-stretch-chart" style={{ height: chartHeight }} onMouseLeave={() => setHovered(null)}>
        <div className="q-stretch-bars" style={{ height: barsHeight }}>
          {chart.bars.map((bar, index) => (
            <span
              key={index}
              className={classes("q-stretch-bar", bar.live && "q-stretch-live")}
              data-bar={bar.live ? "live" : index + 1}
              style={{
                left: `${slot * index + slot * 0.15}%`,
                width: `${slot * 0.7}%`,
                height: bar.height,
                opacity: hovered !== null && hovered !== index ? 0.4 : 1,
              }}
              onMouseEnter={() => setHovered(index)}
            />
          ))}
          <span className="q-stretch-mean" style={{ bottom: chart.meanHeight }}>
            <span>full mean {decimals(sums.fullMean, 0, 2)}</span>
          </span>
        </div>
        <div className="q-stretch-dates">
          <span>{shortDate(detail.since)}</span>
          <span>Today</span>
        </div>
      </div>
      <div className="q-stretch-caption tabular">{barCaption(detail, sums, hovered)}</div>
    </div>
  );
}

export interface EstimatePanelProps {
  detail: VocabularyDetail;
  /** The number the card shows. */
  shown: number;
}

/** For developers: how the estimate is made from the rare words of each stretch of speech. */
export function EstimatePanel({ detail, shown }: EstimatePanelProps) {
  const [open, setOpen] = useUiPref("vocabularyDebugOpen", false);
  const sums = estimateSums(detail, shown);
  const n = sums.stretches.length;
  return (
    <div className="q-estimate-panel">
      <button type="button" className="q-estimate-toggle" aria-expanded={open} onClick={() => setOpen(!open)}>
        How {formatNumber(shown)} is made
        <Icon name="chevronRight" size={12} className={classes("q-chevron", open && "q-chevron-open")} />
      </button>
      {open && (
        <div className="q-estimate-detail">
          <div className="q-sum">
            <Term value={formatNumber(detail.floor)} label="floor" />
            <Op>× 2^(</Op>
            <Term value={decimals(sums.mean, 1)} label="mean" highlight />
            <Op>÷</Op>
            <Term value={formatNumber(detail.double)} label="doubling" />
            <Op>) =</Op>
            <Term value={formatNumber(sums.words)} label={`± ${decimals(detail.error * 100, 1)}%`} highlight />
          </div>
          <div className="q-sum">
            <Term value={decimals(sums.mean, 1)} label="mean" />
            <Op>= (</Op>
            <Term value={`${n} × ${decimals(sums.fullMean, 0, 2)}`} label="full stretches" />
            {sums.live !== undefined && (
              <>
                <Op>+</Op>
                <Term value={formatNumber(sums.live)} label={`live, ${sums.said}/${formatNumber(stretchWords)} said`} said />
              </>
            )}
            <Op>) ÷</Op>
            <Term value={decimals(n + sums.weight, 0, 3)} label="weights" />
          </div>
          {sums.words !== shown && (
            <div className="q-estimate-note">shown {formatNumber(shown)}: kept from an earlier day, the window is short</div>
          )}
          <div className="q-estimate-note tabular">
            {formatNumber(detail.window)}-day window · {formatNumber(detail.days)} days said · {formatNumber(detail.dictations)} dictations ·{" "}
            {formatNumber(detail.content)} content words · cap {formatNumber(detail.cap)}
          </div>
          {n > 0 && <StretchBars detail={detail} />}
        </div>
      )}
    </div>
  );
}
