// Vitest set-up of every test file: with a document, React's act environment and a clean page after each test.
import { afterEach, vi } from "vitest";

if (typeof document !== "undefined") {
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
  const { cleanup } = await import("@testing-library/react");
  const { uninstallTestServices } = await import("./render");
  afterEach(() => {
    cleanup();
    uninstallTestServices();
    localStorage.clear();
    // The window's settings store reads again, back to the defaults, as it would after another window's write.
    window.dispatchEvent(new StorageEvent("storage", { key: "settings" }));
    vi.useRealTimers();
  });
}
