// The main window's life: closing it only hides it; the tray, a second launch or the page bring it
// back. Deep links of a second launch reach "main" as the event "deep-link".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "shell/api.hpp"
#include "shell/app.hpp"

namespace app {

// Restores, shows and focuses "main"; nothing when it does not exist.
void show_main_window(const shell::ShellHandlePtr& app);

// The window-event handler: a close of "main" is cancelled and the window hidden.
bool on_main_window_event(const shell::ShellHandlePtr& app, const std::string& label,
                          shell::WindowEvent event);

// A second launch: its deep links are raised first, then "main" is shown.
void on_second_instance(const shell::ShellHandlePtr& app, std::vector<std::string> args,
                        std::string working_directory);

// The listener of "deep-link://new-url": the URLs, normalised, to "main" only.
void forward_deep_links(const shell::ShellHandlePtr& app, const shell::Json& payload);

// Every menu item of the application: "open" shows "main", "quit" ends with exit code 0.
void on_tray_menu_event(const shell::ShellHandlePtr& app, const std::string& id);

// The notification-area icon with its two items.
common::Outcome build_tray(const shell::ShellHandlePtr& app);

}  // namespace app
