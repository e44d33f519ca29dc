#include "app/main_window.hpp"

#include "app/commands.hpp"
#include "shell/app.hpp"
#include "shell/instance.hpp"
#include "shell/tray.hpp"
#include "shell/windows.hpp"

namespace app {

void show_main_window(const shell::ShellHandlePtr& app) {
  if (!app) return;
  app->run_on_ui_loop([] {
    if (!shell::window_exists("main")) return;
    // Each step's failure is ignored and does not stop the next.
    // A window that is gone has nothing to show; the requests fail quietly.
    (void)shell::restore_window("main");
    (void)shell::show_window("main");
    (void)shell::focus_window("main");
  });
}

shell::Answer show_main(const shell::ShellHandlePtr& app) {
  show_main_window(app);
  return shell::Answer::value();
}

bool on_main_window_event(const shell::ShellHandlePtr&, const std::string& label,
                          shell::WindowEvent event) {
  if (event != shell::WindowEvent::close_requested || label != "main") return false;
  (void)shell::hide_window("main");
  return true;
}

void on_second_instance(const shell::ShellHandlePtr& app, std::vector<std::string> args,
                        std::string) {
  shell::handle_deep_link_args(args);
  show_main_window(app);
}

void forward_deep_links(const shell::ShellHandlePtr& app, const shell::Json& payload) {
  // The payload is a list of URLs; anything else is dropped without a word.
  auto urls =
      shell::parse_url_list(payload.dump(-1, ' ', false, shell::Json::error_handler_t::replace));
  if (!urls || !app) return;
  app->emit_event_to("main", "deep-link", shell::Json(*urls));
}

void on_tray_menu_event(const shell::ShellHandlePtr& app, const std::string& id) {
  if (id == "open")
    show_main_window(app);
  else if (id == "quit" && app)
    app->exit_app(0);
}

common::Outcome build_tray(const shell::ShellHandlePtr&) {
  shell::TrayIconSpec tray;
  tray.id = "quillo";
  tray.tooltip = "Quillo";
  tray.menu = {{"open", "Open Quillo", true, ""}, {"quit", "Quit Quillo", true, "CmdOrCtrl+Q"}};
  tray.icon_path = shell::default_icon_file();
  // Ctrl+Q in the main window quits, as the menu's label says.
  tray.accelerator_window = "main";
  if (auto built = shell::build_tray_icon(tray); !built) return built;
  shell::add_menu_event_handler(on_tray_menu_event);
  return {};
}

}  // namespace app
