import { useId } from "react";
import { levelArt, levels, pixelPaths } from "./levels";

export interface LevelIconProps {
  /** The level's index, 0 (Beginner) to 8 (Eloquent). */
  level: number;
  /** Width and height in px; 24 by default. */
  size?: number;
  /** Where to draw it inside an SVG drawing; a standalone icon otherwise. */
  x?: number;
  y?: number;
}

/**
 * A level's 16 x 16 pixel drawing, with crisp pixel edges at any size; the two highest levels glow (a blurred
 * copy underneath).
 */
export function LevelIcon({ level, size = 24, x, y }: LevelIconProps) {
  const art = levelArt(level);
  const paths = pixelPaths(art.pixels);
  const glow = `level-glow-${useId().replace(/:/g, "")}`;
  const drawing = paths.map((path, index) => <path key={index} d={path.d} fill={path.color} opacity={path.opacity} />);
  return (
    <svg
      x={x}
      y={y}
      width={size}
      height={size}
      viewBox="0 0 16 16"
      shapeRendering="crispEdges"
      aria-hidden="true"
      focusable="false"
      data-level-icon={levels[level]!.name}
      style={{ flexShrink: 0, overflow: "visible" }}
    >
      {art.glow !== undefined && (
        <>
          <filter id={glow} x="-20%" y="-20%" width="140%" height="140%">
            <feGaussianBlur stdDeviation={art.glow} />
          </filter>
          <g filter={`url(#${glow})`} shapeRendering="auto">
            {drawing}
          </g>
        </>
      )}
      {drawing}
    </svg>
  );
}
