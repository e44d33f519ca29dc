// One dictation from start to delivery: refusals, frames to audio, the closing step, the paste job's rules,
// late texts and giving up.
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Timings } from "../backend/messages";
import { frontApp, startHarness, type Harness, type HarnessOptions } from "../testing/dictation";
import { withLeadingSpace } from "./labels";

let h: Harness;
afterEach(() => h?.dispose());

const otherApp = { name: "other", bundleId: "other.exe", pid: 7 };

/** Presses, streams two frames, releases after a second; answers the dictation's id. */
async function dictate(): Promise<string> {
  await h.key("down");
  const id = h.sessionId();
  await h.frame(800);
  await h.frame(800);
  await h.wait(1000);
  await h.key("up", 1);
  return id;
}

function timingsOf(id: string): Timings[] {
  return h.session.messages.flatMap((m) => ("timings" in m && m.timings._0.session === id ? [m.timings._0] : []));
}

describe("start", () => {
  const asleep = { status: { status: { speech: { asleep: {} }, suggestions: { off: {} } } } };
  const loading = { status: { status: { speech: { loading: { progress: 0.5 } }, suggestions: { off: {} } } } };
  const failed = { status: { status: { speech: { failed: { message: "no model" } }, suggestions: { off: {} } } } };

  it.each<[string, HarnessOptions["status"], string, string[], string, number]>([
    ["speech asleep: wakes it, idle again after 90 s", asleep, "waking", [], "retry", 90_000],
    ["speech loading: waits without asking", loading, "waking", [], "", 90_000],
    ["speech failed: the error cue, nothing else", failed, "idle", ["error"], "", 0],
  ])("refuses while %s", async (_, status, phase, cues, command, until) => {
    h = await startHarness({ status });
    await h.key("down");
    expect(h.phase()).toBe(phase);
    expect(h.cues()).toEqual(cues);
    expect(h.session.kinds()).not.toContain("start");
    const commands = h.session.messages.flatMap((m) => ("command" in m ? Object.keys(m.command._0) : []));
    expect(commands).toEqual(command ? [command] : []);
    if (until) {
      await h.wait(until - 1);
      expect(h.phase()).toBe(phase);
      await h.wait(1);
      expect(h.phase()).toBe("idle");
    }
  });

  it("refuses while offline: the offline pill for 2 s and the error cue", async () => {
    h = await startHarness();
    h.session.handlers.online(false);
    await h.key("down");
    expect(h.phase()).toBe("offline");
    expect(h.cues()).toEqual(["error"]);
    await h.wait(2000);
    expect(h.phase()).toBe("idle");
  });

  it("while outdated installs the update instead, and shows the main window when there is none", async () => {
    h = await startHarness();
    await h.event({ closed: { reason: "outdated" } });
    expect(h.commands("show_main")).toHaveLength(1);
    await h.key("down");
    expect(h.commands("update_install")).toHaveLength(1);
    expect(h.commands("show_main")).toHaveLength(2);
    expect(h.phase()).toBe("idle");
  });

  it("opens the dictation: start with the application, then context, audio and messages after it", async () => {
    h = await startHarness({ settings: { debug: true, formatModel: "q7" } });
    h.shell.emit("overlay-hold", true);
    await h.key("down");
    const id = h.sessionId();
    expect(h.commands("recorder_start")[0]).toMatchObject({ after: 0.14 });
    expect(h.commands("edits_cancel")).toHaveLength(1);
    expect(h.session.messages[1]).toEqual({
      start: { _0: { session: id, app: "editor", bundleID: "editor.exe", debug: true, formatModel: "q7" } },
    });
    expect(h.session.sessionMessages(id)).toEqual([{ hold: { on: true } }, { context: { text: "" } }]);
    expect(h.commands("context_read")).toEqual([{ pid: 42, chat: true, limit: 600 }]);
    expect(h.cues()).toEqual(["begin"]);
  });

  it("without a frontmost application, the start names none and the context is the text before the caret", async () => {
    h = await startHarness();
    h.shell.fail("context_frontmost", "no window").answer("context_text_before_cursor", "Dear Ann,");
    await h.key("down");
    const id = h.sessionId();
    expect(h.session.messages[1]).toEqual({ start: { _0: { session: id, debug: false, formatModel: "larkspan" } } });
    expect(h.session.sessionMessages(id)).toEqual([{ context: { text: "Dear Ann," } }]);
  });

  it.each([
    ["the tap style", { sounds: true, soundStyle: "tap" as const }, 0.2, ["begin", "confirm"]],
    ["sounds off: no lead-in, only error cues", { sounds: false }, 0, []],
  ])("lead-in with %s", async (_, settings, after, cues) => {
    h = await startHarness({ settings });
    await h.key("down");
    await h.key("up", 1);
    expect(h.commands("recorder_start")[0]).toMatchObject({ after });
    expect(h.cues()).toEqual(cues);
    await h.wait(40_000);
    expect(h.cues()).toEqual([...cues, "error"]);
  });

  it("a microphone that fails discards the dictation with a cancel after its start", async () => {
    h = await startHarness({ script: (shell) => shell.fail("recorder_start", "the microphone hung") });
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    await h.key("down");
    const id = h.sessionId();
    expect(h.phase()).toBe("idle");
    expect(h.cues()).toEqual(["begin", "error"]);
    expect(h.session.sessionMessages(id)).toContainEqual({ cancel: {} });
    expect(warn).toHaveBeenCalledWith("microphone failed", "the microphone hung");
  });
});

describe("audio and the closing step", () => {
  it("sends frames as 16-bit audio at contiguous offsets after the start; a NaN level moves no bar", async () => {
    h = await startHarness();
    await h.key("down");
    const id = h.sessionId();
    await h.frame(1600, Number.NaN, 0.5);
    await h.frame(800, -30);
    await h.frame(800, -10);
    expect(h.session.audio.map((a) => [a.session, a.offset, a.samples.length, a.samples[0]])).toEqual([
      [id, 0, 1600, 16384],
      [id, 1600, 800, 8192],
      [id, 2400, 800, 8192],
    ]);
    expect(h.dictation.getSnapshot().levels.slice(-3)).toEqual([0, 0.5, 1]);
    expect(h.session.order.findIndex((m) => "start" in m)).toBeLessThan(h.session.order.findIndex((m) => "audio" in m));
  });

  it("uploads none of the frames the recorder still delivers after a cancel", async () => {
    h = await startHarness();
    await h.key("down");
    const id = h.sessionId();
    await h.frame(800);
    await h.key("escape");
    await h.frame(800);
    await h.frame(800);
    expect(h.session.audio.map((a) => [a.session, a.offset])).toEqual([[id, 0]]);
    expect(h.session.order.at(-1)).toEqual({ session: { id, message: { cancel: {} } } });
  });

  it.each([
    ["the finish follows the last one at once", true, 2400],
    ["frames that never come: the finish goes 1 s after the stop with what arrived", false, 800],
  ])("waits for frames the recorder counted before telling the backend how many samples there are: %s", async (_, late, samples) => {
    h = await startHarness();
    await h.key("down");
    const id = h.sessionId();
    await h.frame(800);
    h.shell.answer("recorder_stop", 2400);
    await h.key("up", 1);
    await h.wait(50);
    const finishes = () => h.session.sessionMessages(id).filter((m) => "finish" in m);
    expect(finishes()).toEqual([]);
    if (late) await h.frame(1600);
    else await h.wait(949);
    expect(finishes()).toEqual(late ? [{ finish: { samples } }] : []);
    await h.wait(1);
    expect(finishes()).toEqual([{ finish: { samples } }]);
    expect(h.session.order.at(-1)).toEqual({ session: { id, message: { finish: { samples } } } });
  });

  it("a failed recorder_stop sends no finish; at 40 s the dictation is given up, and the next press still starts", async () => {
    h = await startHarness();
    h.shell.fail("recorder_stop", "no recorder");
    const id = await dictate();
    await h.key("down");
    expect(h.phase()).toBe("recording");
    expect(h.session.sessionMessages(id).some((m) => "finish" in m)).toBe(false);
  });

  it("a recorder_stop that never answers is given up after 5 s, so the next press can start", async () => {
    h = await startHarness();
    h.shell.answerWith("recorder_stop", () => new Promise(() => {}));
    await dictate();
    await h.key("down");
    expect(h.phase()).toBe("transcribing");
    await h.wait(5000);
    expect(h.phase()).toBe("recording");
  });

  it("gives up a final that never comes after 40 s with the error cue", async () => {
    h = await startHarness();
    await dictate();
    await h.wait(39_999);
    expect(h.phase()).toBe("transcribing");
    await h.wait(1);
    expect(h.phase()).toBe("idle");
    expect(h.cues().at(-1)).toBe("error");
  });
});

describe("the paste job", () => {
  interface Row {
    name: string;
    final: { text: string; send?: boolean };
    /** Milliseconds between the release and the final. */
    after?: number;
    /** The application in front when the final arrives. */
    front?: typeof frontApp | null;
    before?: string;
    canPaste?: boolean;
    pasted: string[];
    returns: number;
    phase: string;
  }

  it.each<Row>([
    { name: "same application: pasted, then idle", final: { text: "hello" }, pasted: ["hello"], returns: 0, phase: "idle" },
    { name: "after a letter: one space in front", final: { text: "hello" }, before: "a", pasted: [" hello"], returns: 0, phase: "idle" },
    { name: "another application in front: a card, nothing pasted", final: { text: "hello" }, front: otherApp, pasted: [], returns: 0, phase: "result" },
    { name: "the focused element takes no text: a card", final: { text: "hello" }, canPaste: false, pasted: [], returns: 0, phase: "result" },
    { name: "an empty text: nothing pasted, no card", final: { text: "" }, pasted: [], returns: 0, phase: "idle" },
    { name: "send it: the text, then Return", final: { text: "hello", send: true }, pasted: ["hello"], returns: 1, phase: "idle" },
    { name: "send it with an empty text: Return alone", final: { text: "", send: true }, pasted: [], returns: 1, phase: "idle" },
    { name: "send it 6 s after the finish: no Return", final: { text: "hello", send: true }, after: 6000, pasted: ["hello"], returns: 0, phase: "idle" },
  ])("$name", async (row) => {
    h = await startHarness();
    h.shell.answer("context_text_before_cursor", row.before ?? "");
    h.shell.answer("context_can_paste", row.canPaste ?? true);
    const id = await dictate();
    await h.wait(row.after ?? 300);
    if (row.front !== undefined) h.shell.answer("context_frontmost", row.front);
    await h.final(row.final.text, { send: row.final.send });
    await h.wait(2000);
    expect(h.commands("paste_text").map((a) => a.text)).toEqual(row.pasted);
    expect(h.commands("paste_return")).toHaveLength(row.returns);
    expect(h.commands("paste_restore")).toHaveLength(row.pasted.length);
    expect(h.phase()).toBe(row.phase);
    const [timings] = timingsOf(id);
    expect(timings).toMatchObject({ session: id, bundleID: "editor.exe", spoken: 1000 });
    expect(timings!.final).toBe(row.after ?? 300);
    expect("pasted" in timings!).toBe(row.pasted.length > 0);
  });

  it("presses Return 150 ms after the paste and restores the clipboard last", async () => {
    h = await startHarness();
    await dictate();
    await h.final("hello", { send: true });
    const order = () => h.shell.calls.map((c) => c.cmd).filter((c) => c.startsWith("paste_"));
    expect(order()).toEqual(["paste_text"]);
    await h.wait(149);
    expect(order()).toEqual(["paste_text"]);
    await h.wait(1);
    expect(order()).toEqual(["paste_text", "paste_return", "paste_restore"]);
  });

  it("restores the clipboard even when Return fails, and logs the paste failure", async () => {
    h = await startHarness();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    h.shell.fail("paste_return", "no keyboard");
    await dictate();
    await h.final("hello", { send: true });
    await h.wait(200);
    expect(h.commands("paste_restore")).toHaveLength(1);
    expect(warn).toHaveBeenCalledWith("paste failed", "no keyboard");
    expect(h.phase()).toBe("idle");
  });

  it("a failed paste shows the text as a card rather than leaving the dictation transcribing", async () => {
    h = await startHarness();
    vi.spyOn(console, "warn").mockImplementation(() => {});
    h.shell.fail("paste_text", "clipboard busy");
    await dictate();
    await h.final("hello");
    expect(h.dictation.getSnapshot().phase).toEqual({ type: "result", text: "hello" });
    expect(h.commands("paste_restore")).toHaveLength(0);
  });

  it("two quick dictations paste in the order they were finished, one after the other", async () => {
    h = await startHarness();
    let restore: () => void = () => {};
    h.shell.answerWith("paste_restore", () => new Promise<null>((resolve) => (restore = () => resolve(null))));
    const first = await dictate();
    await h.key("down");
    const second = h.sessionId();
    await h.key("up", 1);
    await h.final("two", { session: second });
    await h.final("one", { session: first });
    expect(h.commands("paste_text").map((a) => a.text)).toEqual(["one"]);
    restore();
    await h.wait();
    expect(h.commands("paste_text").map((a) => a.text)).toEqual(["one", "two"]);
  });

  it("the probe reads the character before the caret and the field side by side", async () => {
    h = await startHarness();
    const later = <T>(value: T) => new Promise<T>((resolve) => setTimeout(() => resolve(value), 60));
    h.shell.answerWith("context_text_before_cursor", () => later("a")).answerWith("edits_field", () => later(5));
    const id = await dictate();
    await h.final("hello");
    await h.wait(200);
    // One after the other, the two reads would take 120 ms and miss the probe's 100 ms.
    expect(h.commands("paste_text")).toEqual([{ text: " hello" }]);
    expect(timingsOf(id)[0]).toMatchObject({ checked: 60 });
  });

  it.each([
    ["places the paste's native steps between the call and its answer", { clipboardSet: 4.4, chordSent: 6.6 }, { clipboardSet: 304, chordSent: 307 }],
    ["an unreadable account of the steps still pastes, without them", "done", {}],
  ])("timings: %s", async (_, answer, steps) => {
    h = await startHarness();
    h.shell.answerWith("paste_text", () => new Promise((resolve) => setTimeout(() => resolve(answer), 10)));
    const id = await dictate();
    await h.wait(300);
    await h.final("hello");
    await h.wait(2000);
    expect(h.phase()).toBe("idle");
    const timings = timingsOf(id)[0]!;
    expect(timings).toMatchObject({ final: 300, pasted: 310, ...steps });
    expect(["clipboardSet" in timings, "chordSent" in timings]).toEqual([answer !== "done", answer !== "done"]);
  });

  it("the probe's reads go out with the first same-application test, not after its answer", async () => {
    h = await startHarness();
    await h.key("down");
    const later = <T>(value: T) => new Promise<T>((resolve) => setTimeout(() => resolve(value), 60));
    h.shell.answerWith("context_frontmost", () => later(frontApp)).answer("context_text_before_cursor", "a");
    await h.key("up", 1);
    expect(h.commands("context_can_paste")).toHaveLength(1);
    expect(h.commands("context_text_before_cursor")).toHaveLength(1);
    await h.final("hello");
    await h.wait(200);
    expect(h.commands("paste_text")).toEqual([{ text: " hello" }]);
  });

  describe("other work waits while the text is on its way", () => {
    const status = (message: string) => ({
      status: { status: { speech: { failed: { message } }, suggestions: { off: {} } } },
    });
    const statusShown = () => {
      const speech = h.dictation.getSnapshot().status.speech;
      return "failed" in speech ? speech.failed.message : "ready";
    };

    it("server events after the final are applied once the text is pasted, in order", async () => {
      h = await startHarness();
      let answer: (value: null) => void = () => {};
      h.shell.answerWith("paste_text", () => new Promise<null>((resolve) => (answer = resolve)));
      await dictate();
      await h.final("hello");
      await h.event(status("one"));
      await h.event(status("two"));
      expect(h.commands("paste_text")).toHaveLength(1);
      expect(statusShown()).toBe("ready");
      answer(null);
      await h.wait();
      expect(statusShown()).toBe("two");
    });

    it.each([
      ["a paste that never answers", "paste_text"],
      ["a final that never comes", null],
    ])("but not longer than 250 ms: %s", async (_, hung) => {
      h = await startHarness();
      if (hung) h.shell.answerWith(hung, () => new Promise(() => {}));
      await dictate();
      if (hung) await h.final("hello");
      await h.event(status("late"));
      await h.wait(249);
      expect(statusShown()).toBe("ready");
      await h.wait(1);
      expect(statusShown()).toBe("late");
    });

    it("work asked for while nothing is on its way runs at once", async () => {
      h = await startHarness();
      const done: string[] = [];
      h.dictation.afterDelivery(() => done.push("idle"));
      await h.key("down");
      h.dictation.afterDelivery(() => done.push("recording"));
      await h.key("up", 1);
      h.dictation.afterDelivery(() => done.push("released"));
      expect(done).toEqual(["idle", "recording"]);
      await h.final("hello");
      await h.wait();
      expect(done).toEqual(["idle", "recording", "released"]);
    });
  });

  it("a probe that answers late does not hold the paste back", async () => {
    h = await startHarness();
    h.shell.answerWith("context_can_paste", () => new Promise((resolve) => setTimeout(() => resolve(true), 500)));
    const id = await dictate();
    await h.final("hello");
    await h.wait(100);
    expect(h.commands("paste_text")).toEqual([{ text: "hello" }]);
    expect("checked" in timingsOf(id)[0]!).toBe(false);
  });

  it("ignores a second final for the same session", async () => {
    h = await startHarness();
    await dictate();
    await h.final("hello");
    await h.final("hello again");
    await h.wait(2000);
    expect(h.commands("paste_text")).toEqual([{ text: "hello" }]);
    expect(h.phase()).toBe("idle");
  });
});

describe("late texts", () => {
  it("a final 41 s after the finish: the error at 40 s, then a late card", async () => {
    h = await startHarness();
    await dictate();
    await h.wait(41_000);
    expect(h.cues().at(-1)).toBe("error");
    await h.final("hello");
    expect(h.dictation.getSnapshot().phase).toEqual({ type: "result", text: "hello", late: { count: 1, offline: false } });
    expect(h.commands("paste_text")).toEqual([]);
  });

  it("two late finals make one card with both texts", async () => {
    h = await startHarness();
    const first = await dictate();
    await h.key("escape");
    await h.wait(41_000);
    await h.key("down");
    const second = h.sessionId();
    await h.key("up", 1);
    await h.wait(41_000);
    await h.final("one", { session: first });
    await h.final("two", { session: second });
    expect(h.dictation.getSnapshot().phase).toEqual({ type: "result", text: "one\n\ntwo", late: { count: 2, offline: false } });
  });

  it.each([
    ["awaited", false],
    ["still recording", true],
  ])("a text %s while the connection dropped is marked as sent once back online", async (_, whileRecording) => {
    h = await startHarness();
    await h.key("down");
    await h.frame(800);
    if (whileRecording) h.session.handlers.online(false);
    await h.wait(1000);
    await h.key("up", 1);
    if (!whileRecording) h.session.handlers.online(false);
    await h.wait(41_000);
    h.session.handlers.online(true);
    await h.final("hello");
    expect(h.dictation.getSnapshot().phase).toMatchObject({ late: { count: 1, offline: true } });
  });

  it("an older dictation still awaited 5 s after a newer one began is given up", async () => {
    h = await startHarness();
    const first = await dictate();
    await h.wait(5000);
    await h.key("down");
    await h.key("up", 1);
    await h.final("one", { session: first });
    await h.wait(2000);
    expect(h.commands("paste_text")).toEqual([]);
  });

  it("the coaching of a dictation fades 20 s after its final, later while the pointer is on the overlay", async () => {
    h = await startHarness();
    const id = await dictate();
    await h.event({
      session: { state: { session: id, callouts: [], chips: [], struggling: false, heard: "hi", due: [], news: false } },
    });
    await h.final("hello");
    h.shell.emit("overlay-hover", true);
    await h.wait(21_000);
    expect(h.dictation.getSnapshot().session).not.toBeNull();
    h.shell.emit("overlay-hover", false);
    await h.wait(250);
    expect(h.dictation.getSnapshot().session).toBeNull();
  });
});

describe("the leading space", () => {
  it.each([
    ["hello", "a", " hello"],
    ["Straße", "x", " Straße"],
    ["42", "x", " 42"],
    ["привет", "я", " привет"],
    ["hello", " ", "hello"],
    ["hello", "\n", "hello"],
    ["hello", "", "hello"],
    [", and", "a", ", and"],
  ])("%j after %j", (text, before, pasted) => {
    expect(withLeadingSpace(text, before)).toBe(pasted);
  });
});

