// @vitest-environment happy-dom
import { act, screen } from "@testing-library/react";
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it, vi } from "vitest";
import { useDictation } from "../dictation";
import { forgetAccountUiKeys } from "../settings";
import { fixtureSession } from "../testing/fakes";
import { freezeTime, renderView } from "../testing/render";
import { fontMono, fontRounded, fontSans } from "../theme/fonts";
import { askPermissionsAhead, desktopOf, usePermissions, useAccountUiPref, useUiPref, wordingFor } from ".";

function Pref({ name, fallback }: { name: string; fallback: unknown }) {
  const [value, set] = useUiPref(name, fallback);
  return <button onClick={() => set(true)}>{JSON.stringify(value)}</button>;
}

function AccountPref() {
  const [visited, set] = useAccountUiPref<string[]>("visitedPages", []);
  return <button onClick={() => set((old) => [...old, "home"])}>{JSON.stringify(visited)}</button>;
}

describe("useUiPref", () => {
  it.each([
    ["absent", null, "false"],
    ["unparsable", "{nope", "false"],
    ["of another kind", '"yes"', "false"],
    ["stored", "true", "true"],
  ])("reads a value %s", (_name, stored, shown) => {
    if (stored !== null) localStorage.setItem("ui.sidebarHidden", stored);
    renderView(<Pref name="sidebarHidden" fallback={false} />);
    expect(screen.getByRole("button").textContent).toBe(shown);
  });

  it("writes JSON, tells every reader in this window, and hears other windows", async () => {
    const { user } = renderView(
      <>
        <Pref name="sidebarHidden" fallback={false} />
        <Pref name="sidebarHidden" fallback={false} />
      </>,
    );
    await user.click(screen.getAllByRole("button")[0]!);
    expect(localStorage.getItem("ui.sidebarHidden")).toBe("true");
    expect(screen.getAllByRole("button").map((button) => button.textContent)).toEqual(["true", "true"]);
    act(() => {
      localStorage.setItem("ui.sidebarHidden", "false");
      window.dispatchEvent(new StorageEvent("storage", { key: "ui.sidebarHidden" }));
    });
    expect(screen.getAllByRole("button").map((button) => button.textContent)).toEqual(["false", "false"]);
  });
});

describe("useAccountUiPref", () => {
  it("keeps one entry per account and merges writes into the stored map", async () => {
    localStorage.setItem("ui.visitedPages", JSON.stringify({ "bo@example.com": ["insights"], "ann@example.com": ["vocabulary"] }));
    const { user, account } = renderView(<AccountPref />);
    expect(screen.getByRole("button").textContent).toBe('["vocabulary"]');
    await user.click(screen.getByRole("button"));
    expect(JSON.parse(localStorage.getItem("ui.visitedPages")!)).toEqual({
      "bo@example.com": ["insights"],
      "ann@example.com": ["vocabulary", "home"],
    });
    act(() => account.set({ session: null }));
    expect(screen.getByRole("button").textContent).toBe("[]");
    await user.click(screen.getByRole("button"));
    expect(JSON.parse(localStorage.getItem("ui.visitedPages")!)[""]).toEqual(["home"]);
  });

  it("reads again when a deleted account's entries are forgotten", () => {
    localStorage.setItem("ui.visitedPages", JSON.stringify({ [fixtureSession.email!]: ["home"] }));
    renderView(<AccountPref />);
    act(() => forgetAccountUiKeys(fixtureSession.email!));
    expect(screen.getByRole("button").textContent).toBe("[]");
  });
});

describe("usePermissions", () => {
  function Shown() {
    const permissions = usePermissions();
    return <p>{JSON.stringify(permissions)}</p>;
  }

  it("asks at once and every second while one is missing, then no more until the window takes the focus", async () => {
    freezeTime();
    const { shell } = renderView(<Shown />);
    shell.answer("permissions_status", { microphone: "denied", accessibility: true });
    await act(async () => advance(0));
    expect(JSON.parse(screen.getByText(/loaded/).textContent!)).toEqual({ loaded: true, microphone: false, accessibility: true, granted: false });
    shell.fail("permissions_status", "no answer");
    await act(async () => advance(1000));
    expect(JSON.parse(screen.getByText(/loaded/).textContent!).loaded).toBe(true);
    shell.answer("permissions_status", { microphone: "granted", accessibility: true });
    await act(async () => advance(1000));
    expect(JSON.parse(screen.getByText(/loaded/).textContent!).granted).toBe(true);
    await act(async () => advance(10_000));
    expect(shell.callsOf("permissions_status")).toHaveLength(3);

    // Taken away meanwhile (in the system's settings): the window's focus coming back asks, and polling resumes.
    shell.answer("permissions_status", { microphone: "granted", accessibility: false });
    await act(async () => {
      window.dispatchEvent(new Event("focus"));
      await advance(0);
    });
    expect(JSON.parse(screen.getByText(/loaded/).textContent!).granted).toBe(false);
    await act(async () => advance(2000));
    expect(shell.callsOf("permissions_status")).toHaveLength(6);
  });

  it("takes the answer asked for ahead of the first mount instead of asking again", async () => {
    freezeTime();
    const { shell, rerender } = renderView(<p>screens loading</p>);
    shell.answer("permissions_status", { microphone: "granted", accessibility: true });
    askPermissionsAhead();
    rerender(<Shown />);
    await act(async () => advance(0));
    expect(JSON.parse(screen.getByText(/loaded/).textContent!).granted).toBe(true);
    expect(shell.callsOf("permissions_status")).toHaveLength(1);
  });

  it("does not poll while the window is hidden", async () => {
    freezeTime();
    const hidden = vi.spyOn(document, "visibilityState", "get").mockReturnValue("hidden");
    const { shell } = renderView(<Shown />);
    shell.answer("permissions_status", { microphone: "denied", accessibility: true });
    await act(async () => advance(5000));
    expect(shell.callsOf("permissions_status")).toHaveLength(1);
    hidden.mockReturnValue("visible");
    await act(async () => {
      document.dispatchEvent(new Event("visibilitychange"));
      await advance(1000);
    });
    expect(shell.callsOf("permissions_status")).toHaveLength(3);
    hidden.mockRestore();
  });
});

async function advance(ms: number): Promise<void> {
  await vi.advanceTimersByTimeAsync(ms);
}

describe("useDictation", () => {
  it("hands the screens the controller and its state, and follows changes", async () => {
    function Status() {
      const { dictation, state } = useDictation();
      return <button onClick={() => dictation.open("insights")}>{state.phase.type}</button>;
    }
    const { user, dictation } = renderView(<Status />);
    expect(screen.getByRole("button").textContent).toBe("idle");
    act(() => dictation.set({ phase: { type: "recording", handsFree: false } }));
    expect(screen.getByRole("button").textContent).toBe("recording");
    await user.click(screen.getByRole("button"));
    expect(dictation.callsOf("open")).toEqual([["insights"]]);
  });
});

describe("platform wording", () => {
  it.each([
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15", "linux", "Show in Folder", "Ctrl"],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)", "mac", "Show in Finder", "⌃"],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "windows", "Show in Finder", "⌃"],
  ])("%s", (agent, desktop, reveal, control) => {
    expect(desktopOf(agent)).toBe(desktop);
    const wording = wordingFor(desktopOf(agent));
    expect(wording.showRecording).toBe(reveal);
    expect(wording.modifier.control).toBe(control);
  });

  it("names no other desktop on Linux", () => {
    const text = JSON.stringify(wordingFor("linux"));
    expect(text).not.toMatch(/Mac|Finder|Applications|installer|Windows|⌥|⌘/);
  });
});

it("draws and measures text in one font stack", () => {
  const css = readFileSync(join(dirname(fileURLToPath(import.meta.url)), "../theme/theme.css"), "utf8");
  for (const [token, stack] of [
    ["--font-sans", fontSans],
    ["--font-mono", fontMono],
    ["--font-rounded", fontRounded],
  ]) {
    expect(css).toContain(`${token}: ${stack};`);
  }
});
