// What a harness view is. Each feature adds its own in a `*.harness.tsx` file beside its code, whose default
// export maps view names to views; the harness page finds them all.
import type { ReactNode } from "react";
import type { TestServices } from "../services";

export interface HarnessContext extends TestServices {
  /** The page's query parameters, for views that take options. */
  params: URLSearchParams;
}

export interface HarnessView {
  render(context: HarnessContext): ReactNode;
  /** The viewport the view is shown and photographed in, px. */
  width: number;
  height: number;
  /** The window label the view runs under ("overlay" and "guides" get a transparent page). */
  label?: string;
}

export type HarnessViews = Record<string, HarnessView>;
