// Keeps the notification-area icon and its menu in step with the dictation: the icon shows whether dictation
// is off, on or recording; the menu shows the status line, the switches and the languages.
import { useEffect, useMemo, useReducer, useRef } from "react";
import type { DictationController, DictationState } from "../../dictation";
import { nativeBridge } from "../../native";
import { Image } from "../../shell/image";
import { Menu } from "../../shell/menu";
import { TrayIcon } from "../../shell/tray";
import { drawTrayIcon, type TrayIconState } from "./trayIcon";
import { buildTrayMenu, MenuRebuilder, type TrayMenuItem } from "./trayMenu";

/** The icon the native side makes at start-up. */
export const trayId = "quillo";

export function trayIconState(state: Pick<DictationState, "enabled" | "phase">): TrayIconState {
  if (!state.enabled) return "off";
  return state.phase.type === "recording" ? "recording" : "on";
}

/** Each state's image, drawn once and kept. */
const images = new Map<TrayIconState, Promise<Image>>();

function imageOf(state: TrayIconState): Promise<Image> {
  let image = images.get(state);
  if (!image) {
    const { rgba, width, height } = drawTrayIcon(state);
    image = Image.new(rgba, width, height);
    // A failure is not kept: the next change of state tries again.
    image.catch(() => images.delete(state));
    images.set(state, image);
  }
  return image;
}

/** The menu through the shell's menu and tray interfaces; with no icon "quillo" nothing is shown. */
const nativeMenus = new MenuRebuilder<Menu>({
  create: (items: TrayMenuItem[]) => Menu.new({ items }),
  async set(menu) {
    const tray = await TrayIcon.getById(trayId);
    if (!tray) throw new Error("no tray icon");
    await tray.setMenu(menu);
  },
  release: (menu) => menu.close(),
});

export function useTrayMenu(dictation: DictationController, state: DictationState, openSettings: () => void): void {
  const iconState = trayIconState(state);
  // The icon and menu wait while a dictation's text is on its way: redrawing them takes the UI thread.
  useEffect(() => {
    let live = true;
    dictation.afterDelivery(() => {
      if (!live) return;
      void (async () => {
        const [tray, image] = await Promise.all([TrayIcon.getById(trayId), imageOf(iconState)]);
        if (live && tray) await tray.setIconWithAsTemplate(image, true);
      })().catch(() => {});
    });
    return () => void (live = false);
  }, [dictation, iconState]);

  // A choice that changes nothing still rebuilds: the native check item flipped when it was chosen.
  const [rebuilds, rebuild] = useReducer((count: number) => count + 1, 0);
  const openSettingsRef = useRef(openSettings);
  openSettingsRef.current = openSettings;
  const statusText = dictation.statusText;
  const items = useMemo(
    () =>
      buildTrayMenu({
        statusText,
        enabled: state.enabled,
        library: state.library,
        setEnabled: (enabled) => dictation.setEnabled(enabled),
        setNativeLanguage: (code) => dictation.updateSettings({ nativeLanguage: code }),
        setLearning: (learning) => dictation.updateSettings({ learning }),
        rebuild,
        openSettings: () => {
          openSettingsRef.current();
          void nativeBridge.showMain().catch(() => {});
        },
      }),
    [dictation, statusText, state.enabled, state.library, rebuilds],
  );
  useEffect(() => {
    let live = true;
    // Only the newest menu is built when several waited.
    dictation.afterDelivery(() => {
      if (live) void nativeMenus.rebuild(items);
    });
    return () => void (live = false);
  }, [dictation, items]);
}
