import { useState, type ReactNode } from "react";
import { classes, ContextMenu, IconButton } from "../../kit";
import { Icon } from "../../upgrade";

export interface DeletableRowProps {
  className?: string;
  onDelete: () => void;
  children?: ReactNode;
}

/**
 * A list row the user can delete: a trash button that shows while the pointer is on the row (or the keyboard
 * focus in it), and "Delete" in the row's context menu.
 */
export function DeletableRow({ className, onDelete, children }: DeletableRowProps) {
  const [menuAt, setMenuAt] = useState<{ x: number; y: number } | null>(null);
  return (
    <div
      className={classes("q-deletable", menuAt !== null && "q-deletable-menu", className)}
      onContextMenu={(event) => {
        event.preventDefault();
        setMenuAt({ x: event.clientX, y: event.clientY });
      }}
    >
      {children}
      <IconButton label="Delete" className="q-delete-button" onClick={onDelete}>
        <Icon name="trash" size={14} />
      </IconButton>
      {menuAt && (
        <ContextMenu at={menuAt} onClose={() => setMenuAt(null)} items={[{ label: "Delete", icon: "trash", destructive: true, onSelect: onDelete }]} />
      )}
    </div>
  );
}
