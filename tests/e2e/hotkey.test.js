// The global hot key in the real program: keys and buttons from xdotool, "hotkey" events in the
// page, and a focused key-log window that shows which keys the hot key swallowed.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { after, before, beforeEach, describe, it } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { startDictation, tap } from "./lib/dictation.js";
import {
  hotkeyCommand,
  hotkeyEvents,
  keycode,
  listenForHotkey,
  startKeyLog,
  waitForHotkeys,
  xdotool,
} from "./lib/hotkey.js";
import { invoke, startProgram, switchToLabel, waitForPage } from "./lib/program.js";

// What each event type carries after "seq" and "type".
const members = { down: [], up: ["held"], chord: [], escape: [], choose: ["index"], capture: ["key"] };
// The steps the front end's fake hook is held to as well (web/src/dictation/keys.test.ts).
const contract = JSON.parse(readFileSync(new URL("../fixtures/hotkey-sent.json", import.meta.url), "utf8"));

describe("hot key", () => {
  let program;
  let browser;
  let keylog;
  let lastSeq = 0;

  before(async () => {
    program = await startProgram();
    browser = program.browser;
    await switchToLabel(browser, "main");
    await waitForPage(browser);
    assert.equal(await hotkeyCommand(browser, "hotkey_sent"), 0);
    await listenForHotkey(browser);
    keylog = await startKeyLog();
  });
  after(async () => {
    await keylog?.stop();
    await program?.stop();
  });
  beforeEach(async () => {
    await keylog.focus();
  });

  // Runs `act` and answers the "hotkey" events it caused, which must be exactly `types`: the
  // events are numbered on from the last one seen, their members come in order, and the counter
  // that hotkey_sent reads agrees. The closing events (`closing` types, caused by `close`) show
  // that nothing else is still on its way.
  async function expectEvents(act, types, { close, closing = [] } = {}) {
    const from = (await hotkeyEvents(browser)).length;
    await act();
    if (close) await close();
    const all = types.concat(closing);
    const events = await waitForHotkeys(browser, from, all.length);
    assert.deepEqual(
      events.map((e) => e.type),
      all,
      JSON.stringify(events),
    );
    for (const event of events) {
      assert.equal(event.seq, ++lastSeq, JSON.stringify(events));
      assert.deepEqual(Object.keys(event), ["seq", "type", ...members[event.type]]);
    }
    assert.equal(await hotkeyCommand(browser, "hotkey_sent"), lastSeq);
    return events.slice(0, types.length);
  }

  // A tap of the shortcut "rightControl": closes a case that must cause no event of its own.
  const tapRightControl = () => xdotool("key", keycode.rightControl);

  async function configure(shortcut, enabled = true) {
    await hotkeyCommand(browser, "hotkey_configure", { shortcut, enabled });
  }

  // The key log from `mark`, without the focus lines of grabs, checked for a lost focus.
  function keysSince(mark) {
    const lines = keylog.since(mark);
    assert.ok(!lines.includes("focus out"), `the key-log window lost the focus: ${lines.join(", ")}`);
    return lines;
  }

  it("numbers its events from 1 and answers hotkey_sent with how many it has sent, as the front end's fake does", async () => {
    await configure("rightControl");
    const acts = {
      nothing: async () => {},
      hold: async () => {
        await xdotool("keydown", keycode.rightControl);
        await sleep(100);
        await xdotool("keyup", keycode.rightControl);
      },
      chord: async () => {
        await xdotool("keydown", keycode.rightControl);
        await xdotool("key", "a");
        await xdotool("keyup", keycode.rightControl);
      },
    };
    for (const step of contract.steps) {
      const events = await expectEvents(acts[step.act], step.events.map((e) => e.type));
      assert.deepEqual(events.map(({ seq, type }) => ({ seq, type })), step.events, step.act);
      assert.equal(await hotkeyCommand(browser, "hotkey_sent"), step.sent, step.act);
    }
  });

  it('reports "rightControl" held for half a second, and a chord, and lets both through', async () => {
    await configure("rightControl");
    const mark = keylog.mark();
    let lower;
    let upper;
    const [, up] = await expectEvents(async () => {
      const start = Date.now();
      await xdotool("keydown", keycode.rightControl);
      const pressed = Date.now();
      await sleep(500);
      const releasing = Date.now();
      await xdotool("keyup", keycode.rightControl);
      lower = (releasing - pressed) / 1000;
      upper = (Date.now() - start) / 1000;
    }, ["down", "up"]);
    // The program times the press and release as it handles them, a little after they happen.
    assert.ok(up.held >= lower - 0.05 && up.held <= upper + 0.05, `held ${up.held} outside [${lower}, ${upper}]`);

    await expectEvents(async () => {
      await xdotool("keydown", keycode.rightControl);
      await xdotool("key", "a");
      await xdotool("keyup", keycode.rightControl);
    }, ["down", "chord", "up"]);
    const lines = await keylog.settle(mark);
    assert.deepEqual(
      lines.filter((l) => l.startsWith("key ")),
      [
        "key press Control_R",
        "key release Control_R",
        "key press Control_R",
        "key press a",
        "key release a",
        "key release Control_R",
        "key press z",
        "key release z",
      ],
    );
    keysSince(mark);
  });

  it('swallows the dedicated shortcut "f8", with any modifier, and reports it', async () => {
    await configure("f8");
    const mark = keylog.mark();
    await expectEvents(async () => {
      await xdotool("key", "F8");
      await xdotool("key", "shift+F8");
    }, ["down", "up", "down", "up"]);
    const lines = await keylog.settle(mark);
    // Its release may come through: the grab is let go once the press has arrived.
    assert.ok(!lines.includes("key press F8"), lines.join(", "));
    assert.ok(lines.includes("key press Shift_L"), "other keys still reach the window");
    keysSince(mark);
  });

  it('swallows the mouse shortcut "mouse4" and reports it; other buttons reach the window', async () => {
    await configure("mouse4");
    await keylog.pointAt();
    const mark = keylog.mark();
    await expectEvents(() => xdotool("click", "8"), ["down", "up"]);
    await xdotool("click", "1");
    const lines = await keylog.waitFor("button release 1", mark);
    // The shortcut's release may come through: the grab is let go once the press has arrived.
    assert.deepEqual(
      lines.filter((l) => l.startsWith("button ") && l !== "button release 8"),
      ["button press 1", "button release 1"],
    );
    keysSince(mark);
  });

  it("swallows only the held shortcut: keys, a Shift release and a left click made meanwhile arrive", async () => {
    // Waits for the "down" of the press just made: the program has it, and has let its grab go.
    const holding = async (press) => {
      const from = (await hotkeyEvents(browser)).length;
      await press();
      await waitForHotkeys(browser, from, 1);
    };
    const pressesAndReleases = (lines) => lines.filter((l) => l.startsWith("key ") || l.startsWith("button "));

    await configure("f8");
    await keylog.pointAt();
    let mark = keylog.mark();
    await expectEvents(async () => {
      await xdotool("keydown", "Shift_L");
      await holding(() => xdotool("keydown", "F8"));
      await xdotool("keyup", "Shift_L");
      await xdotool("key", "a", "b");
      await xdotool("click", "1");
      await xdotool("keyup", "F8");
    }, ["down", "up"]);
    assert.deepEqual(pressesAndReleases(await keylog.settle(mark)), [
      "key press Shift_L",
      "key release Shift_L",
      "key press a",
      "key release a",
      "key press b",
      "key release b",
      "button press 1",
      "button release 1",
      "key release F8", // its release, without the press
      "key press z",
      "key release z",
    ]);
    keysSince(mark);

    await configure("mouse4");
    mark = keylog.mark();
    await expectEvents(async () => {
      await holding(() => xdotool("mousedown", "8"));
      await xdotool("click", "1");
      await xdotool("key", "c");
      await xdotool("mouseup", "8");
    }, ["down", "up"]);
    assert.deepEqual(pressesAndReleases(await keylog.settle(mark)), [
      "button press 1",
      "button release 1",
      "key press c",
      "key release c",
      "button release 8",
      "key press z",
      "key release z",
    ]);
    keysSince(mark);
  });

  it('lets a key pressed while the mouse shortcut is held through, and reports no chord for it', async () => {
    await configure("mouse4");
    await keylog.pointAt();
    const mark = keylog.mark();
    await expectEvents(async () => {
      await xdotool("mousedown", "8");
      await xdotool("key", "a");
      await xdotool("mouseup", "8");
    }, ["down", "up"]);
    const lines = await keylog.settle(mark);
    assert.deepEqual(
      lines.filter((l) => l.startsWith("key ") || l.startsWith("button ")),
      ["key press a", "key release a", "button release 8", "key press z", "key release z"],
    );
    keysSince(mark);
  });

  it("takes Escape and Alt + the choices' digits while active, and nothing else", async () => {
    await configure("rightControl");
    await hotkeyCommand(browser, "hotkey_set_active", { escape: true, chips: 3 });
    let mark = keylog.mark();
    const [escape, choose] = await expectEvents(
      async () => {
        await xdotool("key", "Escape");
        await xdotool("key", "alt+3");
        await xdotool("key", "3"); // a plain digit is typing
        await xdotool("key", "alt+4"); // only three choices
      },
      ["escape", "choose"],
      { close: tapRightControl, closing: ["down", "up"] },
    );
    assert.deepEqual(escape, { seq: escape.seq, type: "escape" });
    assert.deepEqual(choose, { seq: choose.seq, type: "choose", index: 2 });
    let lines = (await keylog.settle(mark)).filter((l) => l.startsWith("key press"));
    assert.deepEqual(lines, [
      "key press Alt_L", // Alt itself is never taken
      "key press 3", // the plain one
      "key press Alt_L",
      "key press 4",
      "key press Control_R",
      "key press z",
    ]);
    keysSince(mark);

    await hotkeyCommand(browser, "hotkey_set_active", { escape: false, chips: 0 });
    mark = keylog.mark();
    await expectEvents(() => xdotool("key", "Escape", "alt+3"), [], {
      close: tapRightControl,
      closing: ["down", "up"],
    });
    lines = (await keylog.settle(mark)).filter((l) => l.startsWith("key press"));
    assert.deepEqual(lines, [
      "key press Escape",
      "key press Alt_L",
      "key press 3",
      "key press Control_R",
      "key press z",
    ]);
    keysSince(mark);
  });

  it("captures the next F key, mouse button or Escape, and swallows every key meanwhile", async () => {
    await configure("rightControl", false); // a capture works with the hot key off
    const mark = keylog.mark();
    const capture = async (act, key) => {
      await hotkeyCommand(browser, "hotkey_capture");
      const [event] = await expectEvents(act, ["capture"]);
      assert.deepEqual(event, { seq: event.seq, type: "capture", key });
    };
    await capture(() => xdotool("key", "F7"), "f7");
    // A digit and an unnamed key leave the capture pending; the F key after them ends it.
    await capture(() => xdotool("key", "3", "b", "F9"), "f9");
    await capture(() => xdotool("key", "Escape"), null);
    await capture(() => xdotool("key", keycode.rightControl), "rightControl");
    await keylog.pointAt();
    await capture(() => xdotool("click", "2"), "mouse3");
    // The keyboard and the pointer are let go once the capture has its key, so a release may come
    // through.
    const lines = await keylog.settle(mark);
    const reached = lines.filter((l) => l.includes(" press "));
    assert.deepEqual(reached, ["key press z"], "nothing pressed during a capture reached the window");
    keysSince(mark);
  });

  it("lets the program's own paste keys and Return pass without hot-key events", async () => {
    await configure("leftControl");
    const mark = keylog.mark();
    await expectEvents(
      async () => {
        assert.equal((await invoke(browser, "paste_text", { text: "hello" })).ok, true);
        assert.equal((await invoke(browser, "paste_return")).ok, true);
        // The program's Return while the user holds the shortcut is no chord either.
        await xdotool("keydown", "Control_L");
        assert.equal((await invoke(browser, "paste_return")).ok, true);
        await xdotool("keyup", "Control_L");
      },
      ["down", "up"],
    );
    const lines = (await keylog.settle(mark)).filter((l) => l.startsWith("key press"));
    assert.deepEqual(lines, [
      "key press Control_L",
      "key press v",
      "key press Return",
      "key press Control_L",
      "key press Return",
      "key press z",
    ]);
    keysSince(mark);
  });
});

describe("a tap of the shortcut in the signed-in program", () => {
  let d;
  before(async () => {
    d = await startDictation();
    await d.ready();
  });
  after(() => d?.stop());

  it("finishes the recording once 350 ms after the tap, without waiting out a second for events in flight", async () => {
    // Stamped in the page: when the tap's "up" arrived, when the phase moved, and each hotkey_sent asked.
    await d.browser.execute(() => {
      const seen = (window.__tap = { up: null, phases: [], sentAsked: 0 });
      const view = document.querySelector("[data-dictation-phase]");
      new MutationObserver(() => seen.phases.push([view.getAttribute("data-dictation-phase"), performance.now()])).observe(view, {
        attributeFilter: ["data-dictation-phase"],
      });
      const dispatch = window.__quilloDispatch;
      window.__quilloDispatch = (message) => {
        if (message.kind === "event" && message.event === "hotkey" && message.payload.type === "up") seen.up = performance.now();
        dispatch(message);
      };
      const ipc = window.__quilloIpc;
      window.__quilloIpc = {
        ...ipc,
        invoke(command, ...rest) {
          if (command === "hotkey_sent") seen.sentAsked++;
          return ipc.invoke(command, ...rest);
        },
      };
    });
    await tap();
    // Transcribing a tap's silence can take less than one look at the page under load: wait for the
    // phase in the page's own record, not for the page to be in it.
    let seen;
    const transcribed = async () => {
      seen = await d.browser.execute(() => window.__tap);
      return seen.phases.some(([phase]) => phase === "transcribing");
    };
    await d.browser
      .waitUntil(transcribed, { timeout: 10000, interval: 20 })
      .catch(() => assert.fail(`no transcribing after the tap; the page saw ${JSON.stringify(seen)}`));
    const [, transcribingAt] = seen.phases.find(([phase]) => phase === "transcribing");
    assert.deepEqual(seen.phases.map(([phase]) => phase).slice(0, 2), ["recording", "transcribing"]);
    // The page answers a tap after its 350 ms timer and one look at the events in flight: none are,
    // since the hook has sent exactly those it handled. Waiting them out would ask every 10 ms for
    // another second; how long that takes on a loaded machine is no measure, how often it asks is.
    assert.equal(seen.sentAsked, 1, `hotkey_sent was asked ${seen.sentAsked} times, not once`);
    const after = transcribingAt - seen.up;
    assert.ok(after >= 350, `transcribing ${Math.round(after)} ms after the tap's release`);
    await d.waitForPhase("idle");
  });
});
