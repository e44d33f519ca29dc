// Dialogs: a modal panel over the window, and the form dialog built on it.
import { useEffect, useLayoutEffect, useRef, type KeyboardEvent, type ReactNode } from "react";
import { useEscapeLayer } from "./layers";

const focusable =
  'button:not([disabled]), [href], input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

export interface ModalProps {
  children?: ReactNode;
  onClose?: () => void;
  /** The dialog's accessible name. */
  label?: string;
}

/**
 * Escape, or a press on the dimmed backdrop itself, calls `onClose`. Focus moves into the panel, Tab stays in
 * it, and focus goes back where it was when the panel closes.
 */
export function Modal({ children, onClose, label }: ModalProps) {
  const panel = useRef<HTMLDivElement>(null);
  useEscapeLayer(onClose);
  useLayoutEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    const root = panel.current!;
    if (!root.contains(document.activeElement)) (root.querySelector<HTMLElement>(focusable) ?? root).focus();
    return () => before?.focus?.();
  }, []);
  const trapTab = (event: KeyboardEvent) => {
    if (event.key !== "Tab") return;
    const items = [...panel.current!.querySelectorAll<HTMLElement>(focusable)];
    if (items.length === 0) {
      event.preventDefault();
      return;
    }
    const first = items[0]!;
    const last = items[items.length - 1]!;
    if (event.shiftKey && (document.activeElement === first || document.activeElement === panel.current)) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && document.activeElement === last) {
      event.preventDefault();
      first.focus();
    }
  };
  return (
    <div
      className="q-modal-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose?.();
      }}
    >
      <div ref={panel} role="dialog" aria-modal="true" aria-label={label} tabIndex={-1} className="q-modal-panel" onKeyDown={trapTab}>
        {children}
      </div>
    </div>
  );
}

export interface FormDialogProps {
  header: ReactNode;
  footer?: ReactNode;
  /** The submit button's label. */
  action: string;
  disabled?: boolean;
  staysOpen?: boolean;
  busy?: ReactNode;
  onSubmit?: () => void;
  onClose?: () => void;
  children?: ReactNode;
}

/** Submitting (the button or Enter) never reloads; unless disabled it calls `onSubmit`, then closes. */
export function FormDialog({ header, footer, action, disabled, staysOpen = false, busy, onSubmit, onClose, children }: FormDialogProps) {
  return (
    <Modal onClose={onClose} label={typeof header === "string" ? header : undefined}>
      <form
        className="q-form"
        onSubmit={(event) => {
          event.preventDefault();
          if (disabled) return;
          onSubmit?.();
          if (!staysOpen) onClose?.();
        }}
      >
        <div className="q-form-header">{header}</div>
        <div className="q-card q-form-rows">{children}</div>
        {footer !== undefined && <div className="q-form-footer">{footer}</div>}
        <div className="q-form-actions">
          <div className="q-form-busy">{busy}</div>
          <button type="button" className="q-button" onClick={onClose}>
            Cancel
          </button>
          <button type="submit" className="q-button q-button-accent" disabled={disabled}>
            {action}
          </button>
        </div>
      </form>
    </Modal>
  );
}

/** Visible rows of a multi-line field: its line count, from 1 to 6 (longer texts scroll). */
export function fieldRows(value: string): number {
  return Math.min(6, Math.max(1, value.split("\n").length));
}

export interface FieldRowProps {
  label: string;
  value: string;
  onChange?: (value: string) => void;
  placeholder?: string;
  multiline?: boolean;
  autoFocus?: boolean;
  disabled?: boolean;
}

export function FieldRow({ label, value, onChange, placeholder, multiline = false, autoFocus = false, disabled = false }: FieldRowProps) {
  const field = useRef<HTMLInputElement & HTMLTextAreaElement>(null);
  // Focus after the dialog has placed its own first focus.
  useEffect(() => {
    if (autoFocus) field.current?.focus();
  }, [autoFocus]);
  const common = {
    ref: field,
    className: "q-field-input selectable",
    "aria-label": label,
    value,
    placeholder,
    disabled,
    onChange: (event: { target: { value: string } }) => onChange?.(event.target.value),
  };
  return (
    <label className="q-field-row">
      <span className="q-field-label">{label}</span>
      {multiline ? <textarea rows={fieldRows(value)} {...common} /> : <input type="text" {...common} />}
    </label>
  );
}
