// The notification-area icon and its menu (UI thread). Menu activations of every menu of the
// application go to the application-wide handlers, identified by the item's id.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"

#include "shell/api.hpp"

namespace shell {

struct MenuItemSpec {
  std::string id;
  std::string text;
  bool enabled = true;
  std::string accelerator;  // e.g. "CmdOrCtrl+Q"; shown beside the item
};

struct TrayIconSpec {
  std::string id;
  std::string tooltip;
  std::vector<MenuItemSpec> menu;
  std::optional<std::string> icon_path;  // a PNG; none: the icon has no image of its own
  // The window whose key presses trigger the items' accelerators, as choosing the item would;
  // empty: the accelerators are only shown.
  std::string accelerator_window;
};

// The icon stays for the life of the process.
common::Outcome build_tray_icon(const TrayIconSpec& spec);

using MenuEventHandler = std::function<void(const ShellHandlePtr& app, const std::string& id)>;
void add_menu_event_handler(MenuEventHandler handler);

// The key and modifiers of an accelerator text ("CmdOrCtrl+Q" -> control, q); nothing when invalid.
struct Accelerator {
  unsigned key = 0;        // GDK key value
  unsigned modifiers = 0;  // GdkModifierType bits
};
std::optional<Accelerator> parse_accelerator(const std::string& text);

}  // namespace shell
