// @vitest-environment happy-dom
import { act, fireEvent, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { freezeTime, renderView } from "../../testing/render";
import { downloadUrl } from "./updateState";
import { UpdateRequiredScreen } from "./UpdateRequiredScreen";

async function advance(ms: number) {
  await act(async () => vi.advanceTimersByTimeAsync(ms));
}

function renderScreen(state: { canInstall: boolean; ready: string | null }) {
  freezeTime();
  const view = renderView(<UpdateRequiredScreen />);
  view.shell.answer("update_state", state);
  return view;
}

const buttonNames = () => screen.queryAllByRole("button").map((button) => button.textContent);

describe("the update screen", () => {
  it("offers the downloaded version at once and installs it", async () => {
    const { shell } = renderScreen({ canInstall: true, ready: "82.1.0" });
    await advance(0);
    expect(buttonNames()).toEqual(["Update to version 82.1.0", "Or download it again"]);
    fireEvent.click(screen.getByText("Update to version 82.1.0"));
    expect(shell.callsOf("update_install")).toHaveLength(1);
  });

  it("says it is downloading until update-ready arrives, without waiting for the next question", async () => {
    const { shell } = renderScreen({ canInstall: true, ready: null });
    await advance(0);
    expect(screen.getByText("Downloading the update…")).toBeTruthy();
    expect(buttonNames()).toEqual(["Or download it again"]);
    expect(shell.listening.get("update-ready")).toBe(1);
    act(() => shell.emit("update-ready", "82.1.0"));
    expect(buttonNames()).toEqual(["Update to version 82.1.0", "Or download it again"]);
    expect(shell.callsOf("update_state")).toHaveLength(1);
  });

  it("asks again every 10 seconds; a failed question changes nothing", async () => {
    const { shell } = renderScreen({ canInstall: true, ready: null });
    await advance(0);
    shell.fail("update_state", "busy");
    await advance(10_000);
    expect(screen.getByText("Downloading the update…")).toBeTruthy();
    shell.answer("update_state", { canInstall: true, ready: "82.1.0" });
    await advance(9_999);
    expect(screen.queryByText(/Update to version/)).toBeNull();
    await advance(1);
    expect(screen.getByText("Update to version 82.1.0")).toBeTruthy();
    expect(shell.callsOf("update_state")).toHaveLength(3);
  });

  it("offers only the download where this installation cannot update itself", async () => {
    const { shell } = renderScreen({ canInstall: false, ready: null });
    await advance(0);
    expect(buttonNames()).toEqual(["Download the new Quillo"]);
    expect(screen.getByText("Replace Quillo with the downloaded file, then open it.")).toBeTruthy();
    fireEvent.click(screen.getByText("Download the new Quillo"));
    expect(shell.callsOf("open_url").map((call) => call.args)).toEqual([{ url: "https://quillo.example/download/linux" }]);
  });

  it("stops asking and listening when it goes away", async () => {
    const { shell, unmount } = renderScreen({ canInstall: true, ready: null });
    await advance(0);
    unmount();
    await advance(30_000);
    expect(shell.callsOf("update_state")).toHaveLength(1);
    expect(shell.listening.has("update-ready")).toBe(false);
  });
});

it.each([
  ["/linux", "https://site.example/download/linux"],
  ["/windows", "https://site.example/download/windows"],
  ["", "https://site.example/download"],
])("the download page for the path %j", (path, url) => {
  expect(downloadUrl("https://site.example", path)).toBe(url);
});
