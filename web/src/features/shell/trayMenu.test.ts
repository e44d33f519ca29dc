import { describe, expect, it, vi } from "vitest";
import { libraryFixture } from "../../testing/fixtures";
import { trayIconSteps } from "./trayIcon";
import { buildTrayMenu, MenuRebuilder, type TrayMenuItem, type TrayMenuModel } from "./trayMenu";

function model(settings: Record<string, unknown> | null, natives = ["fr", "de", "es"]) {
  const library = settings === null ? null : { ...libraryFixture(), natives, settings: { ...libraryFixture().settings, ...settings } };
  return {
    statusText: "Hold Right Ctrl to dictate",
    enabled: true,
    library,
    setEnabled: vi.fn(),
    setNativeLanguage: vi.fn(),
    setLearning: vi.fn(),
    rebuild: vi.fn(),
    openSettings: vi.fn(),
  } satisfies TrayMenuModel;
}

type Described = { text?: string; checked?: boolean; enabled?: boolean; id?: string; accelerator?: string; items?: Described[]; kind: string };
const plain = (items: TrayMenuItem[]): Described[] =>
  items.map((item) => {
    if (item.kind === "separator") return { kind: "separator" };
    if (item.kind === "submenu") return { kind: "submenu", text: item.text, items: plain(item.items) };
    const { action: _action, ...rest } = item;
    return rest;
  });
const submenu = (items: TrayMenuItem[], text: string) => (items.find((item) => item.kind === "submenu" && item.text === text) as Extract<TrayMenuItem, { kind: "submenu" }>).items;
const texts = (items: TrayMenuItem[]) => items.map((item) => (item.kind === "separator" ? "-" : item.text));
const choose = (items: TrayMenuItem[], text: string) => (items.find((item) => item.kind !== "separator" && item.kind !== "submenu" && item.text === text) as { action(): void }).action();

describe("tray menu", () => {
  it("lists the status, the switch, the languages and the native items in order", () => {
    const items = buildTrayMenu(model({ nativeLanguage: "de", learning: "en" }));
    expect(texts(items)).toEqual(["Hold Right Ctrl to dictate", "Enabled", "-", "Native language", "Learning language", "Open Quillo", "Settings…", "-", "Quit Quillo"]);
    const described = plain(items);
    expect(described[0]).toMatchObject({ enabled: false });
    expect(described[5]).toEqual({ kind: "item", id: "open", text: "Open Quillo", enabled: true });
    expect(described[6]).toMatchObject({ accelerator: "CmdOrCtrl+," });
    expect(described[8]).toEqual({ kind: "item", id: "quit", text: "Quit Quillo", enabled: true, accelerator: "CmdOrCtrl+Q" });
    // English first, then the natives by their English names; German checked.
    const natives = submenu(items, "Native language");
    expect(texts(natives)).toEqual(["🇺🇸  English", "🇫🇷  French", "🇩🇪  German", "🇪🇸  Spanish"]);
    expect(plain(natives).map((item) => item.checked)).toEqual([false, false, true, false]);
    expect(plain(submenu(items, "Learning language"))).toEqual([
      { kind: "check", text: "🇺🇸  English", checked: true, enabled: true },
      { kind: "check", text: "None", checked: false, enabled: true },
    ]);
  });

  it("offers Choose while no native language is set, and disables the languages without a library", () => {
    const unset = buildTrayMenu(model({}));
    expect(texts(submenu(unset, "Native language"))[0]).toBe("Choose");
    const none = buildTrayMenu(model(null));
    expect(plain(submenu(none, "Native language")).every((item) => item.enabled === false)).toBe(true);
    expect(plain(submenu(none, "Learning language")).every((item) => item.enabled === false)).toBe(true);
  });

  it("with English as the native language, learning reads None and cannot change", () => {
    const items = buildTrayMenu(model({ nativeLanguage: "en", learning: "en" }));
    expect(plain(submenu(items, "Learning language"))).toEqual([
      { kind: "check", text: "🇺🇸  English", checked: false, enabled: false },
      { kind: "check", text: "None", checked: true, enabled: false },
    ]);
  });

  it("choosing the checked item only rebuilds; another changes the setting", () => {
    const m = model({ nativeLanguage: "de", learning: "en" });
    const items = buildTrayMenu(m);
    choose(submenu(items, "Native language"), "🇩🇪  German");
    choose(submenu(items, "Learning language"), "🇺🇸  English");
    expect(m.rebuild).toHaveBeenCalledTimes(2);
    expect(m.setNativeLanguage).not.toHaveBeenCalled();
    expect(m.setLearning).not.toHaveBeenCalled();
    choose(submenu(items, "Native language"), "🇫🇷  French");
    choose(submenu(items, "Learning language"), "None");
    choose(items, "Enabled");
    expect([m.setNativeLanguage.mock.calls, m.setLearning.mock.calls, m.setEnabled.mock.calls]).toEqual([[["fr"]], [["none"]], [[false]]]);
  });
});

describe("menu rebuilds", () => {
  function fakeOps() {
    const log: string[] = [];
    const pending = new Map<number, () => void>();
    let next = 0;
    return {
      log,
      /** Lets menu `n`'s creation finish. */
      finish: (n: number) => pending.get(n)!(),
      ops: {
        create: () => {
          const n = ++next;
          return new Promise<number>((resolve) => pending.set(n, () => resolve(n)));
        },
        set: async (menu: number) => void log.push(`set ${menu}`),
        release: async (menu: number) => void log.push(`release ${menu}`),
      },
    };
  }

  it("releases the shown menu only after its replacement is set", async () => {
    const fake = fakeOps();
    const rebuilder = new MenuRebuilder(fake.ops);
    const first = rebuilder.rebuild([]);
    fake.finish(1);
    await first;
    const second = rebuilder.rebuild([]);
    fake.finish(2);
    await second;
    expect(fake.log).toEqual(["set 1", "set 2", "release 1"]);
  });

  it("a rebuild overtaken before its menu exists releases that menu at once and never sets it", async () => {
    const fake = fakeOps();
    const rebuilder = new MenuRebuilder(fake.ops);
    const first = rebuilder.rebuild([]);
    const second = rebuilder.rebuild([]);
    fake.finish(2);
    fake.finish(1);
    await Promise.all([first, second]);
    expect(fake.log).toEqual(["release 1", "set 2"]);
  });
});

describe("tray icon geometry", () => {
  it("scales the bars per state and cuts the slash and the recording bars out", () => {
    const on = trayIconSteps("on");
    expect(on).toHaveLength(1);
    expect(on[0]).toMatchObject({ op: "lines", cut: false });
    // The tallest bar, x 10 from y 3 to 21, at 2.88 px and 1.26 a unit.
    const tallest = (on[0] as { segments: number[][] }).segments[2]!;
    expect(tallest.map((value) => Math.round(value * 100) / 100)).toEqual([15.48, 6.66, 15.48, 29.34]);
    expect(trayIconSteps("off").map((step) => step.op === "lines" && [step.cut, Math.round(step.width * 100) / 100])).toEqual([
      [false, 3.02],
      [true, 6.3],
      [false, 2.52],
    ]);
    const recording = trayIconSteps("recording");
    expect(recording[0]).toEqual({ op: "disc", cx: 18, cy: 18, r: 17 });
    expect(recording[1]).toMatchObject({ cut: true });
    expect((recording[1] as { width: number }).width).toBeCloseTo(1.8);
  });
});
