// The application: its builder with components, the UI loop, events between native code and the
// pages, and the process-wide application handle.
//
// Threads: the thread that calls `run_app` becomes the UI thread (the GTK main loop). Every window
// and web-view operation runs there. Other threads reach it only through
// `ShellHandle::run_on_ui_loop`, which queues work in order and never blocks.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "shell/api.hpp"
#include "shell/command.hpp"
#include "shell/events.hpp"
#include "shell/windows.hpp"

namespace shell {

// One file of the front end, as the asset protocol serves it.
struct Asset {
  Bytes body;
  std::string content_type;
  // Never changes under its name: the pages' memory cache may keep it.
  bool immutable = false;
};
using AssetServer = std::function<Asset(std::string_view path)>;

// Whether a page in window `label` may call the built-in command `command`
// ("plugin:<group>|<name>"); `local_content` is false for pages that the program did not serve
// itself.
using AccessCheck =
    std::function<bool(std::string_view command, std::string_view label, bool local_content)>;

// Handles the program's own commands; false leaves the call to the shell's not-found answer.
using InvokeHandler = std::function<bool(CommandCall& call)>;

// Runs once on the UI thread after "main" exists; a failure ends start-up.
using SetupHook = std::function<common::Outcome(const ShellHandlePtr& app)>;

enum class WindowEvent { close_requested };
// Returns true to keep the window open (the close is cancelled).
using WindowEventHandler =
    std::function<bool(const ShellHandlePtr& app, const std::string& label, WindowEvent event)>;

// Run in the first process when the program is launched again.
using SecondInstanceHandler = std::function<void(
    const ShellHandlePtr& app, std::vector<std::string> args, std::string working_directory)>;

// Which addresses the HTTP component may fetch.
using UrlScope = std::function<bool(std::string_view url)>;

// The fixed configuration the shell needs from the manifest.
struct AppConfig {
  std::string identifier;    // names the data folder and the single-instance endpoint
  std::string product_name;  // "Quillo"
  std::string version;       // "82.0.0"
  std::vector<std::string> deep_link_schemes;
  WindowSpec main_window;
  AssetServer assets;
  AccessCheck access;
  Bytes default_icon_png;   // the windows' and the tray's icon; empty: none
  std::string dev_url;      // when not empty, pages load from this server, not the embedded assets
  bool automation = false;  // let WebKitWebDriver drive the web views
  // Members every page finds in window.__QUILLO_INIT__ besides its window's label.
  Json page_init = Json::object();
  // The windows never leave the program's own pages: an address elsewhere that a page asks its
  // window to go to (or to open in a new one) is handed here instead, to open in the browser.
  std::function<void(const std::string&)> open_foreign_address;
};

// The application builder. Components are added in the order the program fixes; `run_app` then
// builds the application and runs the UI loop.
class AppBuilder {
 public:
  AppBuilder& single_instance(SecondInstanceHandler handler);
  AppBuilder& deep_links();  // schemes from AppConfig
  // The WebSocket and HTTP components the pages use ("plugin:websocket|…", "plugin:http|…").
  AppBuilder& websocket();
  AppBuilder& http(UrlScope scope);
  AppBuilder& invoke_handler(InvokeHandler handler);
  AppBuilder& setup(SetupHook hook);
  AppBuilder& on_window_event(WindowEventHandler handler);

  struct Components {
    SecondInstanceHandler second_instance;
    bool has_single_instance = false;
    bool has_deep_links = false;
    bool has_websocket = false;
    UrlScope http_scope;  // set once the HTTP component is added
    InvokeHandler invoke;
    SetupHook setup;
    WindowEventHandler window_event;
  };
  Components components;
};

// Builds the application on the calling thread and runs its loop until the application exits.
// Answers the exit code, or the shell's error when the application cannot be built or set up.
common::Result<int> run_app(AppBuilder builder, AppConfig config, int argc, char** argv);

// The running application's handle; null before `run_app` has built it.
ShellHandlePtr app_handle();

// The default icon written to a file of the user's runtime folder (for the notification area,
// which takes an image file); nothing when the application has no icon.
std::optional<std::string> default_icon_file();

// True on the UI thread.
bool on_ui_thread();

// Native listeners of events emitted to every window (by native code or by a page's
// "plugin:event|emit"). Handlers run on the UI thread. Safe from any thread.
using EventHandler = std::function<void(const Json& payload)>;
std::uint64_t listen_event(std::string name, EventHandler handler);
void unlisten_event(std::uint64_t id);

}  // namespace shell
