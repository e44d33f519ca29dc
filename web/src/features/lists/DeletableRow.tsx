import type { ReactNode } from "react";
import { classes, ContextMenu, IconButton, useRowMenu } from "../../kit";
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
  const menu = useRowMenu();
  return (
    <div className={classes("q-deletable", menu.menuAt !== null && "q-deletable-menu", className)} onContextMenu={menu.onContextMenu}>
      {children}
      <IconButton label="Delete" className="q-delete-button" onClick={onDelete}>
        <Icon name="trash" size={14} />
      </IconButton>
      {menu.menuAt && (
        <ContextMenu at={menu.menuAt} onClose={menu.close} items={[{ label: "Delete", icon: "trash", destructive: true, onSelect: onDelete }]} />
      )}
    </div>
  );
}
