// The push-to-talk rules over sequences of hot-key events with their timings, and what the native side and the
// overlay are told as the phase moves.
import { readFileSync } from "node:fs";
import { afterEach, describe, expect, it } from "vitest";
import { nativeBridge, type HotkeyEvent } from "../native/bridge";
import { startHarness, type Harness } from "../testing/dictation";
import { FakeHotkey } from "../testing/hotkey";
import { installFakeShell } from "../shell/fake";

let h: Harness;
afterEach(() => h?.dispose());

type Step =
  | ["down" | "escape" | "chord"]
  | ["up", number?]
  | ["wait", number]
  | ["expect", string];

async function play(steps: Step[]): Promise<void> {
  for (const step of steps) {
    if (step[0] === "wait") await h.wait(step[1]);
    else if (step[0] === "expect") expect(h.phase(), `after ${JSON.stringify(steps.slice(0, steps.indexOf(step)))}`).toBe(step[1]);
    else if (step[0] === "up") await h.key("up", step[1]);
    else await h.key(step[0]);
  }
}

describe("push-to-talk", () => {
  it.each<[string, Step[], string[]]>([
    ["a press held 0.3 s finishes at the release", [["down"], ["wait", 300], ["up", 0.3], ["expect", "transcribing"]], ["begin", "confirm"]],
    [
      "a tap of 0.29 s finishes 350 ms after the release, no sooner",
      [["down"], ["wait", 290], ["up", 0.29], ["wait", 349], ["expect", "recording"], ["wait", 1], ["expect", "transcribing"]],
      ["begin", "confirm"],
    ],
    [
      "a single tap finishes 350 ms after the release, not a second later",
      [["down"], ["up", 0.05], ["wait", 349], ["expect", "recording"], ["wait", 1], ["expect", "transcribing"]],
      ["begin", "confirm"],
    ],
    [
      "tap, then a second press within 350 ms locks hands-free; the next press finishes",
      [["down"], ["up", 0.1], ["wait", 200], ["down"], ["expect", "recording hands-free"], ["up", 0.1], ["wait", 2000], ["expect", "recording hands-free"], ["down"], ["expect", "transcribing"]],
      ["begin", "lock", "confirm"],
    ],
    [
      "a chord 999 ms after the press cancels",
      [["down"], ["wait", 999], ["chord"], ["expect", "idle"]],
      ["begin", "cancel"],
    ],
    ["a chord at 1000 ms is ignored", [["down"], ["wait", 1000], ["chord"], ["expect", "recording"]], ["begin"]],
    [
      "a chord in hands-free is ignored",
      [["down"], ["up", 0.1], ["down"], ["chord"], ["expect", "recording hands-free"]],
      ["begin", "lock"],
    ],
    ["Escape cancels a recording", [["down"], ["escape"], ["expect", "idle"]], ["begin", "cancel"]],
    ["Escape does nothing while transcribing", [["down"], ["up", 1], ["escape"], ["expect", "transcribing"]], ["begin", "confirm"]],
  ])("%s", async (_, steps, cues) => {
    h = await startHarness();
    await play(steps);
    expect(h.cues()).toEqual(cues);
  });

  it("waits for hot-key events still in flight before finishing a tap", async () => {
    h = await startHarness();
    await h.key("down");
    await h.key("up", 0.1);
    h.hotkey.emitInFlight("down"); // the hook emitted a press this page has not handled yet
    await h.wait(350 + 200);
    expect(h.phase()).toBe("recording");
    h.hotkey.deliver();
    await h.wait();
    expect(h.phase()).toBe("recording hands-free");
    await h.wait(2000);
    expect(h.phase()).toBe("recording hands-free");
  });

  it("a failed hotkey_sent counts as nothing in flight", async () => {
    h = await startHarness();
    h.shell.fail("hotkey_sent", "gone");
    await play([["down"], ["up", 0.1], ["wait", 350], ["expect", "transcribing"]]);
  });

  it("locks hands-free with a quarter second of mute and expands the pill 300 ms after the start", async () => {
    h = await startHarness();
    await play([["down"], ["up", 0.1], ["wait", 100], ["down"]]);
    expect(h.commands("recorder_mute")).toEqual([{ seconds: 0.25 }]);
    expect(h.dictation.getSnapshot().expanded).toBe(false);
    await h.wait(199);
    expect(h.dictation.getSnapshot().expanded).toBe(false);
    await h.wait(1);
    expect(h.dictation.getSnapshot().expanded).toBe(true);
    await h.key("down");
    expect(h.dictation.getSnapshot().expanded).toBe(false);
  });

  it("times presses on the monotonic clock: a wall-clock jump changes no key rule", async () => {
    h = await startHarness();
    await h.key("down");
    h.skewWall(-3_600_000);
    await h.wait(500);
    await h.key("chord");
    expect(h.phase()).toBe("idle");
  });

  it("a press while transcribing starts the next dictation only after the last finish went out", async () => {
    h = await startHarness();
    let answer: (n: number) => void = () => {};
    h.shell.answerWith("recorder_stop", () => new Promise<number>((resolve) => (answer = resolve)));
    await play([["down"], ["wait", 400], ["up", 0.4]]);
    const first = h.sessionId();
    await play([["down"], ["expect", "transcribing"], ["up", 0.2]]);
    answer(0);
    await h.wait();
    expect(h.session.sessionMessages(first)).toContainEqual({ finish: { samples: 0 } });
    expect(h.phase()).toBe("recording");
    expect(h.sessionId()).not.toBe(first);
    // The key was already up: a tap, so the new recording finishes 350 ms later.
    await h.wait(350);
    expect(h.phase()).toBe("transcribing");
  });
});

describe("the hook's fake", () => {
  // The same steps the hot-key end-to-end file plays on the real program.
  const contract = JSON.parse(readFileSync(new URL("../../../tests/fixtures/hotkey-sent.json", import.meta.url), "utf8")) as {
    steps: { act: string; events: { seq: number; type: string }[]; sent: number }[];
  };

  it("numbers its events and answers hotkey_sent as the program does", async () => {
    const shell = installFakeShell("main");
    try {
      const hotkey = new FakeHotkey(shell);
      const seen: HotkeyEvent[] = [];
      await nativeBridge.onHotkey((event) => seen.push(event));
      for (const step of contract.steps) {
        const from = seen.length;
        for (const { type } of step.events) hotkey.emit(type, type === "up" ? { held: 0.5 } : {});
        expect(seen.slice(from).map(({ seq, type }) => ({ seq, type })), step.act).toEqual(step.events);
        expect(await nativeBridge.hotkeySent(), step.act).toBe(step.sent);
      }
    } finally {
      shell.uninstall();
    }
  });
});

describe("other hot-key events", () => {
  it("choose picks the chip at the index; past the chips nothing is sent", async () => {
    h = await startHarness();
    await h.key("down");
    const id = h.sessionId();
    const chip = "00000000-0000-4000-8000-00000000c41b";
    await h.event({
      session: {
        state: { session: id, callouts: [], chips: [{ id: chip, text: "crucial" }], struggling: false, heard: "", due: [], news: false },
      },
    });
    await h.key("choose", 1);
    await h.key("choose", 0);
    expect(h.session.sessionMessages(id).filter((m) => "choose" in m)).toEqual([{ choose: { chip } }]);
  });

  it.each([
    ["a key becomes the shortcut", "f5", "f5"],
    ["a null key (Escape) ends the capture without a change", null, "rightControl"],
  ])("capture: %s", async (_, key, shortcut) => {
    h = await startHarness({ settings: { shortcut: "rightControl" } });
    h.dictation.captureShortcut();
    expect(h.dictation.getSnapshot().capturingShortcut).toBe(true);
    await h.key("capture", key);
    expect(h.dictation.getSnapshot()).toMatchObject({ capturingShortcut: false, shortcut });
    expect(h.settings.get().shortcut).toBe(shortcut);
    expect(h.commands("hotkey_configure").at(-1)).toEqual({ shortcut, enabled: true });
  });

  it("Escape closes a result card and ends waking", async () => {
    h = await startHarness();
    h.shell.answer("context_frontmost", null); // nothing to paste into: the text shows as a card
    await play([["down"], ["up", 1]]);
    h.shell.answer("context_frontmost", { name: "other", bundleId: "other", pid: 7 });
    await h.final("hello");
    expect(h.phase()).toBe("result");
    await play([["escape"], ["expect", "idle"]]);
    await h.event({ status: { status: { speech: { asleep: {} }, suggestions: { off: {} } } } });
    await play([["down"], ["expect", "waking"], ["escape"], ["expect", "idle"]]);
  });
});

describe("hot key start-up", () => {
  it("retries hotkey_start every second until it answers true, then configures the shortcut", async () => {
    const answers = [false, false, true];
    h = await startHarness({ script: (shell) => shell.answerWith("hotkey_start", () => answers.shift()) });
    const configured = h.commands("hotkey_configure").length; // the account watcher's, at construction
    await h.wait(1999);
    expect(h.commands("hotkey_start")).toHaveLength(2);
    expect(h.commands("hotkey_configure")).toHaveLength(configured);
    await h.wait(1);
    expect(h.commands("hotkey_start")).toHaveLength(3);
    expect(h.commands("hotkey_configure").slice(configured)).toEqual([{ shortcut: "rightControl", enabled: true }]);
  });

  it("logs a refused shortcut and keeps the state", async () => {
    h = await startHarness();
    const warnings: unknown[][] = [];
    const original = console.warn;
    console.warn = (...args: unknown[]) => void warnings.push(args);
    try {
      h.shell.fail("hotkey_configure", "unsupported shortcut f99");
      h.dictation.setEnabled(true);
      await h.wait();
    } finally {
      console.warn = original;
    }
    expect(warnings).toContainEqual(["shortcut refused", "unsupported shortcut f99"]);
    expect(h.dictation.getSnapshot().enabled).toBe(true);
  });

  it("switching dictation off cancels the recording and disarms the hot key", async () => {
    h = await startHarness();
    await h.key("down");
    h.dictation.setEnabled(false);
    await h.wait();
    expect(h.phase()).toBe("idle");
    expect(h.commands("hotkey_configure").at(-1)).toEqual({ shortcut: "rightControl", enabled: false });
    expect(h.dictation.statusText).toBe("Quillo is off");
  });
});

describe("native synchronisation", () => {
  it("pauses media while recording, arms Escape, and shows the overlay only while something is on it", async () => {
    h = await startHarness();
    await h.key("down");
    expect(h.commands("media_pause")).toHaveLength(1);
    expect(h.commands("overlay_show")).toEqual([{ visible: true }]);
    expect(h.commands("hotkey_set_active").at(-1)).toEqual({ escape: true, chips: 0 });
    await h.key("escape");
    expect(h.commands("media_resume")).toHaveLength(1);
    expect(h.commands("overlay_show")).toEqual([{ visible: true }, { visible: false }]);
    expect(h.commands("hotkey_set_active").at(-1)).toEqual({ escape: false, chips: 0 });
  });

  it("shows the overlay for a callout while idle and hides it when the last callout goes, without a phase change", async () => {
    h = await startHarness();
    await h.key("down");
    await h.key("escape");
    const id = h.sessionId();
    const state = (callouts: unknown[]) => ({
      session: { state: { session: id, callouts, chips: [], struggling: false, heard: "", due: [], news: false } },
    });
    const callout = {
      id: "00000000-0000-4000-8000-0000000ca110",
      kind: { upgrade: {} },
      text: "crucial",
      detail: "",
      reviews: 0,
      end: 1,
      said: false,
    };
    await h.event(state([callout]));
    expect(h.commands("overlay_show").at(-1)).toEqual({ visible: true });
    await h.event(state([callout]));
    expect(h.commands("overlay_show")).toHaveLength(3);
    await h.event(state([]));
    expect(h.commands("overlay_show").at(-1)).toEqual({ visible: false });
    expect(h.phase()).toBe("idle");
  });

  it("sends the overlay a snapshot on every change it shows, with the library's lists derived once per library", async () => {
    h = await startHarness();
    await h.key("down");
    const before = h.snapshots().length;
    await h.frame(800, -30);
    await h.frame(800, -10);
    const snapshots = h.snapshots().slice(before);
    expect(snapshots.map((s) => s.levels.slice(-2))).toEqual([[0, 0.5], [0.5, 1]]);
    expect(snapshots[0]).toMatchObject({ phase: { type: "recording", handsFree: false }, online: true, debug: false, known: [] });
  });
});

describe("the result card", () => {
  async function showCard(): Promise<void> {
    h = await startHarness();
    await play([["down"], ["up", 1]]);
    h.shell.answer("context_frontmost", { name: "other", bundleId: "other", pid: 7 });
    await h.final("hello");
    expect(h.phase()).toBe("result");
  }

  it.each([
    ["hovered with 2.4 s left and left 10 s later: 2.4 s more", 600, 2400],
    ["left with 0.2 s left: 1 s more", 2800, 1000],
  ])("%s", async (_, hoverAt, more) => {
    await showCard();
    await h.wait(hoverAt);
    h.shell.emit("overlay-hover", true);
    await h.wait();
    expect(h.dictation.getSnapshot().dismissAt).toBeNull();
    await h.wait(10_000);
    expect(h.phase()).toBe("result");
    h.shell.emit("overlay-hover", false);
    await h.wait(more - 1);
    expect(h.phase()).toBe("result");
    await h.wait(1);
    expect(h.phase()).toBe("idle");
  });

  it("closes after 3 s, with its end on the wall clock for the overlay", async () => {
    await showCard();
    expect(h.dictation.getSnapshot().dismissAt).toBe(Date.now() + 3000);
    await h.wait(3000);
    expect(h.dictation.getSnapshot()).toMatchObject({ phase: { type: "idle" }, dismissAt: null });
  });

  it("copy writes the text to the clipboard and closes the card", async () => {
    await showCard();
    h.shell.emit("overlay-action", { type: "copy", text: "hello" });
    await h.wait();
    expect(h.commands("clipboard_write")).toEqual([{ text: "hello" }]);
    expect(h.phase()).toBe("idle");
  });
});
