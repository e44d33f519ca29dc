// @vitest-environment happy-dom
import { act, fireEvent, screen } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import type { Library } from "../../backend/records";
import { Modal } from "../../kit";
import { historyEntryFixture, libraries, upgradeFixture } from "../../testing/fixtures";
import { freezeTime, renderView } from "../../testing/render";
import type { TestServicesOptions } from "../../testing/services";
import { OnboardingFlow } from "./OnboardingFlow";
import { FeaturesPanel } from "./panels";

const storedStep = () => JSON.parse(localStorage.getItem("ui.onboardingStep") ?? "null") as unknown;
const onboardedMap = () => JSON.parse(localStorage.getItem("ui.onboardedAccounts") ?? "{}") as Record<string, boolean>;

/** Lets the permission query and the other start-up answers arrive. */
async function settle() {
  await act(async () => {
    for (let i = 0; i < 5; i++) await Promise.resolve();
  });
}

interface FlowOptions extends TestServicesOptions {
  step?: string;
  onboarded?: boolean;
  permissions?: { microphone: string; accessibility: boolean };
}

async function renderFlow({ step, onboarded, permissions, ...options }: FlowOptions = {}) {
  if (step) localStorage.setItem("ui.onboardingStep", JSON.stringify(step));
  if (onboarded !== undefined) localStorage.setItem("ui.onboardedAccounts", JSON.stringify({ "ann@example.com": onboarded }));
  const onDone = vi.fn();
  const view = renderView(<OnboardingFlow onDone={onDone} />, options);
  if (permissions) view.shell.answer("permissions_status", permissions);
  await settle();
  return { ...view, onDone };
}

/** The next permission query, a second later. */
async function nextPermissionQuery() {
  await act(async () => vi.advanceTimersByTimeAsync(1000));
}

const continueButton = () => screen.queryByRole("button", { name: /^(Continue|Start Using Quillo)$/ }) as HTMLButtonElement | null;
const litSegments = () => document.querySelectorAll(".q-progress-done").length;

describe("the onboarding flow", () => {
  it("starts a fresh install on the sign-in step, and a sign-in moves on to the welcome", async () => {
    const { user, account, dictation } = await renderFlow({ account: { session: null }, library: null });
    expect(screen.getByRole("heading").textContent).toBe("Sign in to Quillo");
    expect(litSegments()).toBe(1);
    expect(continueButton()).toBeNull();

    await user.click(screen.getByRole("button", { name: /Continue with Google/ }));
    expect(account.callsOf("signIn")).toEqual([[]]);
    expect(storedStep()).toBe("welcome");
    // Signed in: waiting for the account's library and history.
    expect(screen.getByRole("img", { name: "Loading" })).toBeTruthy();
    expect(document.querySelector(".q-progress")).toBeNull();
    act(() => dictation.set({ library: libraries.empty(), loaded: true }));
    expect(screen.getByRole("heading").textContent).toBe("Welcome to Quillo");
    expect(screen.getByText("Setup takes about a minute.")).toBeTruthy();
    expect(litSegments()).toBe(2);
  });

  it("shows a sign-in's failure, but not the one a second press replaced", async () => {
    const { user, account } = await renderFlow({ account: { session: null }, library: null });
    const failures: ((error: Error) => void)[] = [];
    account.signIn = () => new Promise((_resolve, reject) => void failures.push(reject));
    const button = screen.getByRole("button", { name: /Continue with Google/ });
    await user.click(button);
    await user.click(button);
    expect(screen.getByText("Finish signing in in your browser.")).toBeTruthy();
    await act(async () => failures[0]!(new Error("sign-in started again")));
    expect(screen.getByText("Finish signing in in your browser.")).toBeTruthy();
    await act(async () => failures[1]!(new Error("pkce rejected")));
    expect(screen.getByText("pkce rejected")).toBeTruthy();
    expect(screen.queryByText("Finish signing in in your browser.")).toBeNull();
  });

  it("waits with a spinner while the sign-in finishes, saying so when offline", async () => {
    const { dictation } = await renderFlow({ account: { finishingSignIn: true }, dictation: { online: false } });
    expect(screen.getByRole("img", { name: "Loading" })).toBeTruthy();
    expect(screen.getByText("Offline, reconnecting")).toBeTruthy();
    expect(document.querySelector(".q-progress")).toBeNull();
    expect(continueButton()).toBeNull();
    act(() => dictation.set({ online: true }));
    expect(screen.queryByText("Offline, reconnecting")).toBeNull();
  });

  it("goes back to a permission lost after the stored step, and moves on to the step after it once granted", async () => {
    freezeTime();
    const { shell } = await renderFlow({ step: "features", permissions: { microphone: "denied", accessibility: true } });
    expect(screen.getByRole("heading").textContent).toBe("Two permissions");
    expect(continueButton()!.disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Allow" }));
    expect(shell.callsOf("permissions_request_microphone")).toHaveLength(1);

    shell.answer("permissions_status", { microphone: "granted", accessibility: true });
    await nextPermissionQuery();
    expect(screen.getAllByText("Allowed")).toHaveLength(2);
    fireEvent.click(continueButton()!);
    expect(storedStep()).toBe("words");
    expect(screen.getByRole("heading").textContent).toBe("Pick 3 words to start");
  });

  it("finishes the try-it step only on a dictation that arrives after it showed", async () => {
    const { dictation, user, onDone } = await renderFlow({ step: "tryIt" });
    const box = screen.getByPlaceholderText("“Hey team, quick update on the launch…”");
    expect(document.activeElement).toBe(box);
    await user.type(box, "Hello{Enter}");
    expect(continueButton()!.disabled).toBe(true);
    expect(onDone).not.toHaveBeenCalled();

    const now = Date.now();
    act(() => dictation.set({ entries: [historyEntryFixture({ date: new Date(now + 2000).toISOString(), text: "Hi team" }), ...dictation.getSnapshot().entries] }));
    expect(screen.getByText("That's it. Quillo works the same in every app.")).toBeTruthy();
    box.blur();
    fireEvent.keyDown(window, { key: "Enter" });
    expect(onDone).toHaveBeenCalledTimes(1);
    expect(onboardedMap()).toEqual({ "ann@example.com": true });
  });

  it("shows the speech engine's state on the try-it step instead of the success line", async () => {
    await renderFlow({ step: "tryIt", dictation: { status: { speech: { asleep: {} }, suggestions: { off: {} } } } });
    expect(screen.getByText("Speech engine asleep")).toBeTruthy();
  });

  it("shows an onboarded user only what is missing, and Start Using Quillo ends it", async () => {
    freezeTime();
    const { shell, onDone } = await renderFlow({ step: "welcome", onboarded: true, permissions: { microphone: "granted", accessibility: false } });
    expect(screen.getByRole("heading").textContent).toBe("Two permissions");
    expect(document.querySelector(".q-progress")).toBeNull();
    expect(continueButton()!.textContent).toBe("Start Using Quillo");
    expect(continueButton()!.disabled).toBe(true);
    shell.answer("permissions_status", { microphone: "granted", accessibility: true });
    await nextPermissionQuery();
    fireEvent.click(continueButton()!);
    expect(onDone).toHaveBeenCalledTimes(1);
    expect(onboardedMap()).toEqual({ "ann@example.com": true });
  });

  it("moves on with Enter from anywhere but a text area, and not while a dialog is open", async () => {
    localStorage.setItem("ui.onboardingStep", JSON.stringify("welcome"));
    function WithDialog() {
      const [open, setOpen] = useState(true);
      return (
        <>
          <OnboardingFlow onDone={() => {}} />
          {open && <Modal onClose={() => setOpen(false)}>dialog</Modal>}
        </>
      );
    }
    renderView(<WithDialog />);
    await settle();
    fireEvent.keyDown(window, { key: "Enter" });
    expect(storedStep()).toBe("welcome");
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    fireEvent.keyDown(window, { key: "Enter", repeat: true });
    fireEvent.keyDown(window, { key: "Enter", isComposing: true });
    expect(storedStep()).toBe("welcome");
    const event = new KeyboardEvent("keydown", { key: "Enter", cancelable: true });
    act(() => void window.dispatchEvent(event));
    expect(event.defaultPrevented).toBe(true);
    expect(storedStep()).toBe("language");
  });
});

describe("the panels", () => {
  function withSettings(library: Library, settings: Partial<Library["settings"]>): Library {
    return { ...library, settings: { ...library.settings, ...settings } };
  }

  it("offers the native languages by English name, and English as native turns the learning language off", async () => {
    const library = withSettings(libraries.rich(), { nativeLanguage: undefined, learning: "en" });
    const { dictation, user } = await renderFlow({ step: "language", library });
    const native = screen.getByRole("combobox", { name: "Native language" }) as HTMLSelectElement;
    expect([...native.options].map((option) => option.textContent)).toEqual(["Choose", "🇺🇸  English", "🇩🇪  German", "🇪🇸  Spanish"]);
    expect(continueButton()!.disabled).toBe(true);
    await user.selectOptions(native, "en");
    expect(dictation.callsOf("updateSettings")).toEqual([[{ nativeLanguage: "en" }]]);

    act(() => dictation.set({ library: withSettings(library, { nativeLanguage: "en" }) }));
    const learning = screen.getByRole("radiogroup", { name: "Learning language" });
    expect(learning.getAttribute("aria-disabled")).toBe("true");
    expect(screen.getByRole("radio", { name: "None" }).getAttribute("aria-checked")).toBe("true");
    expect([...native.options].map((option) => option.value)).not.toContain("");
    expect(continueButton()!.disabled).toBe(false);
  });

  it("lists English once even when the library offers it, and moves on when it offers no language", async () => {
    const offered = withSettings({ ...libraries.rich(), natives: ["es", "en", "de", "es"] }, { nativeLanguage: undefined });
    const { dictation } = await renderFlow({ step: "language", library: offered });
    const native = () => screen.getByRole("combobox", { name: "Native language" }) as HTMLSelectElement;
    expect([...native().options].map((option) => option.textContent)).toEqual(["Choose", "🇺🇸  English", "🇩🇪  German", "🇪🇸  Spanish"]);
    expect(continueButton()!.disabled).toBe(true);
    // Nothing to choose from: the question is settled, and the rows still show what can be set.
    act(() => dictation.set({ library: { ...offered, natives: [] } }));
    expect(continueButton()!.disabled).toBe(false);
    expect([...native().options].map((option) => option.value)).toEqual(["", "en"]);
  });

  it("picks starter words up to three, and none while the vocabulary game is off", async () => {
    const fresh = libraries.empty();
    const library = withSettings(fresh, { nativeLanguage: "de" });
    const { dictation, user } = await renderFlow({ step: "words", library });
    const toggles = () => screen.getAllByRole("button", { pressed: false }).concat(screen.queryAllByRole("button", { pressed: true }));
    expect(toggles()).toHaveLength(3);
    await user.click(screen.getByRole("button", { name: /excellent/ }));
    expect(dictation.callsOf("send")).toEqual([[{ addUpgrade: { id: fresh.starters[0]!.id } }]]);

    const picked = fresh.starters.slice(0, 2).map((starter) => upgradeFixture({ id: starter.id }));
    act(() => dictation.set({ library: { ...library, saved: picked } }));
    await user.click(screen.getByRole("button", { name: /excellent/ }));
    expect(dictation.callsOf("send")[1]).toEqual([{ removeUpgrade: { id: fresh.starters[0]!.id } }]);
    expect(continueButton()!.disabled).toBe(true);

    const extra = upgradeFixture();
    act(() => dictation.set({ library: { ...library, starters: [...fresh.starters, { id: extra.id, plain: "get", better: "obtain" }], saved: [...picked, upgradeFixture({ id: fresh.starters[2]!.id })] } }));
    expect((screen.getByRole("button", { name: /obtain/ }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole("button", { name: /excellent/ }) as HTMLButtonElement).disabled).toBe(false);
    expect(continueButton()!.disabled).toBe(false);

    await user.click(screen.getByRole("switch", { name: "Vocabulary game" }));
    expect(dictation.callsOf("updateSettings")).toEqual([[{ vocabularyGame: false }]]);
    act(() => dictation.set({ library: withSettings(library, { vocabularyGame: false }) }));
    expect(screen.getAllByRole("button", { name: /→|excellent|substantial|demonstrate/ }).every((b) => (b as HTMLButtonElement).disabled)).toBe(true);
  });

  it("lists the features the settings turn on", () => {
    const { rerender } = renderView(<FeaturesPanel shortcut="Right Ctrl" library={null} />);
    const titles = () => [...document.querySelectorAll(".q-feature-title")].map((title) => title.textContent);
    expect(titles()).toEqual(["Hold Right Ctrl, anywhere", "Say it sharper", "Say it your way", "Words that stick", "Watch it grow"]);
    rerender(<FeaturesPanel shortcut="Right Ctrl" library={withSettings(libraries.rich(), { learning: "none" })} />);
    expect(titles()).toEqual(["Hold Right Ctrl, anywhere", "Say it sharper", "Watch it grow"]);
    expect(screen.getByText("Insights track your words and pace.")).toBeTruthy();
  });
});
