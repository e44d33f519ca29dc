import type { CSSProperties, SVGProps } from "react";
import { duotoneIcons, lineIcons, type IconName, type Shape } from "./icons";

export type { IconName } from "./icons";

const secondaryOpacity = 0.4;

function ShapeElement({ shape, lineWidth }: { shape: Shape; lineWidth?: number }) {
  const paint: SVGProps<SVGElement> =
    lineWidth === undefined
      ? { fill: shape.knockout ? "none" : "currentColor" }
      : { fill: "none", stroke: "currentColor", strokeWidth: lineWidth };
  if (shape.knockout) Object.assign(paint, { stroke: "#fff" });
  if (shape.secondary) paint.opacity = secondaryOpacity;
  if (shape.circle) {
    const [cx, cy, r] = shape.circle;
    return <circle cx={cx} cy={cy} r={r} {...(paint as SVGProps<SVGCircleElement>)} />;
  }
  if (shape.rect) {
    const [x, y, width, height, radius] = shape.rect;
    return <rect x={x} y={y} width={width} height={height} rx={radius} {...(paint as SVGProps<SVGRectElement>)} />;
  }
  return <path d={shape.d} {...(paint as SVGProps<SVGPathElement>)} />;
}

export interface IconProps {
  name: IconName;
  /** Width and height in pixels. */
  size?: number;
  /** Line width of the line family, in view-box units. */
  strokeWidth?: number;
  className?: string;
  style?: CSSProperties;
}

/**
 * One icon, square, hidden from assistive technology (the control around it carries the label). A name of the
 * duotone family is drawn from it; any other from the line family.
 */
export function Icon({ name, size = 16, strokeWidth = 2, className, style }: IconProps) {
  const common = {
    width: size,
    height: size,
    "aria-hidden": true,
    focusable: false,
    className,
    style: { flexShrink: 0, ...style },
    "data-icon": name,
  } as const;
  if (Object.hasOwn(duotoneIcons, name)) {
    const icon = duotoneIcons[name as keyof typeof duotoneIcons];
    return (
      <svg viewBox={`0 0 ${icon.box} ${icon.box}`} strokeLinecap="round" strokeLinejoin="round" {...common}>
        {icon.shapes.map((shape, index) => (
          <ShapeElement key={index} shape={shape} lineWidth={shape.line} />
        ))}
      </svg>
    );
  }
  const shapes = lineIcons[name as keyof typeof lineIcons];
  return (
    <svg viewBox="0 0 24 24" strokeLinecap="round" strokeLinejoin="round" {...common}>
      {shapes.map((shape, index) => (
        <ShapeElement key={index} shape={shape} lineWidth={shape.solid ? undefined : strokeWidth} />
      ))}
    </svg>
  );
}
