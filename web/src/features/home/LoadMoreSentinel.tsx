import { useEffect, useRef } from "react";
import { Spinner } from "../../upgrade";

/**
 * A spinner that calls `onVisible` whenever at least half of it comes into view. A new `generation` (the list
 * changed) looks again, so a sentinel that stays in view after a short page asks for the next one.
 */
export function LoadMoreSentinel({ onVisible, generation }: { onVisible: () => void; generation: number }) {
  const element = useRef<HTMLDivElement>(null);
  const callback = useRef(onVisible);
  callback.current = onVisible;
  useEffect(() => {
    if (typeof IntersectionObserver === "undefined") return;
    const observer = new IntersectionObserver(
      (records) => {
        if (records.some((record) => record.isIntersecting && record.intersectionRatio >= 0.5)) callback.current();
      },
      { threshold: 0.5 },
    );
    observer.observe(element.current!);
    return () => observer.disconnect();
  }, [generation]);
  return (
    <div ref={element} className="q-sentinel" data-sentinel>
      <Spinner />
    </div>
  );
}
