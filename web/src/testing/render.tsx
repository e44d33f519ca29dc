// Vitest only: renders a view with the test services around it and hands back the fakes, a user-event driver
// and Testing Library's queries. The shell is put back after the test by the setup file.
import { render, type RenderResult } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { ReactElement, ReactNode } from "react";
import { vi } from "vitest";
import { createTestServices, ServicesProvider, type TestServices, type TestServicesOptions } from "./services";
import { FIXED_NOW } from "./time";

const installed: TestServices[] = [];

/** Puts back the real shell transport of every view rendered by the test. */
export function uninstallTestServices(): void {
  for (const services of installed.splice(0)) services.shell.uninstall();
}

export type RenderedView = RenderResult & TestServices & { user: ReturnType<typeof userEvent.setup> };

export function renderView(ui: ReactElement, options: TestServicesOptions = {}): RenderedView {
  const services = createTestServices(options);
  installed.push(services);
  const user = userEvent.setup(vi.isFakeTimers() ? { advanceTimers: (ms) => vi.advanceTimersByTime(ms) } : {});
  const wrap = (element: ReactNode) => <ServicesProvider services={services}>{element}</ServicesProvider>;
  const result = render(wrap(ui));
  // A re-render keeps the services around the new element.
  return { ...result, rerender: (next: ReactNode) => result.rerender(wrap(next)), ...services, user };
}

/** Fake timers with the clock at `now` (FIXED_NOW by default); `vi.useRealTimers()` undoes it. */
export function freezeTime(now: Date = FIXED_NOW): void {
  vi.useFakeTimers({ now, toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date", "requestAnimationFrame", "cancelAnimationFrame", "performance"] });
}
