import type { CSSProperties } from "react";

export const transparent: CSSProperties = { background: "transparent" };
