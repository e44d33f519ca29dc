// Small animation helpers of the overlay: a frame loop and the one-shot keyframe runs (wiggle, pulse, shake).
import { useEffect, useRef, type RefObject } from "react";

/** Calls `draw` with the frame's time on every animation frame while `active`; `draw` answers false to stop. */
export function useFrameLoop(draw: (time: number) => boolean | void, active = true): void {
  const latest = useRef(draw);
  useEffect(() => {
    latest.current = draw;
  });
  useEffect(() => {
    if (!active) return;
    let frame = requestAnimationFrame(function step(time) {
      if (latest.current(time) === false) return;
      frame = requestAnimationFrame(step);
    });
    return () => cancelAnimationFrame(frame);
  }, [active]);
}

/** Plays keyframes once on the element, if the engine animates elements; answers the animation. */
export function play(
  element: Element | null,
  keyframes: Keyframe[],
  options: KeyframeAnimationOptions,
): Animation | undefined {
  if (typeof element?.animate !== "function") return undefined;
  const animation = element.animate(keyframes, options);
  // Cancelling rejects `finished`; nothing waits for it.
  animation.finished?.catch(() => {});
  return animation;
}

const wiggleTurns = [0, -6, 5, -3, 2, 0];

/** Each time `said` turns true, the element turns through a short wiggle. */
export function useWiggle(element: RefObject<Element | null>, said: boolean): void {
  const before = useRef(false);
  useEffect(() => {
    if (said && !before.current) {
      play(element.current, wiggleTurns.map((degrees) => ({ transform: `rotate(${degrees}deg)` })), {
        duration: 490,
        easing: "ease-out",
      });
    }
    before.current = said;
  }, [said, element]);
}
