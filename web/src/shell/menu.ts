// The shell's menu script interface: native menus built from a description in one call, held by a
// resource id until closed, and their activations routed back to this page.
//
// Wire form: "plugin:menu|new" {items: WireItem[]} answers the menu's resource id. Every item carries
// an id; items this page gives no id get one made here, unique within the page. "plugin:menu|items"
// {rid} answers the menu as it is now (checks flipped by the user included). "plugin:menu|set_text",
// "set_enabled", "set_checked" {rid, id, text|enabled|checked} change one item; "is_checked",
// "is_enabled" and "text" {rid, id} read one. Choosing an item sends the event "menu-activated" with
// the item's id to the window that built the menu; the native menu handler sees the same id (that is
// how the items "open" and "quit" act without an action here).
import { z } from "../kit/schema";
import { invoke } from "./core";
import { listen, type UnlistenFn } from "./event";
import { closeResource } from "./resources";

/** An accelerator such as "CmdOrCtrl+Q" is shown beside the item; the key itself is not grabbed. */
interface ItemBase {
  id?: string;
  text: string;
  enabled?: boolean;
  accelerator?: string;
  /** Runs in this page when the user chooses the item. */
  action?: (id: string) => void;
}

export type MenuItemOptions =
  | (ItemBase & { kind?: "item" })
  | (ItemBase & { kind: "check"; checked?: boolean })
  | { kind: "separator" }
  | { kind: "submenu"; id?: string; text: string; enabled?: boolean; items: MenuItemOptions[] };

export type WireItem =
  | { kind: "item"; id: string; text: string; enabled: boolean; accelerator: string | null }
  | { kind: "check"; id: string; text: string; enabled: boolean; accelerator: string | null; checked: boolean }
  | { kind: "separator" }
  | { kind: "submenu"; id: string; text: string; enabled: boolean; items: WireItem[] };

const WireItem: z.ZodType<WireItem> = z.lazy(() =>
  z.discriminatedUnion("kind", [
    z.object({ kind: z.literal("item"), id: z.string(), text: z.string(), enabled: z.boolean(), accelerator: z.string().nullable() }),
    z.object({
      kind: z.literal("check"),
      id: z.string(),
      text: z.string(),
      enabled: z.boolean(),
      accelerator: z.string().nullable(),
      checked: z.boolean(),
    }),
    z.object({ kind: z.literal("separator") }),
    z.object({ kind: z.literal("submenu"), id: z.string(), text: z.string(), enabled: z.boolean(), items: z.array(WireItem) }),
  ]),
);
const ResourceId = z.number().int().nonnegative();

/** The event a native menu sends this page when one of its items is chosen; the payload is the item's id. */
export const MENU_ACTIVATED_EVENT = "menu-activated";

let nextItem = 1;
const actions = new Map<string, (id: string) => void>();
let listening: Promise<UnlistenFn> | undefined;

function listenForActivations(): Promise<UnlistenFn> {
  listening ??= listen<unknown>(MENU_ACTIVATED_EVENT, (event) => {
    if (typeof event.payload === "string") actions.get(event.payload)?.(event.payload);
  }).catch((error: unknown) => {
    listening = undefined;
    throw error;
  });
  return listening;
}

/** Turns options into the wire description, giving ids and collecting the actions of this menu. */
export function describeItems(items: MenuItemOptions[], collected: Map<string, (id: string) => void>): WireItem[] {
  return items.map((item): WireItem => {
    if (item.kind === "separator") return { kind: "separator" };
    const id = item.id ?? `menu-item-${nextItem++}`;
    const enabled = item.enabled ?? true;
    if (item.kind === "submenu") return { kind: "submenu", id, text: item.text, enabled, items: describeItems(item.items, collected) };
    if (item.action) collected.set(id, item.action);
    const accelerator = item.accelerator ?? null;
    if (item.kind === "check") return { kind: "check", id, text: item.text, enabled, accelerator, checked: item.checked ?? false };
    return { kind: "item", id, text: item.text, enabled, accelerator };
  });
}

export class Menu {
  #actions: Map<string, (id: string) => void>;
  #closed = false;

  private constructor(
    readonly rid: number,
    actionsOfMenu: Map<string, (id: string) => void>,
  ) {
    this.#actions = actionsOfMenu;
  }

  /** Builds a native menu. It is not shown anywhere until set on a tray icon. */
  static async new(options: { items: MenuItemOptions[] }): Promise<Menu> {
    const collected = new Map<string, (id: string) => void>();
    const items = describeItems(options.items, collected);
    if (collected.size > 0) await listenForActivations();
    const rid = ResourceId.parse(await invoke("plugin:menu|new", { items }));
    for (const [id, action] of collected) actions.set(id, action);
    return new Menu(rid, collected);
  }

  /** The menu as the native side holds it now. */
  async items(): Promise<WireItem[]> {
    return z.array(WireItem).parse(await invoke("plugin:menu|items", { rid: this.rid }));
  }

  setText(id: string, text: string): Promise<void> {
    return invoke("plugin:menu|set_text", { rid: this.rid, id, text });
  }
  setEnabled(id: string, enabled: boolean): Promise<void> {
    return invoke("plugin:menu|set_enabled", { rid: this.rid, id, enabled });
  }
  setChecked(id: string, checked: boolean): Promise<void> {
    return invoke("plugin:menu|set_checked", { rid: this.rid, id, checked });
  }
  async isChecked(id: string): Promise<boolean> {
    return z.boolean().parse(await invoke("plugin:menu|is_checked", { rid: this.rid, id }));
  }

  /**
   * Releases the menu and forgets its actions. A tray icon showing it keeps it working until the
   * icon's menu is replaced, yet its own items' actions no longer run here: close a replaced menu only
   * after its successor is set.
   */
  async close(): Promise<void> {
    if (this.#closed) return;
    this.#closed = true;
    for (const id of this.#actions.keys()) actions.delete(id);
    await closeResource(this.rid);
  }

  toJSON(): number {
    return this.rid;
  }
}
