// Styles shared by the overlay and guides views: the overlay's translucent surface and where its content sits
// for each docking slot. The colours come from the theme's --overlay-* tokens, which follow the colour scheme.
import type { CSSProperties } from "react";
import type { Slot } from "../settings";

export const transparent: CSSProperties = { background: "transparent" };

/** The surface everything in the overlay sits on (opaque: see the --overlay-* tokens). */
export const overlaySurface: CSSProperties = {
  border: "1px solid var(--overlay-border)",
  background: "var(--overlay-background)",
  color: "var(--overlay-text)",
};

/** Text styles on the overlay surface. */
export const overlayText = {
  muted: { color: "var(--overlay-muted)" },
  link: { color: "var(--overlay-link)" },
  green: { color: "var(--overlay-green)" },
} satisfies Record<string, CSSProperties>;

/** The overlay's filled button. */
export const overlayPrimaryButton: CSSProperties = {
  background: "var(--overlay-button)",
  color: "var(--overlay-button-text)",
  boxShadow: "var(--shadow-primary)",
  border: "none",
};

export function isSideSlot(slot: Slot): boolean {
  return slot === "left" || slot === "right";
}

export interface SlotLayout {
  /** Placement of the content in a full-window column flex box: centred along the docked edge, against it. */
  sits: Pick<CSSProperties, "justifyContent" | "alignItems">;
  /** Distance of the content from the docked edge, px. */
  inset: number;
  /** How the pill and what accompanies it stack, from the edge inward. */
  direction: "column" | "column-reverse" | "row" | "row-reverse";
  /** Alignment of the chip rows. */
  chips: "center" | "flex-start" | "flex-end";
  /** Gaps between the pill and what accompanies it, px: the near one and the far one. */
  near: number;
  far: number;
  /** Unit vector from the docked edge into the screen. */
  toward: { x: number; y: number };
  /** Offset, px, the content enters from (further toward the edge). */
  enter: { x: number; y: number };
}

export const SLOT_LAYOUT: Readonly<Record<Slot, SlotLayout>> = {
  bottom: {
    sits: { justifyContent: "flex-end", alignItems: "center" },
    inset: 20,
    direction: "column",
    chips: "center",
    near: 8,
    far: 56,
    toward: { x: 0, y: -1 },
    enter: { x: 0, y: 16 },
  },
  top: {
    sits: { justifyContent: "flex-start", alignItems: "center" },
    inset: 20,
    direction: "column-reverse",
    chips: "center",
    near: 8,
    far: 56,
    toward: { x: 0, y: 1 },
    enter: { x: 0, y: -16 },
  },
  left: {
    sits: { justifyContent: "center", alignItems: "flex-start" },
    inset: 20,
    direction: "row-reverse",
    chips: "flex-start",
    near: 8,
    far: 56,
    toward: { x: 1, y: 0 },
    enter: { x: -16, y: 0 },
  },
  right: {
    sits: { justifyContent: "center", alignItems: "flex-end" },
    inset: 20,
    direction: "row",
    chips: "flex-end",
    near: 8,
    far: 56,
    toward: { x: -1, y: 0 },
    enter: { x: 16, y: 0 },
  },
};
