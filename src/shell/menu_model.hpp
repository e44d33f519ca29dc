// Menus as the pages describe them: the checked description of a menu tree, the accelerator texts
// shown beside items, and the description sent back when a page reads a menu. No display needed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "shell/api.hpp"

namespace shell {

enum class MenuItemKind { item, check, separator, submenu };

struct MenuItemModel {
  MenuItemKind kind = MenuItemKind::item;
  std::string id;  // empty for separators
  std::string text;
  bool enabled = true;
  bool checked = false;                    // check items
  std::optional<std::string> accelerator;  // e.g. "CmdOrCtrl+Q"; shown beside the item
  std::vector<MenuItemModel> items;        // submenus
};

// Deep or huge menus are refused: no notification-area menu needs them and each item is a widget.
inline constexpr std::size_t kMaxMenuDepth = 8;
inline constexpr std::size_t kMaxMenuItems = 1000;

// Reads a page's menu description (an array of items, see web/src/shell/menu.ts). Every item but a
// separator needs an id, unique within the whole menu, so that activations and later changes find
// exactly one item; accelerators must parse.
common::Result<std::vector<MenuItemModel>> parse_menu_items(const Json& items);

// The description of `items` in the form parse_menu_items reads.
OrderedJson menu_items_json(const std::vector<MenuItemModel>& items);

// The item with `id` anywhere in the tree; null when there is none.
MenuItemModel* find_menu_item(std::vector<MenuItemModel>& items, const std::string& id);

// The key and modifiers of an accelerator text ("CmdOrCtrl+Q" -> control, q; "CmdOrCtrl+," ->
// control, comma); nothing when invalid.
struct Accelerator {
  unsigned key = 0;        // GDK key value
  unsigned modifiers = 0;  // GdkModifierType bits
};
std::optional<Accelerator> parse_accelerator(const std::string& text);

}  // namespace shell
