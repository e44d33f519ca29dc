// The harness page: renders the view named by "view" over the test services, in a stage of the view's size.
// Query parameters: view, library ("rich", "empty" or "none"), now (ISO date-time; FIXED_NOW by default),
// still ("0" keeps animations running), clock ("manual": time stands still until __harness.clock.advance).
// Tests drive it through window.__harness.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "../../theme/theme.css";
import "./harness.css";
import type { LibraryName } from "../fixtures";
import { createTestServices, ServicesProvider, type TestServices } from "../services";
import { FIXED_NOW } from "../time";
import { installFixedClock, installManualClock, type ManualClock } from "./clock";
import type { HarnessView, HarnessViews } from "./views";

declare global {
  interface Window {
    __harness?: TestServices & {
      view: string;
      views: string[];
      size: { width: number; height: number };
      ready: boolean;
      error?: string;
      clock?: ManualClock;
    };
  }
}

const modules = import.meta.glob<{ default: HarnessViews }>("../../**/*.harness.tsx", { eager: true });
const views: HarnessViews = Object.assign({}, ...Object.values(modules).map((module) => module.default));

const params = new URLSearchParams(location.search);
const name = params.get("view") ?? "gallery";
const startAt = new Date(params.get("now") ?? FIXED_NOW.toISOString());
const clock = params.get("clock") === "manual" ? installManualClock(startAt) : (installFixedClock(startAt), undefined);
if (params.get("still") !== "0") document.documentElement.classList.add("harness-still");

function start(view: HarnessView): void {
  const label = view.label ?? "main";
  window.__QUILLO_INIT__ = { label };
  document.documentElement.classList.toggle("overlay", label !== "main");
  const library = (params.get("library") ?? "rich") as LibraryName | "none";
  const services = createTestServices({ label, library: library === "none" ? null : library });
  const stage = document.getElementById("root")!;
  stage.style.cssText = `width:${view.width}px;height:${view.height}px;position:relative;overflow:hidden`;
  const size = { width: view.width, height: view.height };
  window.__harness = { ...services, view: name, views: Object.keys(views), size, ready: false, clock };
  createRoot(stage).render(
    <StrictMode>
      <ServicesProvider services={services}>{view.render({ ...services, params })}</ServicesProvider>
    </StrictMode>,
  );
  // Ready once fonts are in and the first frame is painted.
  const frame = (then: () => void) => (clock ? clock.painted(then) : requestAnimationFrame(() => then()));
  void document.fonts.ready.then(() => frame(() => frame(() => (window.__harness!.ready = true))));
}

const view = views[name];
if (view) start(view);
else window.__harness = { view: name, views: Object.keys(views), ready: false, error: `no harness view ${name}` } as never;
