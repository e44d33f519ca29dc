// @vitest-environment happy-dom
import { act, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { libraries } from "../../testing/fixtures";
import { renderView } from "../../testing/render";
import type { TestServicesOptions } from "../../testing/services";
import { useOnboardingGate } from "./gate";

function Gate() {
  const gate = useOnboardingGate();
  return (
    <button onClick={gate.finish}>
      {!gate.ready ? "waiting" : gate.showing ? "onboarding" : "app"}
    </button>
  );
}

async function renderGate(options: TestServicesOptions = {}) {
  const view = renderView(<Gate />, options);
  await act(async () => {
    for (let i = 0; i < 5; i++) await Promise.resolve();
  });
  return view;
}

/** A new account with nothing left to settle: a native language, no starters offered. */
function settledNewcomer() {
  const library = libraries.empty();
  return { ...library, starters: [], settings: { ...library.settings, nativeLanguage: "de" } };
}

const shown = () => screen.getByRole("button").textContent;
const onboardedMap = () => JSON.parse(localStorage.getItem("ui.onboardedAccounts") ?? "{}") as unknown;

describe("the onboarding gate", () => {
  it("waits for the account and the permissions, then shows onboarding until the flow finishes", async () => {
    const { account, user } = await renderGate({ account: { loaded: false }, library: settledNewcomer() });
    expect(shown()).toBe("waiting");
    act(() => account.set({ loaded: true }));
    expect(shown()).toBe("onboarding");
    await user.click(screen.getByRole("button"));
    expect(onboardedMap()).toEqual({ "ann@example.com": true });
    expect(shown()).toBe("app");
  });

  it("moves the legacy flags to the signed-in account once the account has loaded", async () => {
    localStorage.setItem("ui.onboarded", "true");
    localStorage.setItem("ui.visited", JSON.stringify(["home"]));
    const { account } = await renderGate({ account: { loaded: false }, library: settledNewcomer() });
    expect(localStorage.getItem("ui.onboarded")).toBe("true");
    act(() => account.set({ loaded: true }));
    expect(onboardedMap()).toEqual({ "ann@example.com": true });
    expect(JSON.parse(localStorage.getItem("ui.visitedPages")!)).toEqual({ "ann@example.com": ["home"] });
    expect(localStorage.getItem("ui.onboarded")).toBeNull();
    expect(shown()).toBe("app");
  });

  it("lets a user who has dictated before skip it, once per library arrival", async () => {
    const { dictation } = await renderGate({ library: null, dictation: { loaded: false } });
    expect(shown()).toBe("onboarding");
    act(() => dictation.set({ library: libraries.rich(), loaded: true }));
    expect(onboardedMap()).toEqual({ "ann@example.com": true });
    expect(shown()).toBe("app");

    // Restarting onboarding afterwards holds until the library goes and comes again.
    act(() => localStorage.setItem("ui.onboardedAccounts", JSON.stringify({ "ann@example.com": false })));
    act(() => window.dispatchEvent(new StorageEvent("storage", { key: "ui.onboardedAccounts" })));
    act(() => dictation.set({ library: { ...libraries.rich() } }));
    expect(shown()).toBe("onboarding");
  });

  it("never shows onboarding over the update screen", async () => {
    await renderGate({ account: { session: null }, dictation: { outdated: true } });
    expect(shown()).toBe("app");
  });
});
