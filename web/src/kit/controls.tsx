// The controls of the settings lists: switch, segmented control and drop-down.
import { useRef, type KeyboardEvent } from "react";
import { formatNumber, Icon } from "../upgrade";

export interface SwitchProps {
  on: boolean;
  onChange?: (on: boolean) => void;
  disabled?: boolean;
  label: string;
}

export function Switch({ on, onChange, disabled, label }: SwitchProps) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={on}
      aria-label={label}
      className="q-switch"
      disabled={disabled}
      onClick={() => onChange?.(!on)}
    >
      <span className="q-switch-knob" />
    </button>
  );
}

export interface SegmentOption<T extends string> {
  value: T;
  label: string;
  count?: number;
}

export interface SegmentedControlProps<T extends string> {
  options: readonly SegmentOption<T>[];
  value: T;
  onChange?: (value: T) => void;
  disabled?: boolean;
  label: string;
}

/** A radio group: one tab stop, the arrow keys move the choice. */
export function SegmentedControl<T extends string>({ options, value, onChange, disabled, label }: SegmentedControlProps<T>) {
  const group = useRef<HTMLDivElement>(null);
  const chosen = Math.max(
    0,
    options.findIndex((option) => option.value === value),
  );
  const onKeyDown = (event: KeyboardEvent) => {
    const step = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 }[event.key];
    if (step === undefined || disabled || options.length === 0) return;
    event.preventDefault();
    const next = (chosen + step + options.length) % options.length;
    onChange?.(options[next]!.value);
    group.current?.querySelectorAll<HTMLElement>('[role="radio"]')[next]?.focus();
  };
  return (
    <div ref={group} role="radiogroup" aria-label={label} aria-disabled={disabled || undefined} className="q-segmented" onKeyDown={onKeyDown}>
      {options.map((option, index) => {
        const checked = option.value === value;
        return (
          <button
            key={option.value}
            type="button"
            role="radio"
            aria-checked={checked}
            tabIndex={index === chosen ? 0 : -1}
            disabled={disabled}
            className="q-segment"
            onClick={() => onChange?.(option.value)}
          >
            {option.label}
            {option.count !== undefined && <span className="q-segment-count tabular">{formatNumber(option.count)}</span>}
          </button>
        );
      })}
    </div>
  );
}

export interface SelectProps<T extends string> {
  value: T;
  options: readonly { value: T; label: string }[];
  onChange?: (value: T) => void;
  disabled?: boolean;
  label: string;
}

/** The platform drop-down without its own chrome. */
export function Select<T extends string>({ value, options, onChange, disabled, label }: SelectProps<T>) {
  return (
    <span className="q-select">
      <select aria-label={label} value={value} disabled={disabled} onChange={(event) => onChange?.(event.target.value as T)}>
        {options.map((option) => (
          <option key={option.value} value={option.value}>
            {option.label}
          </option>
        ))}
      </select>
      <Icon name="chevronDown" size={10} className="q-select-chevron" />
    </span>
  );
}
