// Work that waits for the next frame to reach the screen.

/**
 * Runs `work` once the next frame has been painted: a frame's callbacks run before it is painted, the task after
 * them once it is. Returns a function that cancels it. A hidden page paints no frames, so nothing runs until it
 * is shown.
 */
export function afterNextPaint(work: () => void): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const frame = requestAnimationFrame(() => {
    timer = setTimeout(work);
  });
  return () => {
    cancelAnimationFrame(frame);
    clearTimeout(timer);
  };
}
