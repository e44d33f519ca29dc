import { useEffect, useRef, useState } from "react";

// Which spinners are in view, from one observer for all of them.
const inViewListeners = new WeakMap<Element, (inView: boolean) => void>();
let inViewObserver: IntersectionObserver | null = null;

function watchInView(element: Element, listener: (inView: boolean) => void): () => void {
  inViewObserver ??= new IntersectionObserver((records) => {
    for (const record of records) inViewListeners.get(record.target)?.(record.isIntersecting);
  });
  inViewListeners.set(element, listener);
  inViewObserver.observe(element);
  return () => {
    inViewObserver?.unobserve(element);
    inViewListeners.delete(element);
  };
}

/**
 * A turning ring: the track at a quarter opacity and a quarter arc on top, in the faint colour. It turns only
 * while some of it is in view: an animation scrolled out of sight still redraws the window on every frame.
 */
export function Spinner({ size = 14 }: { size?: number }) {
  const ring = useRef<SVGSVGElement>(null);
  const [inView, setInView] = useState(typeof IntersectionObserver === "undefined");
  useEffect(() => (typeof IntersectionObserver === "undefined" ? undefined : watchInView(ring.current!, setInView)), []);
  return (
    <svg
      ref={ring}
      className={inView ? "q-spinner q-spinning" : "q-spinner"}
      role="img"
      aria-label="Loading"
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={3}
      strokeLinecap="round"
    >
      <circle cx={12} cy={12} r={10} opacity={0.25} />
      <path d="M12 2a10 10 0 0 1 10 10" />
    </svg>
  );
}
