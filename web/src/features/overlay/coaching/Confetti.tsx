// A burst of confetti behind a milestone chip, drawn on a canvas for a little over three seconds.
import { useEffect, useRef } from "react";
import { confettiOpacity, confettiSeconds, confettiSize, makeParticles, particlePose } from "./model";

export function Confetti({ random = Math.random }: { random?: () => number }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    const element = canvas.current;
    const context = element?.getContext?.("2d");
    if (!element || !context) return;
    const ratio = window.devicePixelRatio || 1;
    element.width = confettiSize.width * ratio;
    element.height = confettiSize.height * ratio;
    const particles = makeParticles(random);
    let start: number | null = null;
    let frame = requestAnimationFrame(function draw(time) {
      start ??= time;
      const t = (time - start) / 1000;
      context.setTransform(ratio, 0, 0, ratio, 0, 0);
      context.clearRect(0, 0, confettiSize.width, confettiSize.height);
      if (t > confettiSeconds) return;
      context.globalAlpha = confettiOpacity(t);
      for (const particle of particles) {
        const pose = particlePose(particle, t);
        context.save();
        context.translate(pose.x, pose.y);
        context.rotate(pose.rotation);
        context.scale(pose.widthScale, 1);
        context.fillStyle = particle.colour;
        context.fillRect(-particle.size / 2, -particle.size / 4, particle.size, particle.size / 2);
        context.restore();
      }
      frame = requestAnimationFrame(draw);
    });
    return () => cancelAnimationFrame(frame);
  }, [random]);
  return (
    <canvas
      ref={canvas}
      className="ov-confetti"
      aria-hidden="true"
      style={{ width: confettiSize.width, height: confettiSize.height }}
    />
  );
}
