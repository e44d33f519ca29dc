// @vitest-environment happy-dom
import { act, fireEvent, screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { useDictation } from "../../dictation";
import { settingsStore } from "../../settings";
import { libraries, statsFixture } from "../../testing/fixtures";
import { renderView } from "../../testing/render";
import { InsightsPage } from "./InsightsPage";

function Insights() {
  const { dictation, state } = useDictation();
  return <InsightsPage dictation={dictation} state={state} />;
}

const card = (name: string) => document.querySelector<HTMLElement>(`[data-card="${name}"]`)!;

function libraryWith(stats: Parameters<typeof statsFixture>[0] = {}, settings: Record<string, unknown> = {}) {
  const library = libraries.rich();
  return { ...library, stats: statsFixture(stats), settings: { ...library.settings, ...settings } };
}

describe("insights page", () => {
  it("waits with a spinner until a library arrives", () => {
    const { dictation } = renderView(<Insights />, { library: null });
    expect(screen.getByRole("heading").textContent).toBe("Insights");
    expect(screen.getByRole("img", { name: "Loading" })).toBeDefined();
    act(() => dictation.set({ library: libraryWith() }));
    expect(screen.queryByRole("img", { name: "Loading" })).toBeNull();
    expect(card("speed")).not.toBeNull();
  });

  it("shows every card's figures from the statistics", () => {
    renderView(<Insights />, { library: libraryWith() });
    expect(card("speed").textContent).toContain("Fluent132 wpm · 8 to QuickTop 19%");
    expect(within(card("dictated")).getByText("48,210").nextSibling?.textContent).toBe("words");
    // 48,210 words at 40 a minute is 72,315 s of typing, less 20,400 s spoken: 14h 25m 15s.
    expect(card("dictated").textContent).toContain("1,873dictations14h 25msaved");
    expect(card("dictated").textContent).toContain("Top 22%");
    expect(card("fluency").title).toMatch(/^Share of words that are um, uh/);
    expect(card("fluency").textContent).toBe("Fluency this week1.2%↓0.6%fillers0.3%repeats0.6↓0.2struggles/min");
    expect(card("streak").textContent).toContain("5 day streakLongest streak · 17 days");
    expect(card("languages").textContent).toContain("🇺🇸 87% in English48,210 words");
    expect(card("languages").textContent).toContain("1,512 🇺🇸 English only265 mixed96 🇩🇪 German onlyDictations");
    const places = [...card("places").querySelectorAll("[data-place]")].map((row) => row.textContent);
    expect(places).toEqual([
      "36%code",
      "25%mail.example.com · firefox",
      "17%slack",
      "11%docs.example.com · firefox",
      "7%gedit",
      "3%terminal",
    ]);
    expect(card("places").textContent).toContain("7 places");
  });

  it("leaves out the language card without a split or without words, and says so when no places are known", () => {
    const { dictation } = renderView(<Insights />, { library: libraryWith({ languages: undefined }) });
    expect(card("languages")).toBeNull();
    act(() => dictation.set({ library: libraryWith({ totalWords: 0, appUsage: [] }) }));
    expect(card("languages")).toBeNull();
    expect(card("places").textContent).toContain("Apps and websites you dictate into show up here.");
    expect(card("dictated").textContent).not.toContain("Top");
  });

  it("shows a hovered band's range, the coach's cap, and the current band again when the pointer leaves", () => {
    renderView(<Insights />, { library: libraryWith({}, { speedLimit: true }) });
    const rapid = card("speed").querySelector<HTMLElement>('[data-band="Rapid"]')!;
    expect([...card("speed").querySelectorAll("[data-band]")].map((s) => s.querySelector(".q-band-hatch") !== null)).toEqual([
      false,
      false,
      false,
      false,
      true,
    ]);
    fireEvent.mouseEnter(rapid);
    expect(card("speed").querySelector(".q-speed-head")!.textContent).toBe("Rapid170–200 wpmTop 19%");
    fireEvent.mouseEnter(card("speed").querySelector('[data-band="Auctioneer"]')!);
    expect(card("speed").querySelector(".q-speed-detail")!.textContent).toBe("200+ wpm · past the coach's cap");
    fireEvent.mouseLeave(card("speed").querySelector(".q-band-bar")!);
    expect(card("speed").querySelector(".q-speed-head")!.textContent).toBe("Fluent132 wpm · 8 to QuickTop 19%");
    expect(card("speed").querySelectorAll("[data-marker]")).toHaveLength(2);
  });

  it("reads a speed of 0 as not known yet", () => {
    renderView(<Insights />, { library: libraryWith({ wordsPerMinute: 0.3 }) });
    expect(card("speed").querySelector(".q-speed-head")!.textContent).toBe("—Your pace shows after a dictation");
    expect(card("speed").querySelectorAll("[data-marker], .q-band-fill")).toHaveLength(0);
  });

  it("marks the struggle rate while debugging", () => {
    renderView(<Insights />, { library: libraryWith() });
    const dots = () => card("fluency").querySelectorAll(".q-dot").length;
    expect(dots()).toBe(0);
    act(() => settingsStore.set({ debug: true }));
    expect(dots()).toBe(1);
    act(() => settingsStore.set({ debug: false }));
  });
});
