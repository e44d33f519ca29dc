// The frame of a page that announces a feature to come: sample content greyed out under a floating badge, and
// the strip of headline numbers both previews open with.
import type { ReactNode } from "react";
import { Icon, type IconName } from "../../upgrade";

export function ComingSoonFrame({ label, children }: { label: string; children?: ReactNode }) {
  return (
    <div className="q-soon-frame" data-coming-soon="">
      <div className="q-soon-content">{children}</div>
      <div className="q-soon-pill">
        <Icon name="hammer" size={13} />
        {label}
      </div>
    </div>
  );
}

/** Sample content nothing reaches: no pointer, no focus. */
export function Inert({ children }: { children?: ReactNode }) {
  return (
    <div inert className="q-soon-inert">
      {children}
    </div>
  );
}

export interface PreviewStat {
  icon: IconName;
  value: string;
  label: string;
}

export function PreviewStats({ stats }: { stats: readonly PreviewStat[] }) {
  return (
    <div className="q-preview-stats">
      {stats.map((stat) => (
        <div key={stat.label} className="q-preview-stat">
          <Icon name={stat.icon} size={18} className="q-preview-stat-icon" />
          <div className="q-preview-stat-value tabular">{stat.value}</div>
          <div className="q-preview-stat-label">{stat.label}</div>
        </div>
      ))}
    </div>
  );
}
