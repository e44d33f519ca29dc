// Small presentational pieces of the main window's screens.
import type { HTMLAttributes, MouseEvent, ReactNode } from "react";
import { Icon, type IconName } from "../upgrade";

function classes(...names: (string | false | undefined)[]): string {
  return names.filter(Boolean).join(" ");
}
export { classes };

export interface CardProps extends HTMLAttributes<HTMLDivElement> {
  padding?: boolean;
  [data: `data-${string}`]: string | undefined;
}

/** A panel; other attributes (a tooltip, data attributes) go to its element. */
export function Card({ padding = true, className, children, ...rest }: CardProps) {
  return (
    <div {...rest} className={classes("q-card", padding && "q-card-padded", className)}>
      {children}
    </div>
  );
}

export interface EmptyStateProps {
  icon?: IconName;
  title?: ReactNode;
  detail?: ReactNode;
  /** The page's search text: when given, even empty, the state says that nothing matched. */
  search?: string;
}

export function EmptyState({ icon = "search", title, detail, search }: EmptyStateProps) {
  if (search !== undefined) {
    icon = "search";
    title = search === "" ? "No Results" : `No Results for “${search}”`;
    detail = "Check the spelling or try a new search.";
  }
  return (
    <div className="q-empty">
      <Icon name={icon} size={32} strokeWidth={1.5} className="q-empty-icon" />
      {title !== undefined && <div className="q-empty-title">{title}</div>}
      {detail !== undefined && <div className="q-empty-detail">{detail}</div>}
    </div>
  );
}

export interface SectionHeaderProps {
  icon: IconName;
  /** A CSS colour; the accent colour by default. */
  color?: string;
  title: ReactNode;
  detail?: ReactNode;
  children?: ReactNode;
}

export function SectionHeader({ icon, color = "var(--color-accent)", title, detail, children }: SectionHeaderProps) {
  return (
    <div className="q-section-header">
      <Icon name={icon} size={14} style={{ color }} />
      <span className="q-section-title">{title}</span>
      {detail !== undefined && <span className="q-section-detail tabular">{detail}</span>}
      {children !== undefined && <span className="q-section-aside">{children}</span>}
    </div>
  );
}

export function Keycap({ name }: { name: string }) {
  return <kbd className="q-keycap">{name}</kbd>;
}

export function SmallLabel({ text }: { text: ReactNode }) {
  return <div className="q-small-label">{text}</div>;
}

export type PillTone = "accent" | "misheard" | "snippets" | "neutral";

export interface PillButtonProps {
  children?: ReactNode;
  icon?: IconName;
  tone?: PillTone;
  disabled?: boolean;
  onClick?: () => void;
}

/** A click on the pill does not reach the row it sits in. */
export function PillButton({ children, icon, tone = "accent", disabled, onClick }: PillButtonProps) {
  return (
    <button
      type="button"
      className={`q-pill q-pill-${tone}`}
      disabled={disabled}
      onClick={(event) => {
        event.stopPropagation();
        onClick?.();
      }}
    >
      {icon && <Icon name={icon} size={12} />}
      {children}
    </button>
  );
}

export function PrimaryButton({ children, disabled, onClick }: { children?: ReactNode; disabled?: boolean; onClick?: () => void }) {
  return (
    <button type="button" className="q-primary" disabled={disabled} onClick={onClick}>
      {children}
    </button>
  );
}

export interface SettingRowProps {
  title: ReactNode;
  number?: number;
  detail?: ReactNode;
  secondary?: boolean;
  /** A developer-only row: tinted, with the hammer unless `hammer` says otherwise. */
  dev?: boolean;
  hammer?: boolean;
  disabled?: boolean;
  children?: ReactNode;
}

export function SettingRow({ title, number, detail, secondary = false, dev = false, hammer = dev, disabled = false, children }: SettingRowProps) {
  return (
    <div className={classes("q-setting-row", secondary && "q-setting-secondary", dev && "q-setting-dev")}>
      {hammer && <Icon name="hammer" size={12} className="q-setting-hammer" />}
      {number !== undefined && <span className={classes("q-setting-number", disabled && "q-dimmed")}>{number}</span>}
      <div className="q-setting-text">
        <div className={classes("q-setting-title", (secondary || disabled) && "q-muted")}>{title}</div>
        {detail !== undefined && <div className="q-setting-detail">{detail}</div>}
      </div>
      {children !== undefined && <div className="q-setting-control">{children}</div>}
    </div>
  );
}

export interface IconButtonProps {
  /** Its title and accessible name. */
  label: string;
  className?: string;
  onClick?: (event: MouseEvent<HTMLButtonElement>) => void;
  children?: ReactNode;
}

/** A small round button holding an icon; its click does not reach the row it sits in. */
export function IconButton({ label, className, onClick, children }: IconButtonProps) {
  return (
    <button
      type="button"
      className={classes("q-round-button", className)}
      title={label}
      aria-label={label}
      onClick={(event) => {
        event.stopPropagation();
        onClick?.(event);
      }}
    >
      {children}
    </button>
  );
}
