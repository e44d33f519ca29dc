// Dismissed suggestions can be brought back from the keyboard: each dismissal pushes the command that restores
// it, and Ctrl+Z (or Meta+Z) sends the latest back, last in first out. One stack for every list of the window.
import { useEffect } from "react";
import type { Command } from "../../backend/messages";
import type { DictationController } from "../../dictation";

const stack: Command[] = [];

export const undoStack = {
  /** Ignores an empty value (a dismissal of something no longer listed). */
  push(command: Command | null | undefined): void {
    if (command) stack.push(command);
  },
  pop(): Command | undefined {
    return stack.pop();
  },
  get size(): number {
    return stack.length;
  },
  clear(): void {
    stack.length = 0;
  },
};

/** Ctrl+Z or Meta+Z without Shift, not typed into a text field (where it undoes the typing). */
export function isUndoKey(event: KeyboardEvent): boolean {
  if (!(event.ctrlKey || event.metaKey) || event.shiftKey || event.key.toLowerCase() !== "z") return false;
  const target = event.target;
  return !(target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement);
}

/** While mounted, the undo key sends the latest restore command through the controller. */
export function useUndoKey(dictation: DictationController): void {
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (!isUndoKey(event)) return;
      const command = undoStack.pop();
      if (!command) return;
      event.preventDefault();
      dictation.send(command);
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [dictation]);
}
