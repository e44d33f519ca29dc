// @vitest-environment happy-dom
import { describe, expect, it, vi } from "vitest";
import { SessionState } from "../../backend/messages";
import { initialDictationState } from "../../dictation/contract";
import { overlaySnapshot } from "../../dictation/overlay";
import { calloutFixture, coachingSessionFixture, libraries, overlayScenes, overlaySnapshotFixture } from "../../testing/fixtures";
import { chipStates, makeParticles, namesGridHeight, newsRows, particlePose, reviewMarks, streakDays } from "./coaching/model";
import { OverlayDrag, type DragPort } from "./drag";
import { barClip, barLength, wakingFill } from "./Pills";
import { lateLabel, ringCircumference, ringOffset } from "./ResultCard";
import { readSnapshot } from "./snapshot";
import { PointerZones } from "./zones";

describe("reading a snapshot", () => {
  const good = readSnapshot(overlayScenes.recording(), null)!;

  it("reads what the main window sends", () => {
    const read = readSnapshot(overlaySnapshotFixture({ session: coachingSessionFixture(), phase: { type: "result", text: "hi", late: { count: 2, offline: true } } }), null)!;
    expect(read.phase).toEqual({ type: "result", text: "hi", late: { count: 2, offline: true } });
    expect(read.session?.callouts.map((callout) => callout.kind)).toEqual([
      "remembered", "misused", "upgrade", "translated", "daily", "milestone", "streak",
    ]);
    expect(read.session?.due.map((due) => due.word.better)).toEqual(["demonstrate", "substantial", "splendid"]);
    expect(read.status.speechLoading).toBe(false);
    expect(readSnapshot(overlayScenes.transcribingWaking(), null)?.status.speechLoading).toBe(true);
  });

  it("reads every field the main window's controller sends, after its trip through JSON", () => {
    const state = {
      ...initialDictationState({ enabled: true, shortcut: "rightControl" }),
      phase: { type: "result" as const, text: "sent", late: { count: 2, offline: false } },
      levels: [0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1, 0, 0.5],
      session: SessionState.parse(coachingSessionFixture({ spoken: undefined, fun: "six_seven", news: true })),
      library: libraries.rich(),
      learned: { id: "00000000-0000-4000-8000-0000000000ff", text: "Nestwick" },
      dismissAt: 1_741_089_600_000,
    };
    const sent = overlaySnapshot(state, true);
    const read = readSnapshot(JSON.parse(JSON.stringify(sent)), null)!;
    const { session, status, learned, ...rest } = sent;
    expect(read).toMatchObject({ ...rest, learned: { id: learned!.id, text: learned!.text }, status: { speechLoading: true } });
    expect(read.session).toEqual({
      callouts: session!.callouts.map(({ id, kind, text, detail, reviews, suggestion, said }) => ({ id, kind, text, detail, reviews, suggestion, said })),
      chips: session!.chips,
      spoken: undefined,
      struggling: false,
      speed: session!.speed,
      fun: "six_seven",
      heard: session!.heard,
      names: session!.names,
      due: session!.due.map((due) => ({ word: { id: due.word.id, better: due.word.better }, native: due.native })),
      news: true,
    });
    expect(read.known.length).toBeGreaterThan(0);
  });

  it.each([
    ["not an object", "recording"],
    ["an unknown phase", { ...overlayScenes.idle(), phase: { type: "dancing" } }],
    ["no phase", { levels: [] }],
    ["a result without a readable phase type", { phase: { text: "x" } }],
  ])("keeps the last snapshot on %s", (_, payload) => {
    expect(readSnapshot(payload, good)).toBe(good);
    expect(readSnapshot(payload, null)).toBeNull();
  });

  it("reads missing or ill-typed fields as empty, keeping the rest", () => {
    const read = readSnapshot(
      {
        phase: { type: "recording" },
        levels: [2, -1, "loud", 0.5],
        session: {
          callouts: [calloutFixture("remembered"), { kind: "remembered" }, calloutFixture("unheard-of"), 7],
          chips: "none",
          heard: null,
          names: ["Ann", 3],
          due: [{ word: { better: "x" } }],
        },
        online: "yes",
        known: null,
        savedIds: [1],
        dismissAt: "soon",
      },
      null,
    )!;
    expect(read.phase).toEqual({ type: "recording", handsFree: false });
    expect(read.levels).toEqual([0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0.5]);
    expect(read.session).toMatchObject({ chips: [], heard: "", names: ["Ann"], due: [], news: false, struggling: false });
    expect(read.session?.callouts).toHaveLength(1);
    expect(read).toMatchObject({ online: true, known: [], savedIds: {}, dismissAt: null, learned: null, debug: false });
    expect(readSnapshot({ phase: { type: "idle" }, session: "x", levels: Array(20).fill(0.5) }, null)).toMatchObject({
      session: null,
      levels: Array(12).fill(0.5),
    });
  });
});

describe("overlay arithmetic", () => {
  it.each([
    [undefined, "No text field in focus"],
    [{ count: 1, offline: true }, "Sent once back online"],
    [{ count: 3, offline: false }, "3 arrived late"],
    [{ count: 1, offline: false }, "Arrived late"],
    [{ count: 2, offline: true }, "2 sent once back online"],
  ])("labels late %j as %s", (late, label) => {
    expect(lateLabel(late)).toBe(label);
  });

  it("draws bars, the waking fill and the dismiss ring to scale", () => {
    expect([0, 0.5, 1].map(barLength)).toEqual([3, 10, 17]);
    // A silent bar shows its middle 3 px, across the pill or along it.
    expect([barClip(0, false), barClip(1, false), barClip(0, true)]).toEqual([
      "inset(7px 0px round 999px)",
      "inset(0px 0px round 999px)",
      "inset(0px 7px round 999px)",
    ]);
    expect(wakingFill(0)).toBe(0);
    expect(wakingFill(10_000)).toBeCloseTo(40.92, 2);
    expect(wakingFill(30_000)).toBeCloseTo(79.38, 2);
    expect(ringOffset(11_500, 10_000)).toBeCloseTo(ringCircumference / 2);
    expect(ringOffset(13_000, 10_000)).toBe(0);
    expect(ringOffset(10_000, 10_000)).toBe(ringCircumference);
    expect(ringOffset(5_000, 10_000)).toBe(ringCircumference);
  });
});

function deferred<T = unknown>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

describe("dragging the pill", () => {
  function rig() {
    const log: string[] = [];
    const steps: ReturnType<typeof deferred>[] = [];
    let dropAnswer: () => Promise<unknown> = async () => "left";
    const port: DragPort = {
      drag: () => {
        log.push("drag");
        const step = deferred();
        steps.push(step);
        return step.promise;
      },
      drop: () => {
        log.push("drop");
        return dropAnswer();
      },
      store: (slot) => log.push(`store ${slot}`),
      warn: (message) => log.push(`warn ${message}`),
    };
    return { drag: new OverlayDrag(port), log, steps, answerDrop: (answer: () => Promise<unknown>) => (dropAnswer = answer) };
  }

  it("starts at 2 px, never runs two steps at once, and drops after the last step with the slot stored", async () => {
    const { drag, log, steps } = rig();
    drag.press(100, 100);
    expect(drag.move(101.9, 100)).toBe(false);
    expect(drag.move(100, 98.1)).toBe(false);
    expect(log).toEqual([]);
    expect(drag.move(100, 102)).toBe(true);
    expect(log).toEqual(["drag"]);
    // Moves while the step is pending are dropped, not queued.
    expect(drag.move(110, 110)).toBe(false);
    drag.move(120, 120);
    expect(log).toEqual(["drag"]);
    steps[0]!.resolve(null);
    await Promise.resolve();
    await Promise.resolve();
    drag.move(130, 130);
    expect(log).toEqual(["drag", "drag"]);

    const released = drag.release();
    await Promise.resolve();
    expect(log).toEqual(["drag", "drag"]);
    steps[1]!.reject("no overlay");
    await released;
    expect(log).toEqual(["drag", "drag", "drop", "store left"]);
  });

  it("does nothing for a press that never moved, and logs a failed drop without storing", async () => {
    const { drag, log, steps, answerDrop } = rig();
    drag.press(0, 0);
    drag.move(1, 1);
    await drag.release();
    expect(log).toEqual([]);
    drag.move(50, 50);
    expect(log).toEqual([]);

    for (const answer of [() => Promise.reject("no overlay"), async () => "middle"]) {
      log.length = 0;
      answerDrop(answer);
      drag.press(0, 0);
      drag.move(5, 0);
      steps.at(-1)!.resolve(null);
      await drag.release();
      expect(log).toEqual(["drag", "drop", "warn overlay drop failed"]);
    }
  });
});

describe("pointer zones", () => {
  function page() {
    document.body.innerHTML = `
      <div data-hit id="column">
        <div id="due">due words</div>
        <div data-hold id="hold"><span id="chip">chip</span></div>
      </div>
      <div id="empty"></div>`;
    const at = (id: string) => document.getElementById(id)!;
    const sent: [string, boolean][] = [];
    return { zones: new PointerZones((event, on) => sent.push([event, on])), sent, at };
  }

  it("sends each zone's change once, and both off when the pointer leaves the page", () => {
    const { zones, sent, at } = page();
    zones.moved(at("chip"), 10, 10);
    expect(sent).toEqual([["overlay-hover", true], ["overlay-hold", true]]);
    zones.moved(at("hold"), 11, 10);
    zones.moved(at("due"), 11, 2);
    expect(sent.slice(2)).toEqual([["overlay-hold", false]]);
    zones.left();
    expect(sent.slice(3)).toEqual([["overlay-hover", false]]);
    expect(zones.position).toBeNull();
  });

  it("only turns zones off when the content changes under a resting pointer", () => {
    const { zones, sent, at } = page();
    zones.moved(at("chip"), 10, 10);
    sent.length = 0;
    zones.contentChanged(() => at("due"));
    expect(sent).toEqual([["overlay-hold", false]]);
    zones.contentChanged(() => at("chip"));
    expect(sent).toEqual([["overlay-hold", false]]);
    const elementAt = vi.fn(() => null);
    zones.contentChanged(elementAt);
    expect(sent).toEqual([["overlay-hold", false], ["overlay-hover", false]]);
    zones.contentChanged(elementAt);
    expect(elementAt).toHaveBeenCalledTimes(1);
  });
});

describe("coaching rules", () => {
  it.each([
    [2, false, { check: false, dots: [1, 0.3, 0.3, 0.3, 0.3], pulse: null }],
    [2, true, { check: false, dots: [1, 1, 0.3, 0.3, 0.3], pulse: 1 }],
    [0, true, { check: false, dots: [0.3, 0.3, 0.3, 0.3, 0.3], pulse: null }],
    [5, false, { check: false, dots: [1, 1, 1, 1, 0.3], pulse: null }],
    [5, true, { check: true, dots: [1, 1, 1, 1, 1], pulse: 4 }],
  ])("marks %i reviews (revealed %s)", (reviews, revealed, marks) => {
    expect(reviewMarks(reviews, revealed)).toEqual(marks);
  });

  it("reads streak days, news rows, chip states and the names grid", () => {
    expect(["12", "x", "", " 3 "].map(streakDays)).toEqual([12, 0, 0, 3]);

    expect(newsRows(["utilize", "make do", "apt"], [])).toEqual([
      { icon: "sparkles", title: "2 words and 1 phrase", examples: "utilize, make do, apt", page: "vocabulary" },
    ]);
    expect(newsRows([], ["a", "b", "c", "d", "e"])).toEqual([
      { icon: "bookA", title: "5 for your dictionary", examples: "a, b, c…", page: "dictionary" },
    ]);

    const session = { chips: [{ id: "a", text: "Robust" }, { id: "b", text: "sturdy" }, { id: "c", text: "firm" }], spoken: "b" };
    expect(chipStates(session, ["robust"]).map(({ said, faded, added, numbered }) => [said, faded, added, numbered])).toEqual([
      [false, true, true, true],
      [true, false, false, true],
      [false, true, false, true],
    ]);
    expect(chipStates({ chips: [{ id: "a", text: "x" }] }, [])[0]).toMatchObject({ said: false, faded: false, numbered: false });

    expect([20, 2, 3, 100, 0].map(namesGridHeight)).toEqual([128, 16, 32, 128, 0]);
  });

  it("flies confetti up from the centre, then lets it fall", () => {
    const [particle] = makeParticles(() => 0.5, 1);
    expect(particle).toMatchObject({ spin: 11, sway: 13, size: 6 });
    expect(particle!.dy).toBeCloseTo(-520 * 0.725);
    const start = particlePose(particle!, 0);
    expect([start.x, start.y, start.rotation, start.widthScale]).toEqual([220 + Math.sin(Math.PI) * 13 * 0, 110, 0, 1]);
    const high = particlePose(particle!, 0.5);
    const low = particlePose(particle!, 3);
    expect(high.y).toBeLessThan(110);
    expect(low.y).toBeGreaterThan(high.y);
  });
});
