// The harness pages, built only for tests: any screen or component rendered by name over fakes. Nothing of
// it enters the product build, whose entry is index.html.
import { defineConfig } from "vite";
import { serviceDefines } from "./src/backend/configDefines";

export default defineConfig({
  base: "/",
  define: serviceDefines,
  esbuild: { jsx: "automatic" },
  build: {
    outDir: "../build/harness",
    emptyOutDir: true,
    target: "es2022",
    modulePreload: { polyfill: false },
    rollupOptions: { input: "harness.html" },
  },
});
