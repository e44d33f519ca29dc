// @vitest-environment happy-dom
import { render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { Icon, iconNames } from ".";
import { duotoneIcons } from "./icons";

const duotone = {
  16: ["home", "chart", "mic", "ab", "mouth", "bookA", "gear", "help"],
  14: ["sparkles", "ear", "more"],
  18: ["copy", "trash", "search", "info", "play", "user", "textPlus", "sidebar", "envelope", "calendar", "pin", "textAlignLeft", "link", "phone"],
  12: ["arrowRight", "x", "check", "plus"],
};
const line = [
  "book", "waveform", "note", "arrowUpRight", "chevronRight", "chevronDown", "stop", "folder", "hash", "flame", "speaker",
  "globe", "gauge", "gift", "party", "hammer", "flask", "clock", "listChecks", "circle", "shield", "keyboard", "languages",
  "download", "infinity", "checkCircle", "plusCircle", "xCircle", "bubble", "stack", "accessibility",
];

describe("the icon set", () => {
  it("has exactly the two families' names, each duotone icon in its own view box", () => {
    expect([...iconNames].sort()).toEqual([...Object.values(duotone).flat(), ...line].sort());
    for (const [box, names] of Object.entries(duotone)) {
      for (const name of names) expect(duotoneIcons[name as keyof typeof duotoneIcons].box).toBe(Number(box));
    }
  });

  it.each([
    ["home", "0 0 16 16", undefined],
    ["clock", "0 0 24 24", "1.5"],
  ] as const)("draws %s square, hidden from assistive technology, not shrinking", (name, viewBox, stroke) => {
    const { container } = render(<Icon name={name} size={32} strokeWidth={1.5} />);
    const svg = container.querySelector("svg")!;
    expect([svg.getAttribute("viewBox"), svg.getAttribute("width"), svg.getAttribute("height")]).toEqual([viewBox, "32", "32"]);
    expect(svg.getAttribute("aria-hidden")).toBe("true");
    expect(svg.style.flexShrink).toBe("0");
    expect(svg.querySelector("[stroke-width]")?.getAttribute("stroke-width") ?? undefined).toBe(stroke);
  });
});
