// Entry script of every window. All three windows open this page; the window's label, injected by the shell
// before any script runs, picks the view. The label is read once: a window never changes its view.
import type { ComponentType } from "react";
// Loaded with the entry so native pushes find their dispatch function from the start.
import { currentLabel } from "../shell/core";
import { mainScreenShown } from "../shell/startOrder";
import "../theme/theme.css";
import { viewForLabel, type ViewName } from "./viewForLabel";

// Each dynamic import preloads the view's modules first (module-preload links honouring a "csp-nonce" meta,
// style sheets awaited, a cancelable "vite:preloadError" on the window for a failure); the build emits it.
async function loadView(view: ViewName): Promise<ComponentType> {
  switch (view) {
    case "overlay":
      return (await import("../features/overlay/Overlay")).default;
    case "guides":
      return (await import("../features/guides/Guides")).default;
    case "main": {
      // The backend session, the stored account and the permissions are asked for while the screens load:
      // the first picture waits on all three, and none of them needs the others or the screens.
      void import("../account/store").then(({ accountStore }) => accountStore());
      void import("../kit/hooks").then(({ askPermissionsAhead }) => askPermissionsAhead());
      const opening = import("../dictation/main").then(({ mainDictation }) => void mainDictation());
      const [app] = await Promise.all([import("./App"), opening]);
      return app.default;
    }
  }
}

/** A view's component and the renderer, loaded side by side. */
function loadWindow(view: ViewName) {
  return Promise.all([loadView(view), import("./mount")]);
}

async function start(): Promise<void> {
  // The label is injected before any script runs, so the main view's modules start loading beside the window
  // interface rather than after it; the view is chosen by the label that interface reads.
  const early = viewForLabel(currentLabel()) === "main" ? loadWindow("main") : null;
  const [{ getCurrentWebviewWindow }, { keepLatest }] = await Promise.all([
    import("../shell/webviewWindow"),
    import("../shell/event"),
  ]);
  const view = viewForLabel(getCurrentWebviewWindow().label);
  // The overlay and guides windows are transparent, so their page must be too.
  document.documentElement.classList.toggle("overlay", view !== "main");
  // They follow the desktop's appearance, which the process may not show them when main has a theme of its own.
  document.documentElement.classList.toggle("overlay-dark", view !== "main" && window.__QUILLO_INIT__?.dark === true);
  if (view !== "main") {
    // What the main window sends the overlay meanwhile is kept for its view.
    if (view === "overlay") keepLatest("overlay");
    await mainScreenShown();
  }
  const [View, { mount }] = await (view === "main" && early ? early : loadWindow(view));
  mount(View);
}

void start();
