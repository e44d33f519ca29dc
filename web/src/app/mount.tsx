// Draws a window's view into the page's root. Loaded with the view rather than with the entry script, so a window
// that waits before loading its view has not parsed the UI library meanwhile.
import { StrictMode, type ComponentType } from "react";
import { createRoot } from "react-dom/client";

export function mount(View: ComponentType): void {
  createRoot(document.getElementById("root")!).render(
    <StrictMode>
      <View />
    </StrictMode>,
  );
}
