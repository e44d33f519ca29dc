// The main window: brought to the front on request.
#include "lib/main_window.hpp"

#include "lib/commands.hpp"
#include "shell/windows.hpp"

namespace lib {

void show_main_window(const shell::ShellHandlePtr& app) {
  if (!app) return;
  app->run_on_ui_loop([] {
    if (!shell::window_exists("main")) return;
    // Each step's failure is ignored and does not stop the next.
    shell::restore_window("main");
    shell::show_window("main");
    shell::focus_window("main");
  });
}

shell::Answer show_main(const shell::ShellHandlePtr& app) {
  show_main_window(app);
  return shell::Answer::value();
}

}  // namespace lib
