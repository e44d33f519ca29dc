/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import { serviceDefines } from "./src/backend/configDefines";

// Tests see dates in one zone, with daylight saving, the same one the harness pages run in.
process.env.TZ = "America/New_York";

// One chunk per role, so every window loads only what its view needs and shared modules load once.
function chunkFor(id: string): string | undefined {
  if (id.includes("/node_modules/react-dom/")) return "react-dom";
  if (/node_modules\/(react|scheduler|zod)\//.test(id)) return "jsx-runtime";
  // The schema library's settings, applied before any module builds a schema.
  if (id.includes("/src/kit/schema")) return "jsx-runtime";
  // What every window runs first: the native bridge's core and the order the windows start in.
  if (id.includes("/src/shell/core") || id.includes("/src/shell/startOrder")) return "core";
  if (id.includes("/src/shell/event")) return "event";
  if (id.includes("/src/shell/webviewWindow")) return "webviewWindow";
  if (id.includes("/src/shell/window")) return "window";
  if (id.includes("/src/native/")) return "native";
  if (id.includes("/src/settings/")) return "settings";
  if (id.includes("/src/backend/")) return "backend";
  if (id.includes("/src/upgrade/")) return "upgrade";
  if (id.includes("/src/kit/")) return "kit";
  if (id.includes("/src/account/")) return "account";
  if (id.includes("/src/dictation/")) return "dictation";
  if (id.includes("/src/theme/styles")) return "styles";
  return undefined;
}

export default defineConfig({
  base: "/",
  define: serviceDefines,
  server: { port: 1420, strictPort: true, host: "127.0.0.1" },
  esbuild: { jsx: "automatic" },
  build: {
    outDir: "../dist",
    emptyOutDir: true,
    target: "es2022",
    modulePreload: { polyfill: false },
    rollupOptions: {
      output: { manualChunks: chunkFor },
    },
  },
  test: {
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    environment: "node",
    setupFiles: ["src/testing/setup.ts"],
  },
});
