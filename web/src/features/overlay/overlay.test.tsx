// @vitest-environment happy-dom
import { act, fireEvent, screen } from "@testing-library/react";
import { StrictMode } from "react";
import { describe, expect, it, vi } from "vitest";
import { OverlayAction } from "../../dictation/overlay";
import { settingsStore } from "../../settings";
import {
  calloutFixture,
  coachingSessionFixture,
  dictatedText,
  fixtureId,
  overlayScenes,
  overlaySnapshotFixture,
  sessionFixture,
} from "../../testing/fixtures";
import { keepLatest } from "../../shell/event";
import { freezeTime, renderView } from "../../testing/render";
import { HitRectReporter } from "./hitRects";
import OverlayRoot from "./Overlay";
import { ringCircumference } from "./ResultCard";

const tick = (ms = 0) => act(() => vi.advanceTimersByTimeAsync(ms));

async function showOverlay(strict = false) {
  freezeTime();
  const view = renderView(strict ? <StrictMode><OverlayRoot /></StrictMode> : <OverlayRoot />, { label: "overlay" });
  await tick();
  expect(view.shell.listening.get("overlay")).toBe(1);
  return {
    ...view,
    show: (snapshot: unknown) => act(() => view.shell.emit("overlay", snapshot)),
    /** The actions sent to the main window so far (emits reach the shell a moment later). */
    actions: async () => {
      await tick();
      const sent = view.shell.emitted.filter((e) => e.target === "main" && e.event === "overlay-action");
      // Each one as the main window's controller reads it.
      return sent.map((e) => OverlayAction.parse(e.payload));
    },
  };
}

describe("overlay page", () => {
  it("docks at the stored slot at start and at every change, and stops listening when it goes (strict mode)", async () => {
    settingsStore.set({ slot: "top" });
    const view = await showOverlay(true);
    expect(view.shell.callsOf("overlay_place").map((call) => call.args.slot)).toContain("top");
    act(() => settingsStore.set({ slot: "left" }));
    await tick();
    expect(view.shell.callsOf("overlay_place").at(-1)?.args).toEqual({ slot: "left" });
    view.unmount();
    await tick();
    expect(view.shell.listening.has("overlay")).toBe(false);
    settingsStore.set({ slot: "bottom" });
  });

  it("draws the last snapshot its window was sent before the view loaded, then stops keeping them", async () => {
    freezeTime();
    const view = renderView(<div />, { label: "overlay" });
    keepLatest("overlay");
    await tick();
    act(() => view.shell.emit("overlay", overlayScenes.result()));
    act(() => view.shell.emit("overlay", overlayScenes.waking()));
    view.rerender(<OverlayRoot />);
    await tick();
    expect(screen.getByText("Waking up…")).toBeTruthy();
    expect(view.shell.listening.get("overlay")).toBe(1);
  });

  it("keeps drawing the last snapshot when a malformed one arrives", async () => {
    const view = await showOverlay();
    view.show(overlayScenes.result());
    expect(screen.getByText("No text field in focus · Esc to dismiss")).toBeTruthy();
    for (const bad of [null, "result", { phase: { type: "exploded" } }, { phase: 3 }]) view.show(bad);
    expect(screen.getByText("No text field in focus · Esc to dismiss")).toBeTruthy();
    view.show({ ...overlayScenes.result(), session: { callouts: "many" }, known: 5, dismissAt: "later" });
    expect(screen.getByRole("button", { name: "Copy" })).toBeTruthy();
  });

  it("sends the buttons' actions to the main window", async () => {
    const view = await showOverlay();
    view.show(overlayScenes.handsFree());
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    fireEvent.click(screen.getByRole("button", { name: "Done" }));
    view.show(overlayScenes.result());
    fireEvent.click(screen.getByRole("button", { name: "Copy" }));
    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    view.show(overlayScenes.waking());
    expect(screen.queryByRole("button", { name: "Hide" })).toBeNull();
    fireEvent.pointerEnter(screen.getByText("Waking up…"));
    fireEvent.click(screen.getByRole("button", { name: "Hide" }));
    expect(await view.actions()).toEqual([
      { type: "cancel" },
      { type: "finish" },
      { type: "copy", text: dictatedText },
      { type: "dismiss" },
      { type: "dismissWaking" },
    ]);
  });

  it("hides the hands-free buttons from pointer and keyboard until expanded", async () => {
    const view = await showOverlay();
    view.show(overlayScenes.recording());
    const cancel = document.querySelector<HTMLButtonElement>("[aria-label=Cancel]")!;
    expect(screen.queryByRole("button", { name: "Cancel" })).toBeNull();
    expect(cancel.tabIndex).toBe(-1);
    expect(cancel.closest(".ov-side-slot")?.classList.contains("ov-shown")).toBe(false);
    view.show(overlayScenes.handsFree());
    expect(cancel.tabIndex).toBe(0);
    expect(screen.getByRole("button", { name: "Cancel" })).toBe(cancel);
  });

  it("empties the dismiss ring over the card's last 3 s and freezes it while paused", async () => {
    const view = await showOverlay();
    const ring = () => Number(document.querySelector(".ov-ring circle:last-child")!.getAttribute("stroke-dashoffset"));
    view.show({ ...overlayScenes.result(), dismissAt: Date.now() + 3000 });
    await tick(16);
    expect(ring()).toBeCloseTo(0, 0);
    await tick(1500);
    expect(ring()).toBeCloseTo(ringCircumference / 2, 0);
    view.show({ ...overlayScenes.result(), dismissAt: null });
    await tick(1000);
    expect(ring()).toBeCloseTo(ringCircumference / 2, 0);
  });

  it("plays six-seven when the session's fun turns to it, not on every snapshot that still carries it", async () => {
    const view = await showOverlay();
    const content = () => document.querySelector(".ov-content")!;
    const session = coachingSessionFixture({ callouts: [], chips: [] });
    const recording = (fun?: string) => ({ ...overlayScenes.recording(), session: { ...session, fun } });
    view.show(recording());
    expect(content().classList.contains("ov-far")).toBe(false);
    view.show(recording("six_seven"));
    await tick();
    expect(content().classList.contains("ov-far")).toBe(true);
    await tick(2300);
    expect(content().classList.contains("ov-far")).toBe(false);
    view.show(recording("six_seven"));
    await tick();
    expect(content().classList.contains("ov-far")).toBe(false);
    view.show(recording());
    view.show(recording("six_seven"));
    await tick();
    expect(content().classList.contains("ov-far")).toBe(true);
  });
});

describe("coaching elements", () => {
  const savedId = overlaySnapshotFixture().savedIds as Record<string, string>;

  it("opens what each callout is about, and only callouts with somewhere to go are buttons", async () => {
    const view = await showOverlay();
    view.show(
      overlaySnapshotFixture({
        session: sessionFixture({
          callouts: [
            calloutFixture("remembered", { text: "splendid", reviews: 2 }),
            calloutFixture("remembered", { text: "unsaved" }),
            calloutFixture("misused", { text: "demonstrate" }),
            calloutFixture("daily", { text: "meticulous" }),
            calloutFixture("milestone", { text: "10,000" }),
            calloutFixture("streak", { text: "12" }),
          ],
        }),
      }),
    );
    for (const text of ["splendid", "unsaved", "demonstrate", "meticulous", "10,000", "day streak"]) {
      const button = screen.getByText(text).closest("button");
      if (text === "unsaved") expect(button).toBeNull();
      else fireEvent.click(button!);
    }
    expect(await view.actions()).toEqual([
      { type: "openWord", id: savedId.splendid },
      { type: "openWord", id: savedId.demonstrate },
      { type: "open", page: "home" },
      { type: "open", page: "insights" },
      { type: "open", page: "insights" },
    ]);
    expect(screen.getByText("words dictated")).toBeTruthy();
    expect(screen.getByText("doesn't fit here")).toBeTruthy();
  });

  it("adds translated words, better phrasings and chips once, and shows them added", async () => {
    const view = await showOverlay();
    const translated = calloutFixture("translated", { text: "nevertheless", detail: "trotzdem" });
    const knownTranslation = calloutFixture("translated", { text: "Splendid", detail: "prächtig" });
    const upgrade = calloutFixture("upgrade", { text: "crucial", detail: "very important", suggestion: "crucial" });
    const plainUpgrade = calloutFixture("upgrade", { text: "apt", detail: "fitting" });
    const chips = [{ id: fixtureId(), text: "resilient" }, { id: fixtureId(), text: "splendid" }];
    view.show(
      overlaySnapshotFixture({
        phase: { type: "recording", handsFree: false },
        session: sessionFixture({ callouts: [translated, knownTranslation, upgrade, plainUpgrade], chips }),
      }),
    );
    // A known word and an upgrade without a suggestion offer nothing to add.
    expect(screen.getAllByRole("button", { name: "Add to vocabulary" })).toHaveLength(2);
    const [learn, adopt] = screen.getAllByRole("button", { name: "Add to vocabulary" });
    fireEvent.click(learn!);
    fireEvent.click(adopt!);
    expect(screen.getAllByRole("button", { name: "Added" }).every((button) => (button as HTMLButtonElement).disabled)).toBe(true);

    // A chip offers its add button while the pointer is over it, unless the word is known.
    const chip = (text: string) => screen.getByText(text).closest<HTMLElement>(".ov-chip-button")!;
    fireEvent.pointerEnter(chip("splendid"));
    expect(chip("splendid").querySelector(".ov-add")).toBeNull();
    fireEvent.pointerEnter(chip("resilient"));
    fireEvent.click(chip("resilient").querySelector(".ov-add")!);
    fireEvent.pointerLeave(chip("resilient"));
    expect(chip("resilient").querySelector(".ov-add")?.getAttribute("aria-label")).toBe("Added");
    fireEvent.click(screen.getByText("resilient"));
    expect(await view.actions()).toEqual([
      { type: "learn", callout: translated.id },
      { type: "adopt", callout: upgrade.id },
      { type: "learnChip", chip: chips[0]!.id },
      { type: "choose", chip: chips[0]!.id },
    ]);
  });

  it("fades the chips that were not spoken and numbers them when there are several", async () => {
    const view = await showOverlay();
    const chips = ["one", "two", "three"].map((text) => ({ id: fixtureId(), text }));
    const show = (list: typeof chips, spoken?: string) =>
      view.show({ ...overlayScenes.recording(), session: sessionFixture({ chips: list, spoken }) });
    show(chips, chips[1]!.id);
    const states = [...document.querySelectorAll(".ov-chip-button")].map((chip) => [
      chip.textContent,
      chip.classList.contains("ov-faded"),
      chip.querySelector(".ov-chip-word")!.classList.contains("ov-green"),
    ]);
    expect(states).toEqual([
      ["1one", true, false],
      ["2two", false, true],
      ["3three", true, false],
    ]);
    show(chips.slice(0, 1));
    expect(document.querySelector(".ov-chip-button")!.textContent).toBe("one");
  });

  it("counts a streak up after 600 ms and reveals a remembered word's progress after 300 ms", async () => {
    const view = await showOverlay();
    view.show(
      overlaySnapshotFixture({
        session: sessionFixture({
          callouts: [
            calloutFixture("streak", { text: "12" }),
            calloutFixture("streak", { text: "not a number" }),
            calloutFixture("remembered", { text: "splendid", reviews: 2 }),
            calloutFixture("remembered", { text: "demonstrate", reviews: 5 }),
          ],
        }),
      }),
    );
    const counts = () => [...document.querySelectorAll(".ov-streak .ov-count")].map((count) => count.textContent);
    const dots = () => document.querySelector("[data-dots]")?.getAttribute("data-dots");
    expect(counts()).toEqual(["11", "-1"]);
    expect(dots()).toBe("1 0.3 0.3 0.3 0.3");
    expect(document.querySelectorAll("[data-icon=check]")).toHaveLength(0);
    await tick(300);
    expect(dots()).toBe("1 1 0.3 0.3 0.3");
    expect(screen.getByText("demonstrate").parentElement!.querySelector("[data-icon=check]")).toBeTruthy();
    expect(counts()).toEqual(["11", "-1"]);
    await tick(300);
    expect(counts()).toEqual(["12", "0"]);
    expect(screen.getAllByText("+1")).toHaveLength(2);
  });

  it("draws the recording view's content column in order, each part only when it has something", async () => {
    const view = await showOverlay();
    view.show({ ...overlayScenes.recording(), online: false, learned: { id: fixtureId(), text: "Nestwick" }, session: coachingSessionFixture() });
    const parts = () =>
      [...document.querySelector(".ov-content")!.children].map((part) => part.className.split(" ").find((name) => name.startsWith("ov-"))!);
    expect(parts()).toEqual(["ov-pill", "ov-heard", "ov-pill", "ov-due", "ov-speed-enter", "ov-column"]);
    expect(screen.getByText("Offline · reconnecting")).toBeTruthy();
    expect(screen.getByText("Added “Nestwick” to your dictionary")).toBeTruthy();
    expect(screen.getByText("212 wpm")).toBeTruthy();

    view.show({ ...overlayScenes.recording(), session: coachingSessionFixture({ news: true, heard: "", names: [], speed: null, callouts: [], chips: [] }) });
    expect(parts()).toEqual(["ov-news"]);
    expect(screen.getByText("2 words and 1 phrase")).toBeTruthy();
    expect(screen.getByText("1 for your dictionary")).toBeTruthy();
    fireEvent.click(screen.getByText("2 words and 1 phrase"));
    expect(await view.actions()).toEqual([{ type: "openNews", page: "vocabulary" }]);

    view.show({ ...overlayScenes.recording(), session: sessionFixture() });
    expect(document.querySelector(".ov-content")).toBeNull();
  });

  it("switches the heard panel to the names, two a line and at most eight lines high", async () => {
    const view = await showOverlay();
    const names = Array.from({ length: 20 }, (_, i) => `Name ${i + 1}`);
    view.show({ ...overlayScenes.recording(), session: sessionFixture({ heard: "so the plan", names }) });
    expect(screen.getByText("so the plan")).toBeTruthy();
    fireEvent.click(screen.getByRole("tab", { name: /Names/ }));
    expect(screen.queryByText("so the plan")).toBeNull();
    expect((document.querySelector(".ov-names") as HTMLElement).style.height).toBe("128px");
    expect(screen.getByText("Name 20")).toBeTruthy();
  });

  it("offers the learned word and its undo while idle", async () => {
    const view = await showOverlay();
    view.show(overlayScenes.learnedIdle());
    fireEvent.click(screen.getByText("Added “Nestwick” to your dictionary"));
    fireEvent.click(screen.getByRole("button", { name: "Undo" }));
    expect(await view.actions()).toEqual([{ type: "openLearned" }, { type: "undoLearned" }]);
  });
});

describe("hit rectangle reporting", () => {
  it("reports the live blocks again when the content changes, not when only the levels move", async () => {
    const view = await showOverlay();
    const recording = (levels: number[], heard = "") =>
      overlaySnapshotFixture({ phase: { type: "recording", handsFree: false }, levels, session: sessionFixture({ heard }) });
    view.show(recording(Array(12).fill(0)));
    await tick(700);
    const reports = () => view.shell.callsOf("overlay_hit_rects").length;
    const before = reports();
    const bars = () => [...document.querySelectorAll<HTMLElement>(".ov-bar")].map((bar) => bar.style.clipPath);
    for (let step = 1; step <= 10; step++) {
      view.show(recording(Array(12).fill(step / 10)));
      await tick(50);
    }
    expect(bars()).toEqual(Array(12).fill("inset(0px 0px round 999px)"));
    expect(reports()).toBe(before);
    view.show(recording(Array(12).fill(1), "hello"));
    await tick(50);
    expect(reports()).toBe(before + 1);
    expect(screen.getByText("hello")).toBeTruthy();
  });

  it("sends the first measurement of a run, then only changes, for 600 ms after the last change", async () => {
    freezeTime();
    let rects = [{ x: 0, y: 0, width: 10, height: 10 }];
    const sent: unknown[] = [];
    const reporter = new HitRectReporter(() => ({ rects, surfaces: [] }), ({ rects: list }) => sent.push(list));
    reporter.restart();
    await vi.advanceTimersByTimeAsync(100);
    expect(sent).toHaveLength(1);
    rects = [{ x: 1, y: 0, width: 10, height: 10 }];
    await vi.advanceTimersByTimeAsync(100);
    expect(sent).toHaveLength(2);
    reporter.restart();
    await vi.advanceTimersByTimeAsync(20);
    expect(sent).toHaveLength(3);
    // The run ends 600 ms after its start: later changes go unseen until the next change.
    await vi.advanceTimersByTimeAsync(600);
    rects = [];
    await vi.advanceTimersByTimeAsync(100);
    expect(sent).toHaveLength(3);
    // A change the view made itself measures again, but sends only a difference.
    reporter.extend();
    await vi.advanceTimersByTimeAsync(100);
    expect(sent).toEqual([[{ x: 0, y: 0, width: 10, height: 10 }], [{ x: 1, y: 0, width: 10, height: 10 }], [{ x: 1, y: 0, width: 10, height: 10 }], []]);
    reporter.extend();
    await vi.advanceTimersByTimeAsync(700);
    expect(sent).toHaveLength(4);
    reporter.stop();
  });
});
