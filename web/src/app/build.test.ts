// The shape of the production build: the entry page the shell serves to every window, and which modules each
// view loads before it starts. Builds in memory; nothing is written.
import { fileURLToPath } from "node:url";
import { beforeAll, describe, expect, it } from "vitest";
import { build, type Rollup } from "vite";

const root = fileURLToPath(new URL("../..", import.meta.url));
let output: (Rollup.OutputChunk | Rollup.OutputAsset)[];

beforeAll(async () => {
  const result = await build({
    root,
    configFile: `${root}/vite.config.ts`,
    logLevel: "silent",
    build: { write: false, emptyOutDir: false },
  });
  output = (Array.isArray(result) ? result[0]! : (result as Rollup.RollupOutput)).output;
}, 120_000);

function chunks(): Rollup.OutputChunk[] {
  return output.filter((item): item is Rollup.OutputChunk => item.type === "chunk");
}

/** The chunk name of an emitted file ("assets/jsx-runtime-AbC123.js" → "jsx-runtime"). */
function chunkName(file: string): string {
  return chunks().find((chunk) => chunk.fileName === file.replace(/^\//, ""))!.name;
}

function asset(suffix: string): string {
  const found = output.find((item) => item.type === "asset" && item.fileName.endsWith(suffix)) as Rollup.OutputAsset;
  return String(found.source);
}

describe("entry page", () => {
  it("has one module script, preloads the shell core alone, one style sheet and the root", () => {
    const html = asset("index.html");
    expect(html).toContain('<html lang="en">');
    expect(html).toContain("<title>Quillo</title>");
    expect(html.match(/<script[^>]*>/g)).toEqual([
      expect.stringMatching(/^<script type="module" crossorigin src="\/assets\/index-[\w-]+\.js">$/),
    ]);
    const preloads = [...html.matchAll(/<link rel="modulepreload" crossorigin href="([^"]+)">/g)];
    // The UI library loads with a view: a window that waits before loading its view has not parsed it meanwhile.
    expect(preloads.map((match) => chunkName(match[1]!)).sort()).toEqual(["core"]);
    expect(html.match(/rel="stylesheet"/g)).toHaveLength(1);
    expect(html).toMatch(/<body>\s*<div id="root"><\/div>\s*<\/body>/);
  });

  it("makes the page transparent under the overlay class", () => {
    // The entry page's own style sheet: the views' style sheets load with them.
    const sheet = /<link rel="stylesheet" crossorigin href="\/([^"]+)">/.exec(asset("index.html"))![1]!;
    const css = asset(sheet).replace(/\s/g, "");
    expect(css).toMatch(/html\.overlay,html\.overlaybody\{background:(transparent|#0000)\}/);
  });

  it("preloads before each view and reports a failed preload as a cancelable event", () => {
    const entry = chunks().find((chunk) => chunk.isEntry)!;
    expect(entry.code).toContain("meta[property=csp-nonce]");
    expect(entry.code).toContain("vite:preloadError");
    expect(entry.code).toContain("cancelable:!0");
  });
});

describe("modules loaded for each view", () => {
  /** The chunk's name and every chunk it imports statically, transitively: what is preloaded before it runs. */
  function closure(name: string): string[] {
    const byFile = new Map(chunks().map((chunk) => [chunk.fileName, chunk]));
    const start = chunks().find((chunk) => chunk.name === name)!;
    const seen = new Set<string>();
    const visit = (chunk: Rollup.OutputChunk) => {
      if (seen.has(chunk.name)) return;
      seen.add(chunk.name);
      for (const file of chunk.imports) visit(byFile.get(file)!);
    };
    visit(start);
    return [...seen].sort();
  }

  it.each([
    ["Overlay", ["Overlay", "jsx-runtime", "core", "event", "native", "settings", "upgrade", "backend", "styles"]],
    ["Guides", ["Guides", "jsx-runtime", "core", "native", "event", "settings", "styles"]],
    // The entry is in the App's list for its loader of the screens that come later.
    ["App", ["App", "index", "jsx-runtime", "core", "window", "event", "native", "settings", "upgrade", "backend", "account", "dictation", "kit"]],
    ["webviewWindow", ["webviewWindow", "core", "window", "event"]],
    ["mount", ["mount", "react-dom", "jsx-runtime"]],
  ])("%s", (view, modules) => {
    expect(closure(view)).toEqual([...modules].sort());
  });

  it("leaves the screens other than Home out of the main window's first load", () => {
    const app = chunks().find((chunk) => chunk.name === "App")!;
    expect([...new Set(app.dynamicImports.map(chunkName))].sort()).toEqual(
      ["SettingsPage", "dictionary", "insights", "previews", "snippets", "vocabulary"].sort(),
    );
    expect(app.code).toContain("data-library-page");
  });

  it("loads the renderer and every view lazily", () => {
    const entry = chunks().find((chunk) => chunk.isEntry)!;
    expect(entry.imports.map(chunkName).sort()).toEqual(["core"]);
    // The main window's session, account and permissions are asked for from the entry, beside its screens.
    expect(entry.dynamicImports.map(chunkName).sort()).toEqual(["App", "Guides", "Overlay", "account", "dictation", "event", "kit", "mount", "webviewWindow"]);
  });
});
