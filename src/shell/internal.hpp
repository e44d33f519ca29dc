// State shared by the shell's GTK adapter files. UI thread only unless a member says otherwise.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/instance.hpp"
#include "shell/net/page_link.hpp"

namespace shell::detail {

// Lives as long as one page load of a view: channels and pending deliveries check it, so nothing
// reaches a page that has since reloaded or closed.
struct PageToken {
  std::atomic<bool> alive{true};
};

struct View {
  std::string label;
  GtkWindow* window = nullptr;
  WebKitWebView* web_view = nullptr;
  bool popup = false;
  bool driven = false;       // controlled by WebKitWebDriver
  bool dark = false;         // the appearance its pages are given
  bool see_through = false;  // a transparent page over the desktop
  bool accelerated = false;  // its page was composited once (WebKit keeps it so)
  bool repaint_pending = false;
  // A see-through page's mark of whether the desktop is composited, run as each document starts.
  WebKitUserScript* compositing_mark = nullptr;
  // Where a managed window was when it was last hidden: shown again, it goes back there (a window
  // manager would otherwise place it anew).
  std::optional<GdkRectangle> hidden_at;
  std::shared_ptr<PageToken> page = std::make_shared<PageToken>();
  std::map<std::string, std::vector<std::uint64_t>>
      listeners;  // event -> listener ids of this page
};

struct State {
  AppConfig config;
  AppBuilder::Components components;
  std::vector<std::string> argv;
  WebKitWebContext* context = nullptr;
  std::string asset_origin;  // "quillo-app://localhost" or the development server's origin
  std::vector<std::unique_ptr<View>> views;
  std::uint64_t next_listener_id = 1;
  GMainLoop* loop = nullptr;
  int exit_code = 0;
  std::optional<std::string> failure;  // why the application could not be built or set up
  bool automation_session_gave_main = false;
  bool has_default_icon = false;
  bool desktop_dark = false;  // the desktop asked for dark pages at start
};

// The one application of this process (leaked: threads may still use it during exit).
State& state();
ShellHandlePtr handle();

View* find_view(std::string_view label);
View* find_view(WebKitWebView* web_view);

// Pages: build the view of a window; load its page.
WebKitWebView* create_web_view(const WindowSpec& spec);
std::string page_url(const std::string& page);
bool is_local_url(std::string_view url);

// Events to the pages: to every page listening (target empty) or to the pages of one label.
// `payload_json`: the payload as JSON text (payload_text).
void deliver_event(const std::string& target, const std::string& name,
                   const std::string& payload_json);
void deliver_to_native_listeners(const std::string& name, const Json& payload);

// The asset scheme.
void register_schemes(WebKitWebContext* context);

// The pages' way to native code: the page bridge the web process loads (before any page), and
// the calls of one view.
common::Outcome install_page_bridge(WebKitWebContext* context);
void connect_calls(View& view);
// The link of the page `view` shows to the network thread (UI thread); opened on first use and
// handed to its bridge; null when none could be opened.
std::shared_ptr<net::PageLink> page_link(View& view);
// The page bridge's module, carried in the executable.
std::span<const unsigned char> page_bridge_module();

// Built-in commands ("plugin:…"); false when the name is not one of them.
bool run_builtin(CommandCall& call);
// The image, menu and notification-area commands (tray.cpp); false for other names.
bool run_tray_builtin(CommandCall& call);

// A folder private to the user for files other programs read from us (icons): under the runtime
// folder when there is one, else the application data folder.
std::filesystem::path private_runtime_directory();

// Opens the native end of channel `id` of one page load of window `label`; any thread.
UiChannelPtr open_channel(const std::string& label, std::shared_ptr<PageToken> page,
                          std::uint64_t id);

// Single instance: the first process keeps a lock and listens; a second one hands over and ends.
enum class InstanceRole { first, second };
common::Result<InstanceRole> claim_single_instance(const Handover& launch);

// Ends the loop with `code` (UI thread).
void quit(int code);

}  // namespace shell::detail
