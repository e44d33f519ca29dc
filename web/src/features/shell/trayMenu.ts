// The notification-area menu as a plain description built from the dictation's state, and the rebuilds that
// put a new menu on the icon.
import type { Library } from "../../backend/records";
import { flagEmoji, languageLabel, learnsEnglish, nativeIsEnglish, nativeLanguageChoices } from "../../upgrade/coaching";

export type TrayMenuItem =
  | { kind: "item"; id?: string; text: string; enabled: boolean; accelerator?: string; action?: () => void }
  | { kind: "check"; text: string; checked: boolean; enabled: boolean; action: () => void }
  | { kind: "separator" }
  | { kind: "submenu"; text: string; items: TrayMenuItem[] };

export interface TrayMenuModel {
  statusText: string;
  enabled: boolean;
  library: Library | null;
  setEnabled(enabled: boolean): void;
  setNativeLanguage(code: string | undefined): void;
  setLearning(learning: "en" | "none"): void;
  /** Builds the menu again, unchanged: a click on a checked item unchecks it natively, this puts the mark back. */
  rebuild(): void;
  openSettings(): void;
}

/** The ids the native menu handler acts on itself. */
export const trayOpenId = "open";
export const trayQuitId = "quit";

export function buildTrayMenu(model: TrayMenuModel): TrayMenuItem[] {
  const { library } = model;
  const settings = library?.settings;
  const current = settings?.nativeLanguage;
  const nativeItems: TrayMenuItem[] = [];
  if (!current) {
    nativeItems.push({ kind: "check", text: "Choose", checked: true, enabled: library !== null, action: model.rebuild });
  }
  for (const code of nativeLanguageChoices(library?.natives ?? [])) {
    nativeItems.push({
      kind: "check",
      text: languageLabel(code),
      checked: code === current,
      enabled: library !== null,
      action: () => (code === current ? model.rebuild() : model.setNativeLanguage(code)),
    });
  }
  const englishNative = settings ? nativeIsEnglish(settings) : false;
  const learning = settings ? learnsEnglish(settings) && !englishNative : false;
  const learningEnabled = library !== null && !englishNative;
  return [
    { kind: "item", text: model.statusText, enabled: false },
    { kind: "check", text: "Enabled", checked: model.enabled, enabled: true, action: () => model.setEnabled(!model.enabled) },
    { kind: "separator" },
    { kind: "submenu", text: "Native language", items: nativeItems },
    {
      kind: "submenu",
      text: "Learning language",
      items: [
        { kind: "check", text: `${flagEmoji("en")}  English`, checked: learning, enabled: learningEnabled, action: () => (learning ? model.rebuild() : model.setLearning("en")) },
        { kind: "check", text: "None", checked: !learning, enabled: learningEnabled, action: () => (learning ? model.setLearning("none") : model.rebuild()) },
      ],
    },
    { kind: "item", id: trayOpenId, text: "Open Quillo", enabled: true },
    { kind: "item", text: "Settings…", enabled: true, accelerator: "CmdOrCtrl+,", action: model.openSettings },
    { kind: "separator" },
    { kind: "item", id: trayQuitId, text: "Quit Quillo", enabled: true, accelerator: "CmdOrCtrl+Q" },
  ];
}

export interface MenuOps<Handle> {
  create(items: TrayMenuItem[]): Promise<Handle>;
  /** Puts the menu on the icon. */
  set(menu: Handle): Promise<void>;
  release(menu: Handle): Promise<void>;
}

/**
 * Rebuilds the icon's menu. Menus are made as fast as asked, but put on the icon one after the other, and only
 * the newest: one overtaken before its turn is released unseen. The menu on the icon is released only after its
 * replacement is set, so the icon never holds a released menu (the user may have it open).
 */
export class MenuRebuilder<Handle> {
  #generation = 0;
  #shown: Handle | null = null;
  #turn: Promise<void> = Promise.resolve();

  constructor(private readonly ops: MenuOps<Handle>) {}

  rebuild(items: TrayMenuItem[]): Promise<void> {
    const generation = ++this.#generation;
    const made = this.ops.create(items).then(
      (menu) => menu,
      () => null,
    );
    const turn = this.#turn.then(async () => {
      const menu = await made;
      if (menu === null) return;
      if (generation !== this.#generation) return void (await this.ops.release(menu).catch(() => {}));
      try {
        await this.ops.set(menu);
      } catch {
        await this.ops.release(menu).catch(() => {});
        return;
      }
      const replaced = this.#shown;
      this.#shown = menu;
      if (replaced !== null) await this.ops.release(replaced).catch(() => {});
    });
    this.#turn = turn;
    return turn;
  }
}
