// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, type FakeShell } from "../shell/fake";
import { nativeBridge } from "./bridge";

let shell: FakeShell & { uninstall(): void };
beforeEach(() => {
  shell = installFakeShell("main");
  shell.answer("context_text_before_cursor", "from native").answer("context_can_paste", true);
});
afterEach(() => {
  shell.uninstall();
  document.body.innerHTML = "";
  vi.restoreAllMocks();
});

const thousand = Array.from({ length: 1000 }, (_, i) => String.fromCharCode(97 + (i % 26))).join("");

/** Puts `html` on the page, focuses its first element and places the caret. */
function focusField(html: string, caret?: number): void {
  document.body.innerHTML = html;
  const field = document.body.firstElementChild as HTMLInputElement;
  field.focus();
  if (caret !== undefined) field.setSelectionRange(caret, caret);
}

describe("focused-field answers while the page has the focus", () => {
  const cases: [string, string, number | undefined, string, boolean][] = [
    ["a text area, caret at the end", `<textarea>${thousand}</textarea>`, 1000, thousand.slice(-600), true],
    ["a text area, caret at the start", `<textarea>${thousand}</textarea>`, 0, "", true],
    ["a text input, caret in the middle", `<input value="hello world">`, 5, "hello", true],
    // 599 letters then an emoji (two units): 601 units, 600 characters.
    ["an emoji at the cut", `<textarea>${"x".repeat(400)}😀${"y".repeat(599)}</textarea>`, 1001, `😀${"y".repeat(599)}`, true],
    ["a read-only field", `<textarea readonly>abc</textarea>`, 3, "", false],
    ["a disabled field", `<input disabled value="abc">`, 3, "", false],
    ["a number input (no caret)", `<input type="number" value="12">`, undefined, "", false],
    ["a button", `<button>go</button>`, undefined, "", false],
  ];

  it.each(cases)("%s", async (_name, html, caret, before, pastable) => {
    focusField(html, caret);
    await expect(nativeBridge.textBeforeCursor(600)).resolves.toBe(before);
    await expect(nativeBridge.canPaste()).resolves.toBe(pastable);
    expect(shell.calls).toEqual([]);
  });
});

describe("focused-field answers while another application has the focus", () => {
  it("asks the native side", async () => {
    focusField(`<textarea>abc</textarea>`, 3);
    vi.spyOn(document, "hasFocus").mockReturnValue(false);
    await expect(nativeBridge.textBeforeCursor(600)).resolves.toBe("from native");
    await expect(nativeBridge.canPaste()).resolves.toBe(true);
    expect(shell.calls.map((call) => call.cmd)).toEqual(["context_text_before_cursor", "context_can_paste"]);
  });
});
