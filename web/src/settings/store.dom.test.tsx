// @vitest-environment happy-dom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, expect, it, vi } from "vitest";
import { forgetAccountUiKeys, settingsStore, useSettings } from "./store";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

afterEach(() => {
  localStorage.clear();
  document.body.innerHTML = "";
});

it("re-renders useSettings on this window's changes and on another window's", async () => {
  const renders: string[] = [];
  function Slot() {
    const settings = useSettings();
    renders.push(settings.slot);
    return <span>{settings.slot}</span>;
  }
  const root = createRoot(document.body.appendChild(document.createElement("div")));
  await act(async () => root.render(<Slot />));
  expect(document.body.textContent).toBe("bottom");

  await act(async () => settingsStore.set({ slot: "left" }));
  expect(document.body.textContent).toBe("left");

  // Another window writes; this window hears of it only through the storage event.
  await act(async () => {
    localStorage.setItem("settings", JSON.stringify({ ...settingsStore.get(), slot: "top" }));
    window.dispatchEvent(new StorageEvent("storage", { key: "settings" }));
  });
  expect(document.body.textContent).toBe("top");
  expect(renders.at(-1)).toBe("top");
  await act(async () => root.unmount());
});

it("tells this window's preference hooks that a deleted account's keys changed", () => {
  localStorage.setItem("ui.onboardedAccounts", JSON.stringify({ "ann@example.com": true }));
  const keys: (string | null)[] = [];
  const listener = vi.fn((event: StorageEvent) => keys.push(event.key));
  window.addEventListener("storage", listener);
  forgetAccountUiKeys("ann@example.com");
  window.removeEventListener("storage", listener);
  expect(keys).toEqual(["ui.onboardedAccounts", "ui.visitedPages", "ui.onboardingStep"]);
  expect(localStorage.getItem("ui.onboardedAccounts")).toBe("{}");
});
