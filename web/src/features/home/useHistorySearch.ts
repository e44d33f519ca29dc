import { useEffect, useState } from "react";
import type { DictationController } from "../../dictation";

/** Typing waits this long after the last key before the server is asked; clearing asks at once. */
export const searchDelay = 250;

/**
 * The search text being typed, starting as the controller's. A text the controller does not hold yet is sent
 * as a `latest` history query once typing pauses; an empty one at once.
 */
export function useHistorySearch(dictation: DictationController, held: string): [string, (text: string) => void] {
  const [typed, setTyped] = useState(held);
  useEffect(() => {
    if (typed === held) return;
    const send = () => dictation.showHistory({ search: typed, page: { latest: {} } });
    if (typed === "") {
      send();
      return;
    }
    const timer = setTimeout(send, searchDelay);
    return () => clearTimeout(timer);
  }, [dictation, typed, held]);
  return [typed, setTyped];
}
