// Entry script of every window: pick the view by the window's label, then render it.
import { StrictMode, type ComponentType } from "react";
import { createRoot } from "react-dom/client";
import "./index.css";
import { viewForLabel, type ViewName } from "./viewForLabel";


async function loadView(view: ViewName): Promise<ComponentType> {
  switch (view) {
    case "overlay":
      return (await import("./Overlay")).default;
    case "guides":
      return (await import("./Guides")).default;
    case "main":
      return (await import("./App")).default;
  }
}

async function start(): Promise<void> {
  const { getCurrentWebviewWindow } = await import("./shell/webviewWindow");
  const label = getCurrentWebviewWindow().label;
  // The overlay and guides windows are transparent, so their page must be too.
  document.documentElement.classList.toggle("overlay", label !== "main");
  const View = await loadView(viewForLabel(label));
  createRoot(document.getElementById("root")!).render(
    <StrictMode>
      <View />
    </StrictMode>,
  );
}

void start();
