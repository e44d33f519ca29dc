import { afterEach, describe, expect, it } from "vitest";
import { installFakeShell } from "./fake";
import { Image } from "./image";
import { Menu } from "./menu";
import { TrayIcon } from "./tray";

let shell: ReturnType<typeof installFakeShell>;
afterEach(() => shell?.uninstall());

describe("menu", () => {
  it("describes items with ids, routes activations to their actions and forgets them once closed", async () => {
    shell = installFakeShell();
    let rid = 7;
    shell.answerWith("plugin:menu|new", () => rid++);
    const chosen: string[] = [];
    const menu = await Menu.new({
      items: [
        { text: "Ready", enabled: false },
        { kind: "check", text: "Enabled", checked: true, action: () => chosen.push("enabled") },
        { kind: "separator" },
        { kind: "submenu", text: "Language", items: [{ kind: "check", id: "lang-en", text: "English", action: (id) => chosen.push(id) }] },
        { id: "open", text: "Open Quillo" },
        { id: "quit", text: "Quit Quillo", accelerator: "CmdOrCtrl+Q" },
      ],
    });
    expect(menu.rid).toBe(7);
    const [call] = shell.callsOf("plugin:menu|new");
    const items = call!.args.items as { kind: string; id?: string }[];
    expect(items.map((i) => i.kind)).toEqual(["item", "check", "separator", "submenu", "item", "item"]);
    expect(items[0]).toMatchObject({ enabled: false, accelerator: null });
    expect(items[1]).toMatchObject({ checked: true, enabled: true });
    expect(items[5]).toMatchObject({ id: "quit", accelerator: "CmdOrCtrl+Q" });
    const enabledId = items[1]!.id!;
    expect(new Set(items.filter((i) => i.id).map((i) => i.id)).size).toBe(5);
    expect(shell.listening.get("menu-activated")).toBe(1);

    shell.emit("menu-activated", enabledId);
    shell.emit("menu-activated", "lang-en");
    shell.emit("menu-activated", "open"); // no action of its own: the native handler acts
    shell.emit("menu-activated", 42);
    expect(chosen).toEqual(["enabled", "lang-en"]);

    // A second menu does not listen again; its ids never repeat the first one's.
    await Menu.new({ items: [{ text: "Other", action: () => chosen.push("other") }] });
    expect(shell.listening.get("menu-activated")).toBe(1);
    expect((shell.callsOf("plugin:menu|new")[1]!.args.items as { id: string }[])[0]!.id).not.toBe(enabledId);

    await menu.close();
    await menu.close();
    shell.emit("menu-activated", enabledId);
    expect(chosen).toEqual(["enabled", "lang-en"]);
    expect(shell.callsOf("plugin:resources|close").map((c) => c.args)).toEqual([{ rid: 7 }]);
  });

  it("checks what the native side answers", async () => {
    shell = installFakeShell();
    shell.answer("plugin:menu|new", "seven");
    await expect(Menu.new({ items: [{ text: "A" }] })).rejects.toThrow();
    shell.answer("plugin:menu|new", 1).answer("plugin:menu|items", [{ kind: "item", id: "a", text: "A", enabled: true, accelerator: null }]);
    const menu = await Menu.new({ items: [{ id: "a", text: "A" }] });
    expect(await menu.items()).toHaveLength(1);
    shell.answer("plugin:menu|items", [{ kind: "check", id: "a", text: "A" }]);
    await expect(menu.items()).rejects.toThrow();
    shell.fail("plugin:menu|set_checked", "a is no check item");
    await expect(menu.setChecked("a", true)).rejects.toBe("a is no check item");
  });
});

describe("image and tray", () => {
  it("sends pixels as a raw body and puts image and menu on the icon by id", async () => {
    shell = installFakeShell();
    shell.answer("plugin:image|new", 3).answer("plugin:menu|new", 4).answer("plugin:tray|get_by_id", "quillo");
    const pixels = new Uint8Array(2 * 1 * 4).fill(9);
    const image = await Image.new(pixels, 2, 1);
    const [call] = shell.callsOf("plugin:image|new");
    expect(call!.body).toEqual(pixels);
    expect(call!.headers).toMatchObject({ "x-image-width": "2", "x-image-height": "1" });

    const tray = await TrayIcon.getById("quillo");
    const menu = await Menu.new({ items: [{ text: "A" }] });
    await tray!.setIconWithAsTemplate(image, true);
    await tray!.setMenu(menu);
    await tray!.setIcon(null);
    expect(shell.calls.filter((c) => c.cmd.startsWith("plugin:tray|set")).map((c) => [c.cmd, c.args])).toEqual([
      ["plugin:tray|set_icon_with_as_template", { id: "quillo", icon: 3, asTemplate: true }],
      ["plugin:tray|set_menu", { id: "quillo", menu: 4 }],
      ["plugin:tray|set_icon", { id: "quillo", icon: null }],
    ]);

    shell.answer("plugin:tray|get_by_id", null);
    expect(await TrayIcon.getById("elsewhere")).toBeNull();
    shell.answer("plugin:image|size", { width: 2 });
    await expect(image.size()).rejects.toThrow();
    shell.answer("plugin:image|rgba", [1, 2]);
    await expect(image.rgba()).rejects.toThrow();
  });
});
