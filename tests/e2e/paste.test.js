// Paste and clipboard, the frontmost application, and the fixed answers of the context, edit-watch
// and media commands, called by the page of the real program. The pastes land in a GTK window with
// one text field that has the input focus; xclip plays the other applications on the clipboard.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { realpathSync } from "node:fs";
import { basename } from "node:path";
import { after, afterEach, before, describe, it } from "node:test";
import { Key } from "webdriverio";
import {
  copyWithXclip,
  emptyClipboard,
  makePng,
  readClipboard,
  readClipboardText,
  releaseXclipOwners,
  startPasteWindow,
  startXterm,
  until,
} from "./lib/paste.js";
import { binary, invoke, startProgram, switchToLabel, waitForPage } from "./lib/program.js";
import { windows } from "./lib/tray.js";

const kRestoreDelayMs = 1500;

describe("paste and clipboard", () => {
  let program;
  let browser;
  let field;

  before(async () => {
    program = await startProgram();
    browser = program.browser;
    await switchToLabel(browser, "main");
    await waitForPage(browser);
    field = await startPasteWindow();
  });
  after(async () => {
    await field?.stop();
    await releaseXclipOwners();
    await program?.stop();
  });
  afterEach(() => releaseXclipOwners());

  async function call(command, args = {}) {
    const answer = await invoke(browser, command, args);
    assert.equal(answer.ok, true, `${command}: ${JSON.stringify(answer.value)}`);
    return answer.value;
  }

  // Pastes into the field (which starts empty) and waits until it holds exactly `text`.
  async function pasteIntoField(text) {
    await field.focus();
    assert.equal(await call("paste_text", { text }), null);
    await field.waitForText(text);
  }

  // Presses Return through the program; the field's activate handler reports and empties it.
  async function pressReturn() {
    const before = field.activations;
    assert.equal(await call("paste_return"), null);
    await field.waitForActivations(before + 1);
    await field.waitForText("");
  }

  // Answers once the restore has ended: the clipboard is read once, right then, with no polling.
  async function restore() {
    const started = Date.now();
    assert.equal(await call("paste_restore"), null);
    const waited = Date.now() - started;
    assert.ok(waited >= kRestoreDelayMs, `paste_restore answered after ${waited} ms`);
  }

  it("pastes into the focused field, then restores the text that was copied", async () => {
    await copyWithXclip("hello");
    await pasteIntoField("Quillo dictated this");
    assert.equal(await readClipboardText(), "Quillo dictated this");
    await pressReturn();
    await restore();
    assert.equal(await readClipboardText(), "hello");
  });

  it("restores an image byte for byte and only the image", async () => {
    const png = makePng(600, 600); // about 1 MB: sent in INCR chunks both ways
    await copyWithXclip(png, "image/png");
    await pasteIntoField("over an image");
    await pressReturn();
    await restore();
    assert.deepEqual(await readClipboard("image/png"), png);
    assert.equal(await readClipboard("UTF8_STRING"), null);
  });

  it("restores a file list", async () => {
    const uris = "file:///tmp/a%20b\r\nfile:///tmp/c\r\n";
    await copyWithXclip(uris, "text/uri-list");
    await pasteIntoField("over two files");
    await pressReturn();
    await restore();
    assert.equal((await readClipboard("text/uri-list"))?.toString(), uris);
  });

  it("leaves an empty clipboard empty, and the pasted text on it until the restore is due", async () => {
    await emptyClipboard();
    await pasteIntoField("from an empty clipboard");
    await pressReturn();
    // A second restore sent after the first finds no record and answers at once: by then the first
    // has taken the record and is waiting, so the pasted text must still be there.
    const started = Date.now();
    const second = await browser.executeAsync((done) => {
      const restore = () =>
        fetch("quillo-ipc://localhost/paste_restore", {
          method: "POST",
          body: "{}",
          headers: { "Content-Type": "application/json" },
        }).then((response) => response.json());
      const sent = performance.now();
      window.__firstRestore = restore();
      restore().then((value) => done({ value, ms: performance.now() - sent }));
    });
    assert.equal(second.value, null);
    assert.ok(second.ms < kRestoreDelayMs, `the second restore answered after ${second.ms} ms`);
    assert.equal(await readClipboardText(), "from an empty clipboard");
    assert.equal(await browser.executeAsync((done) => window.__firstRestore.then(done)), null);
    assert.ok(Date.now() - started >= kRestoreDelayMs, "the first restore answered early");
    assert.equal(await readClipboard("TARGETS"), null);
  });

  it("keeps a copy the user makes during the wait", async () => {
    await copyWithXclip("hello");
    await pasteIntoField("dictated");
    await pressReturn();
    const restoring = call("paste_restore");
    await copyWithXclip("the user's own copy");
    assert.equal(await restoring, null);
    assert.equal(await readClipboardText(), "the user's own copy");
  });

  it("pastes Unicode and a 1 MB text byte for byte", async () => {
    const unicode = "Unicode — café 👋 naïve 日本語 👩🏽‍💻";
    await pasteIntoField(unicode);
    assert.equal(await readClipboardText(), unicode);
    await pressReturn();

    const big = "0123456789abcdeé€👋 ".repeat(40001); // 25 bytes each
    assert.equal(Buffer.byteLength(big), 1_000_025);
    const bigField = await startPasteWindow({ multiline: true });
    try {
      assert.equal(await call("paste_text", { text: big }), null);
      await bigField.waitForText(big);
      assert.ok((await readClipboardText()) === big, "the clipboard holds other text");
    } finally {
      await bigField.stop();
    }
    // The 1 MB paste saved what the clipboard held then, the Unicode paste, and replaced its record.
    await restore();
    assert.equal(await readClipboardText(), unicode);
  });

  it("pastes into a terminal with its own chord, and into the GTK field with Control+V", async () => {
    const terminal = await startXterm();
    try {
      await copyWithXclip("hello");
      await terminal.focus();
      const text = "dictated into xterm ✓";
      assert.equal(await call("paste_text", { text }), null);
      // Control+V would arrive as the byte 0x16 and paste nothing.
      await until(() => terminal.received() === text, "the text in the terminal", 5000).catch(() => {
        assert.equal(JSON.stringify(terminal.received()), JSON.stringify(text));
      });
      await restore();
      assert.equal(await readClipboardText(), "hello");
    } finally {
      await terminal.stop();
    }
    await pasteIntoField("dictated into the GTK field");
    await pressReturn();
  });

  it("writes the clipboard for the overlay; no restore undoes it", async () => {
    await copyWithXclip("hello");
    assert.equal(await call("clipboard_write", { text: "copied from the overlay ✓" }), null);
    assert.equal(await readClipboardText(), "copied from the overlay ✓");

    // Written after a paste and before its restore: the restore finds another text and leaves it.
    await pasteIntoField("dictated");
    await pressReturn();
    assert.equal(await call("clipboard_write", { text: "written before the restore" }), null);
    await restore();
    assert.equal(await readClipboardText(), "written before the restore");
  });

  it("answers the invalid-argument error for a missing or mistyped text, touching nothing", async () => {
    await copyWithXclip("hello");
    for (const command of ["paste_text", "clipboard_write"]) {
      for (const args of [{}, { text: 5 }, { text: null }]) {
        const answer = await invoke(browser, command, args);
        assert.equal(answer.ok, false, `${command} ${JSON.stringify(args)}`);
        assert.match(answer.value, new RegExp(`\`text\` of command ${command}`));
      }
    }
    assert.equal(await readClipboardText(), "hello");
    assert.ok(field.text === "", "the field was pasted into");
  });

  // The program's own web view owns the clipboard: GTK serves it from the UI thread, so the paste
  // must save it from elsewhere, or the save times out and the restore empties the user's copy.
  it("restores a copy made inside the program's own window", async () => {
    const copied = "copied inside Quillo";
    await browser.execute((text) => {
      const area = document.createElement("textarea");
      area.id = "e2e-copy-source";
      area.value = text;
      document.body.append(area);
      area.focus();
      area.select();
    }, copied);
    await browser.action("key").down(Key.Ctrl).down("c").up("c").up(Key.Ctrl).perform();
    await until(async () => (await readClipboardText()) === copied, "the web view's copy on the clipboard");

    await pasteIntoField("dictated over the program's own copy");
    await pressReturn();
    await restore();
    assert.equal(await readClipboardText(), copied);
    await browser.execute(() => document.getElementById("e2e-copy-source")?.remove());
  });

  it("answers the fixed context, permission, edit-watch and media answers", async () => {
    const fixed = [
      ["context_read", { pid: 1, chat: true, limit: 100 }, { text: "", site: null, chat: null }],
      ["context_text_before_cursor", { limit: 10 }, ""],
      ["context_can_paste", {}, true],
      ["context_close_sign_in_tab", {}, null],
      ["permissions_status", {}, { microphone: "granted", accessibility: true }],
      ["edits_field", {}, null],
      ["edits_watch", { id: 7, pasted: "dictated" }, null],
      ["edits_cancel", {}, null],
      ["media_pause", {}, null],
      ["media_pause", {}, null],
      ["media_resume", {}, null],
    ];
    for (const [command, args, expected] of fixed) {
      assert.deepEqual(await invoke(browser, command, args), { ok: true, status: 200, value: expected }, command);
    }
    const wrong = [
      ["context_read", { pid: 1, chat: true }, /`limit` of command context_read/],
      ["context_read", { pid: -1, chat: true, limit: 1 }, /`pid` of command context_read/],
      ["context_text_before_cursor", { limit: "10" }, /`limit` of command context_text_before_cursor/],
      ["edits_watch", { id: 1 }, /`pasted` of command edits_watch/],
    ];
    for (const [command, args, error] of wrong) {
      const answer = await invoke(browser, command, args);
      assert.equal(answer.ok, false, command);
      assert.match(answer.value, error);
    }
  });

  it("names the program itself, by its executable, when its own window has the focus", async () => {
    const main = windows().find((w) => w.name === "Quillo" && w.w >= 860);
    execFileSync("xdotool", ["windowfocus", "--sync", main.id]);
    const own = await until(async () => {
      const answer = await call("context_frontmost");
      return answer?.pid !== field.pid ? answer : false;
    }, "the main window in front");
    const file = basename(binary);
    assert.deepEqual([own.name, own.bundleId], [file, file]);
    assert.equal(realpathSync(`/proc/${own.pid}/exe`), realpathSync(binary));
  });

  it("names the test window's process as the frontmost application, then not once it is gone", async () => {
    await field.focus();
    assert.deepEqual(await call("context_frontmost"), {
      name: "paste_test_window",
      bundleId: "paste_test_window",
      pid: field.pid,
    });
    const pid = field.pid;
    await field.stop();
    const gone = await until(async () => {
      const answer = await call("context_frontmost");
      return answer?.pid === pid && answer.name !== null ? false : { answer };
    }, "the frontmost application to change");
    // Either no window has the focus, or the process behind it can no longer be read.
    if (gone.answer !== null) assert.deepEqual(gone.answer, { name: null, bundleId: null, pid });
  });
});
