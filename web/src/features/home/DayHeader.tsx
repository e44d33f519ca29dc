import { useRef } from "react";
import { dayLabel, Icon } from "../../upgrade";
import { dayOfIso, isoDay } from "./history";

export interface DayHeaderProps {
  day: Date;
  summary: string;
  /** The earliest day there are statistics for: the picker's lower bound. */
  first?: Date;
  /** Given when the user may jump to another day: called with the picked day's local midnight. */
  onPick?: (day: Date) => void;
}

/** A day's sticky header; a button that opens the date picker when picking is possible. */
export function DayHeader({ day, summary, first, onPick }: DayHeaderProps) {
  const field = useRef<HTMLInputElement>(null);
  const now = new Date();
  const label = (
    <>
      <span className="q-day-label">{dayLabel(day, now)}</span>
      {onPick && <Icon name="chevronDown" size={10} className="q-day-chevron" />}
      <span className="q-day-summary tabular">{summary}</span>
    </>
  );
  if (!onPick) return <div className="q-day-header">{label}</div>;
  const open = () => {
    const input = field.current!;
    input.value = isoDay(day);
    try {
      input.showPicker();
    } catch {
      input.focus();
      input.click();
    }
  };
  return (
    <div className="q-day-header">
      <button type="button" className="q-day-button" title="Go to a day" onClick={open}>
        {label}
      </button>
      <input
        ref={field}
        type="date"
        className="q-day-field"
        tabIndex={-1}
        aria-hidden="true"
        defaultValue={isoDay(day)}
        min={first ? isoDay(first) : undefined}
        max={isoDay(now)}
        onChange={(event) => {
          const picked = dayOfIso(event.target.value);
          if (picked) onPick(picked);
        }}
      />
    </div>
  );
}
