import { useEffect, useRef } from "react";
import { Icon } from "../upgrade";

// Mounted search fields, latest last: Ctrl+F (or Meta+F) goes to the latest one on screen. With none mounted,
// the key is left alone.
const fields: HTMLInputElement[] = [];

function onKeyDown(event: KeyboardEvent): void {
  if (!(event.ctrlKey || event.metaKey) || event.altKey || event.shiftKey || event.key.toLowerCase() !== "f") return;
  const field = [...fields].reverse().find((input) => input.getClientRects().length > 0) ?? fields.at(-1);
  if (!field) return;
  event.preventDefault();
  field.focus();
  field.select();
}

export interface SearchFieldProps {
  value: string;
  onChange?: (value: string) => void;
  prompt?: string;
}

export function SearchField({ value, onChange, prompt }: SearchFieldProps) {
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    const field = input.current!;
    if (fields.length === 0) window.addEventListener("keydown", onKeyDown);
    fields.push(field);
    return () => {
      fields.splice(fields.indexOf(field), 1);
      if (fields.length === 0) window.removeEventListener("keydown", onKeyDown);
    };
  }, []);
  return (
    <label className="q-search">
      <Icon name="search" size={12} />
      <input
        ref={input}
        type="search"
        className="selectable"
        value={value}
        placeholder={prompt}
        aria-label={prompt ?? "Search"}
        onChange={(event) => onChange?.(event.target.value)}
      />
      {value !== "" && (
        <button type="button" aria-label="Clear" className="q-search-clear" onClick={() => onChange?.("")}>
          <Icon name="xCircle" size={14} />
        </button>
      )}
    </label>
  );
}
