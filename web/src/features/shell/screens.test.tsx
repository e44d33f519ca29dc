// @vitest-environment happy-dom
import { act, render, screen } from "@testing-library/react";
import { Suspense, type ReactNode } from "react";
import { describe, expect, it, vi } from "vitest";
import { deferredScreen } from "./screens";

function Greeting({ name }: { name: string }) {
  return <p>hello {name}</p>;
}

function show(element: ReactNode) {
  return render(<Suspense fallback={<p>waiting</p>}>{element}</Suspense>);
}

describe("screens loaded apart", () => {
  it("shows a screen opened before its code is in once it arrives, and loads the code once", async () => {
    let arrive!: (component: typeof Greeting) => void;
    const load = vi.fn(() => new Promise<typeof Greeting>((resolve) => (arrive = resolve)));
    const { Screen, preload } = deferredScreen(load);
    show(<Screen name="Ada" />);
    expect(screen.getByText("waiting")).toBeTruthy();
    void preload();
    await act(async () => arrive(Greeting));
    expect(screen.getByText("hello Ada")).toBeTruthy();
    expect(load).toHaveBeenCalledTimes(1);
  });

  it("draws a preloaded screen in the same render, without the fallback", async () => {
    const { Screen, preload } = deferredScreen(async () => Greeting);
    await preload();
    show(<Screen name="Grace" />);
    expect(screen.getByText("hello Grace")).toBeTruthy();
    expect(screen.queryByText("waiting")).toBeNull();
  });

  it("tries a failed preload again when the screen is asked for", async () => {
    const load = vi.fn<() => Promise<typeof Greeting>>().mockRejectedValueOnce(new Error("offline")).mockResolvedValue(Greeting);
    const { Screen, preload } = deferredScreen(load);
    await expect(preload()).rejects.toThrow("offline");
    show(<Screen name="Ann" />);
    expect(await screen.findByText("hello Ann")).toBeTruthy();
    expect(load).toHaveBeenCalledTimes(2);
  });
});
