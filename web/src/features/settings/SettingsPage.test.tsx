// @vitest-environment happy-dom
import { act, screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { Library } from "../../backend/records";
import { libraries } from "../../testing/fixtures";
import { fixtureSession } from "../../testing/fakes";
import { renderView } from "../../testing/render";
import type { TestServicesOptions } from "../../testing/services";
import { settingsStore } from "../../settings";
import { SettingsPage } from "./SettingsPage";

async function renderSettings(options: TestServicesOptions & { tab?: string; answers?: Record<string, unknown> } = {}) {
  const { tab, answers = {}, ...rest } = options;
  if (tab) localStorage.setItem("ui.settingsTab", JSON.stringify(tab));
  const view = renderView(<SettingsPage />, rest);
  for (const [cmd, value] of Object.entries(answers)) view.shell.answer(cmd, value);
  await act(async () => {
    for (let i = 0; i < 5; i++) await Promise.resolve();
  });
  return view;
}

const switchOf = (name: string) => screen.getByRole("switch", { name });
const isOn = (name: string) => switchOf(name).getAttribute("aria-checked") === "true";
const stored = () => JSON.parse(localStorage.getItem("settings") ?? "{}") as Record<string, unknown>;
const withSettings = (library: Library, settings: Partial<Library["settings"]>): Library => ({
  ...library,
  settings: { ...library.settings, ...settings },
});

describe("settings tabs", () => {
  it("opens the stored tab, falls back to General, and stores a choice", async () => {
    localStorage.setItem("ui.settingsTab", JSON.stringify("nowhere"));
    const { user } = await renderSettings();
    const pressed = () => screen.getAllByRole("button", { pressed: true }).map((tab) => tab.textContent);
    expect(pressed()).toEqual(["General"]);
    expect(screen.getAllByRole("button", { pressed: false }).map((tab) => tab.textContent).slice(0, 3)).toEqual([
      "Features",
      "Experimental",
      "Developer",
    ]);
    await user.click(screen.getByRole("button", { name: "Experimental" }));
    expect(localStorage.getItem("ui.settingsTab")).toBe('"experimental"');
    expect(pressed()).toEqual(["Experimental"]);
  });
});

describe("the General tab", () => {
  it("shows the account, signs out, and runs the dictation's switches through the controller", async () => {
    const { account, dictation, user } = await renderSettings();
    expect(screen.getByText("Ann Example")).toBeTruthy();
    expect(screen.getByText("ann@example.com")).toBeTruthy();
    await user.click(screen.getByRole("button", { name: "Sign Out" }));
    expect(account.callsOf("signOut")).toHaveLength(1);

    await user.click(switchOf("Enabled"));
    await user.click(switchOf("Keep microphone ready"));
    await user.click(screen.getByRole("button", { name: "Right Ctrl" }));
    expect(dictation.calls.map((call) => [call.method, call.args]).filter(([method]) => method !== "keyLabel")).toEqual([
      ["setEnabled", [false]],
      ["keepMicrophoneReady", [true]],
      ["captureShortcut", []],
    ]);
    act(() => dictation.set({ capturingShortcut: true }));
    expect(screen.getByRole("button", { name: "Press a key or mouse button…" })).toBeTruthy();
  });

  it("names an account with an empty name by its e-mail, shown once", async () => {
    await renderSettings({ account: { session: { ...fixtureSession, name: "" } } });
    expect(document.querySelector(".q-account-name")!.textContent).toBe("ann@example.com");
    expect(document.querySelector(".q-account-email")).toBeNull();
  });

  it("plays the chosen sound style at once, hides the style while sounds are off, and places the pill", async () => {
    const { shell, user } = await renderSettings();
    await user.selectOptions(screen.getByRole("combobox", { name: "Sounds" }), "tap");
    expect(stored().soundStyle).toBe("tap");
    expect(shell.callsOf("sound_play").map((call) => call.args)).toEqual([{ sound: "confirm", style: "tap" }]);
    await user.click(switchOf("Sound effects"));
    expect(stored().sounds).toBe(false);
    expect(screen.queryByRole("combobox", { name: "Sounds" })).toBeNull();
    await user.selectOptions(screen.getByRole("combobox", { name: "Pill position" }), "left");
    expect(stored().slot).toBe("left");
  });

  it("shows a stored microphone that is gone as the system default, and asks for the list again on focus", async () => {
    settingsStore.set({ microphone: "pulse:gone" });
    const { shell, user } = await renderSettings({ answers: { recorder_microphones: [{ id: "pulse:vmic", name: "Desk microphone" }] } });
    const picker = screen.getByRole("combobox", { name: "Microphone" }) as HTMLSelectElement;
    expect([...picker.options].map((option) => option.textContent)).toEqual(["System default", "Desk microphone"]);
    expect(picker.value).toBe("");
    expect(stored().microphone).toBe("pulse:gone");

    shell.answer("recorder_microphones", [{ id: "pulse:gone", name: "Headset" }]);
    await act(async () => {
      window.dispatchEvent(new Event("focus"));
      for (let i = 0; i < 5; i++) await Promise.resolve();
    });
    expect(picker.value).toBe("pulse:gone");
    await user.selectOptions(picker, "");
    expect(stored().microphone).toBe("");
    expect(shell.callsOf("recorder_microphones")).toHaveLength(2);
  });

  it("turns launch at login back off when the system says it stays off", async () => {
    const { shell, user } = await renderSettings({ answers: { set_launch_at_login: false } });
    await user.click(switchOf("Launch at login"));
    await act(async () => {});
    expect(shell.callsOf("set_launch_at_login").map((call) => call.args)).toEqual([{ on: true }]);
    expect(isOn("Launch at login")).toBe(false);
  });
});

describe("deleting the account", () => {
  it("arms on the e-mail typed again, says when it failed, and signs out when it worked", async () => {
    const { account, user } = await renderSettings();
    await user.click(screen.getByRole("button", { name: "Delete Account" }));
    const dialog = screen.getByRole("dialog", { name: "Delete account" });
    const field = within(dialog).getByRole("textbox", { name: "Email" }) as HTMLInputElement;
    expect(document.activeElement).toBe(field);
    expect(field.placeholder).toBe("ann@example.com");
    expect(["autocomplete", "autocorrect", "autocapitalize", "spellcheck"].map((name) => field.getAttribute(name))).toEqual(["off", "off", "off", "false"]);
    const remove = within(dialog).getByRole("button", { name: "Delete Account" }) as HTMLButtonElement;
    expect(remove.disabled).toBe(true);
    await user.type(field, " ANN@example.com ");
    expect(remove.disabled).toBe(false);

    let settle!: { resolve: () => void; reject: (error: Error) => void };
    account.delete = () => new Promise((resolve, reject) => (settle = { resolve, reject }));
    await user.click(remove);
    expect(remove.disabled).toBe(true);
    await act(async () => settle.reject(new Error("delete account failed with 500")));
    expect(within(dialog).getByText("Couldn't delete the account. Check your connection and try again.")).toBeTruthy();
    expect(within(dialog).queryByText(/can't be undone/)).toBeNull();
    expect(remove.disabled).toBe(false);

    await user.click(remove);
    await act(async () => {
      account.set({ session: null });
      settle.resolve();
    });
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("stays disarmed for an account without an e-mail", async () => {
    const { user } = await renderSettings({ account: { session: { accessToken: "a", refreshToken: "r", expiresAt: "2025-03-04T13:00:00Z" } } });
    expect(screen.getByText("Signed in")).toBeTruthy();
    await user.click(screen.getByRole("button", { name: "Delete Account" }));
    const dialog = screen.getByRole("dialog");
    expect((within(dialog).getByRole("button", { name: "Delete Account" }) as HTMLButtonElement).disabled).toBe(true);
  });
});

describe("the account-wide tabs", () => {
  it("show the placeholder before a library arrives, and send a switched setting through the controller", async () => {
    const { dictation, user } = await renderSettings({ tab: "experimental", library: null });
    expect(isOn("Next-word suggestions")).toBe(true);
    expect(isOn("On-the-spot translation (🇺🇸 English)")).toBe(true);
    expect(isOn("Pace coach")).toBe(false);
    expect(isOn("Learn from your edits")).toBe(true);
    expect((screen.getByRole("button", { name: "Analyze Now" }) as HTMLButtonElement).disabled).toBe(true);
    await user.click(switchOf("Pace coach"));
    expect(dictation.callsOf("updateSettings")).toEqual([[{ speedLimit: true }]]);
    expect(isOn("Pace coach")).toBe(false);
  });

  it.each<[string, Partial<Library["settings"]>, string | null, string | null]>([
    ["a learner of English from German", { nativeLanguage: "de", learning: "en" }, null, "Shows each due word in 🇩🇪 German under it as a recording starts."],
    ["a native speaker of English", { nativeLanguage: "en", learning: "en" }, "Learners only", "Learners only"],
    ["someone learning nothing", { nativeLanguage: "de", learning: "none" }, "English only", null],
  ])("fit the experimental rows to %s", async (_name, settings, translationTag, practice) => {
    await renderSettings({ tab: "experimental", library: withSettings(libraries.rich(), { translation: true, ...settings }) });
    const translation = screen.getByText(/^On-the-spot translation/).closest(".q-setting-row")!;
    if (translationTag) expect(within(translation as HTMLElement).getByText(translationTag)).toBeTruthy();
    else expect(within(translation as HTMLElement).getByRole("switch")).toBeTruthy();
    const practiceRow = screen.queryByText("Translate words to practice")?.closest(".q-setting-row") as HTMLElement | undefined;
    if (practice === null) expect(practiceRow).toBeUndefined();
    else expect(practiceRow!.textContent).toContain(practice);
    if (settings.learning === "en") expect(screen.getByRole("switch", { name: "Vocabulary game (🇺🇸 English)" })).toBeTruthy();
  });

  it("asks for new suggestions, with a spinner while they are being made", async () => {
    const { dictation, user } = await renderSettings({ tab: "experimental" });
    expect(screen.getByText("Every 500 words.")).toBeTruthy();
    await user.click(screen.getByRole("button", { name: "Analyze Now" }));
    expect(dictation.callsOf("send")).toEqual([[{ analyze: {} }]]);
    act(() => dictation.set({ library: { ...libraries.rich(), analyzing: true } }));
    expect(screen.queryByRole("button", { name: "Analyze Now" })).toBeNull();
    expect(screen.getByRole("img", { name: "Loading" })).toBeTruthy();
  });

  it("keeps the formatting model a device setting", async () => {
    const { user } = await renderSettings({ tab: "features" });
    await user.selectOptions(screen.getByRole("combobox", { name: "Formatting model" }), "q7");
    expect(stored().formatModel).toBe("q7");
    expect(isOn("Advanced context")).toBe(true);
  });
});

describe("the Developer tab", () => {
  it("restarts onboarding for an onboarded account only, and clears the history after asking", async () => {
    localStorage.setItem("ui.onboardedAccounts", JSON.stringify({ "ann@example.com": true }));
    const { dictation, user } = await renderSettings({ tab: "developer", answers: { "plugin:app|version": "82.0.0" } });
    expect(await screen.findByText("82.0.0 (development build)")).toBeTruthy();
    // This build talks to the local development backend.
    expect((screen.getByRole("combobox", { name: "Backend" }) as HTMLSelectElement).value).toBe("local");
    const restart = screen.getByRole("button", { name: "Restart Onboarding" }) as HTMLButtonElement;
    await user.click(restart);
    expect(localStorage.getItem("ui.onboardingStep")).toBe('"welcome"');
    expect(JSON.parse(localStorage.getItem("ui.onboardedAccounts")!)).toEqual({ "ann@example.com": false });
    expect(restart.disabled).toBe(true);

    await user.click(screen.getByRole("button", { name: "Clear History" }));
    const dialog = screen.getByRole("dialog");
    expect(within(dialog).getByText("Clear all dictations and their recordings?")).toBeTruthy();
    await user.click(within(dialog).getByRole("button", { name: "Clear History" }));
    expect(dictation.callsOf("send")).toEqual([[{ clearHistory: {} }]]);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("folds the app support table", async () => {
    const { user } = await renderSettings({ tab: "developer" });
    const toggle = screen.getByRole("button", { name: /App support/ });
    expect(toggle.textContent).toContain("4 full · 1 partial · 1 none");
    expect(screen.queryByText("Telegram")).toBeNull();
    await user.click(toggle);
    expect(screen.getByText("Telegram")).toBeTruthy();
    expect(toggle.getAttribute("aria-expanded")).toBe("true");
  });
});
