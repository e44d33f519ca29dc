// The shell's notification-area icon script interface: the icon the native side built at start-up,
// looked up by its id, given a new image, menu or texts.
//
// Wire form: "plugin:tray|get_by_id" {id} answers the id when such an icon exists, else null; the
// other commands take {id, …}: "set_icon" {icon: image rid | null}, "set_icon_as_template"
// {asTemplate}, "set_icon_with_as_template" {icon, asTemplate}, "set_menu" {menu: menu rid | null},
// "set_tooltip" {tooltip: text | null}, "set_title" {title: text | null} (text beside the icon where
// the notification area shows one), "set_visible" {visible}.
import { z } from "../kit/schema";
import { invoke } from "./core";
import type { Image } from "./image";
import type { Menu } from "./menu";

export class TrayIcon {
  private constructor(readonly id: string) {}

  /** The icon with this id, or null when there is none. */
  static async getById(id: string): Promise<TrayIcon | null> {
    const found = z.string().nullable().parse(await invoke("plugin:tray|get_by_id", { id }));
    return found === null ? null : new TrayIcon(found);
  }

  /** Shows `image` (null: the icon's start-up image). The image may be closed afterwards. */
  setIcon(image: Image | null): Promise<void> {
    return invoke("plugin:tray|set_icon", { id: this.id, icon: image?.rid ?? null });
  }
  /** A template image is a shape the notification area may tint to suit its background. */
  setIconAsTemplate(asTemplate: boolean): Promise<void> {
    return invoke("plugin:tray|set_icon_as_template", { id: this.id, asTemplate });
  }
  setIconWithAsTemplate(image: Image | null, asTemplate: boolean): Promise<void> {
    return invoke("plugin:tray|set_icon_with_as_template", { id: this.id, icon: image?.rid ?? null, asTemplate });
  }
  /** Puts `menu` on the icon (null: no menu). The icon holds the menu it shows until it is replaced. */
  setMenu(menu: Menu | null): Promise<void> {
    return invoke("plugin:tray|set_menu", { id: this.id, menu: menu?.rid ?? null });
  }
  setTooltip(tooltip: string | null): Promise<void> {
    return invoke("plugin:tray|set_tooltip", { id: this.id, tooltip });
  }
  setTitle(title: string | null): Promise<void> {
    return invoke("plugin:tray|set_title", { id: this.id, title });
  }
  setVisible(visible: boolean): Promise<void> {
    return invoke("plugin:tray|set_visible", { id: this.id, visible });
  }
}
