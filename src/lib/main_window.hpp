// The main window's life: hidden on close, brought back by the tray, a second launch or the page.
#pragma once

#include "shell/api.hpp"

namespace lib {

// Restores, shows and focuses "main"; nothing when it does not exist.
void show_main_window(const shell::ShellHandlePtr& app);

}  // namespace lib
