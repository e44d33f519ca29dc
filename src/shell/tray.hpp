// The notification-area icon and its menus (UI thread). Menu activations of every menu of the
// application go to the application-wide handlers, identified by the item's id; the items of a
// menu a page built also reach that page as the event "menu-activated".
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"

#include "shell/api.hpp"
#include "shell/menu_model.hpp"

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

// The icon stays for the life of the process; pages find it by its id.
common::Outcome build_tray_icon(const TrayIconSpec& spec);

using MenuEventHandler = std::function<void(const ShellHandlePtr& app, const std::string& id)>;
void add_menu_event_handler(MenuEventHandler handler);

// The event a page-built menu sends its page when one of its items is chosen (payload: the id).
inline constexpr const char* kMenuActivatedEvent = "menu-activated";

}  // namespace shell
