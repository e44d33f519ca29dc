#include "shell/app.hpp"

#include <glib-unix.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

#include "shell/internal.hpp"

namespace shell {
namespace detail {
namespace {

std::thread::id& ui_thread_id() {
  static auto& id = *new std::thread::id();
  return id;
}

// Work posted from other threads, run on the UI loop in posting order.
struct UiQueue {
  std::mutex mutex;
  std::deque<std::function<void()>> work;
  bool scheduled = false;
};
UiQueue& ui_queue() {
  static auto& queue = *new UiQueue;
  return queue;
}

gboolean drain_ui_queue(gpointer) {
  auto& queue = ui_queue();
  for (;;) {
    std::function<void()> next;
    {
      std::lock_guard lock(queue.mutex);
      if (queue.work.empty()) {
        queue.scheduled = false;
        return G_SOURCE_REMOVE;
      }
      next = std::move(queue.work.front());
      queue.work.pop_front();
    }
    next();
  }
}

struct NativeListener {
  std::uint64_t id;
  std::string event;
  EventHandler handler;
};
struct NativeListeners {
  std::mutex mutex;
  std::vector<NativeListener> listeners;
  std::uint64_t next_id = 1;
};
NativeListeners& native_listeners() {
  static auto& listeners = *new NativeListeners;
  return listeners;
}

std::filesystem::path xdg_dir(const char* variable, const char* fallback_under_home) {
  if (const char* value = std::getenv(variable); value && value[0] == '/') return value;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : "/") / fallback_under_home;
}

class GtkShellHandle final : public ShellHandle {
 public:
  bool emit_event(const std::string& name, const Json& payload) override {
    if (!valid_event_name(name)) return false;
    run_on_ui_loop([name, payload, text = payload_text(payload)] {
      deliver_event({}, name, text);
      deliver_to_native_listeners(name, payload);
    });
    return true;
  }

  bool emit_event_to(const std::string& label, const std::string& name,
                     const Json& payload) override {
    if (!valid_event_name(name)) return false;
    run_on_ui_loop(
        [label, name, text = payload_text(payload)] { deliver_event(label, name, text); });
    return true;
  }

  void run_on_ui_loop(std::function<void()> work) override {
    if (on_ui_thread()) {
      work();
      return;
    }
    auto& queue = ui_queue();
    std::lock_guard lock(queue.mutex);
    queue.work.push_back(std::move(work));
    if (!queue.scheduled) {
      queue.scheduled = true;
      g_idle_add_full(G_PRIORITY_DEFAULT, drain_ui_queue, nullptr, nullptr);
    }
  }

  std::filesystem::path application_data_directory() const override {
    return xdg_dir("XDG_DATA_HOME", ".local/share") / state().config.identifier;
  }

  void exit_app(int code) override {
    run_on_ui_loop([code] { quit(code); });
  }

  void restart_app() override {
    run_on_ui_loop([] {
      std::vector<char*> args;
      for (auto& a : state().argv) args.push_back(a.data());
      args.push_back(nullptr);
      std::fflush(nullptr);
      execv("/proc/self/exe", args.data());
      std::perror("restart failed");
    });
  }
};

// The application data folder holds the web storage and the account file: private to the user.
void make_private_directory(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  ::chmod(dir.c_str(), 0700);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, state().config.product_name.c_str());
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(state().config.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // The driver asks for a browsing context to start with: it gets "main". The program opens no
  // further windows on request.
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer) -> WebKitWebView* {
                     auto& s = state();
                     if (s.automation_session_gave_main) return nullptr;
                     View* main = find_view(s.config.main_window.label);
                     if (!main) return nullptr;
                     s.automation_session_gave_main = true;
                     return main->web_view;
                   }),
                   nullptr);
}

// Windows without an icon of their own take this one.
void load_default_icon() {
  auto& s = state();
  if (s.config.default_icon_png.empty()) return;
  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  if (gdk_pixbuf_loader_write(loader, s.config.default_icon_png.data(),
                              s.config.default_icon_png.size(), &error) &&
      gdk_pixbuf_loader_close(loader, &error)) {
    gtk_window_set_default_icon(gdk_pixbuf_loader_get_pixbuf(loader));
    s.has_default_icon = true;
  } else {
    std::fprintf(stderr,
                 "failed to load the default window icon from the application icon resource: %s\n",
                 error ? error->message : "unknown error");
    g_clear_error(&error);
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
}

// True when the machine has a GPU the kernel can render with (a DRM render node).
bool has_render_node() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    if (entry.path().filename().string().rfind("renderD", 0) == 0) return true;
  }
  return false;
}

// GDK loads the system's OpenGL driver as it opens the display; without a GPU that is the software
// renderer, and loading it is a good share of the start. No window draws with GDK's GL: without it
// the web views hand their composited frames over as X pixmaps rather than as buffers GDK's GL
// imports, which costs no more than copying them in software. So without a GPU GDK leaves GL alone
// unless the user chose otherwise, and the programs started from here get the environment this one
// was started with.
bool open_display(int& argc, char**& argv) {
  const bool leave_alone = g_getenv("GDK_GL") != nullptr || has_render_node();
  if (!leave_alone) g_setenv("GDK_GL", "disable", TRUE);
  const bool opened = gtk_init_check(&argc, &argv);
  if (!leave_alone) g_unsetenv("GDK_GL");
  return opened;
}

gboolean on_loop_ready(gpointer) {
  auto& s = state();
  if (auto built = build_window(s.config.main_window); !built) {
    s.failure = "cannot build the window " + s.config.main_window.label + ": " + built.error();
    quit(1);
    return G_SOURCE_REMOVE;
  }
  if (s.components.setup) {
    if (auto set_up = s.components.setup(handle()); !set_up) {
      s.failure = "set-up failed: " + set_up.error();
      quit(1);
    }
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

State& state() {
  static auto& s = *new State;
  return s;
}

ShellHandlePtr handle() {
  static auto& h = *new ShellHandlePtr(std::make_shared<GtkShellHandle>());
  return h;
}

View* find_view(std::string_view label) {
  for (auto& v : state().views)
    if (v->label == label) return v.get();
  return nullptr;
}

View* find_view(WebKitWebView* web_view) {
  for (auto& v : state().views)
    if (v->web_view == web_view) return v.get();
  return nullptr;
}

void deliver_to_native_listeners(const std::string& name, const Json& payload) {
  std::vector<EventHandler> handlers;
  {
    auto& l = native_listeners();
    std::lock_guard lock(l.mutex);
    for (auto& listener : l.listeners)
      if (listener.event == name) handlers.push_back(listener.handler);
  }
  for (auto& handler : handlers) handler(payload);
}

void quit(int code) {
  auto& s = state();
  s.exit_code = code;
  if (s.loop) g_main_loop_quit(s.loop);
}

}  // namespace detail

using namespace detail;

AppBuilder& AppBuilder::single_instance(SecondInstanceHandler handler) {
  components.second_instance = std::move(handler);
  components.has_single_instance = true;
  return *this;
}
AppBuilder& AppBuilder::deep_links() {
  components.has_deep_links = true;
  return *this;
}
AppBuilder& AppBuilder::websocket() {
  components.has_websocket = true;
  return *this;
}
AppBuilder& AppBuilder::http(UrlScope scope) {
  components.http_scope = std::move(scope);
  return *this;
}
AppBuilder& AppBuilder::invoke_handler(InvokeHandler handler) {
  components.invoke = std::move(handler);
  return *this;
}
AppBuilder& AppBuilder::setup(SetupHook hook) {
  components.setup = std::move(hook);
  return *this;
}
AppBuilder& AppBuilder::on_window_event(WindowEventHandler handler) {
  components.window_event = std::move(handler);
  return *this;
}

ShellHandlePtr app_handle() {
  return state().context ? handle() : nullptr;
}

std::filesystem::path detail::private_runtime_directory() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::filesystem::path dir = runtime && runtime[0] == '/'
                                  ? std::filesystem::path(runtime) / state().config.identifier
                                  : handle()->application_data_directory();
  make_private_directory(dir);
  return dir;
}

std::optional<std::string> default_icon_file() {
  auto& s = state();
  if (!s.has_default_icon) return std::nullopt;
  std::filesystem::path file = detail::private_runtime_directory() / "icon.png";
  GError* error = nullptr;
  if (!g_file_set_contents(file.c_str(),
                           reinterpret_cast<const char*>(s.config.default_icon_png.data()),
                           static_cast<gssize>(s.config.default_icon_png.size()), &error)) {
    g_clear_error(&error);
    return std::nullopt;
  }
  return file.string();
}

bool on_ui_thread() {
  return std::this_thread::get_id() == ui_thread_id();
}

std::uint64_t listen_event(std::string name, EventHandler handler) {
  auto& l = native_listeners();
  std::lock_guard lock(l.mutex);
  std::uint64_t id = l.next_id++;
  l.listeners.push_back({id, std::move(name), std::move(handler)});
  return id;
}

void unlisten_event(std::uint64_t id) {
  auto& l = native_listeners();
  std::lock_guard lock(l.mutex);
  std::erase_if(l.listeners, [id](const NativeListener& x) { return x.id == id; });
}

common::Result<int> run_app(AppBuilder builder, AppConfig config, int argc, char** argv) {
  auto& s = state();
  ui_thread_id() = std::this_thread::get_id();
  s.config = std::move(config);
  s.components = std::move(builder.components);
  for (int i = 0; i < argc; ++i) s.argv.emplace_back(argv[i]);

  // A second launch hands over to the first process before it touches the display.
  if (s.components.has_single_instance) {
    Handover launch;
    if (char* cwd = g_get_current_dir()) {
      launch.working_directory = cwd;
      g_free(cwd);
    }
    for (int i = 1; i < argc; ++i) launch.args.emplace_back(argv[i]);
    auto role = claim_single_instance(launch);
    if (!role) return common::fail("single instance: " + role.error());
    if (*role == InstanceRole::second) return 0;
  }

  if (!open_display(argc, argv)) return common::fail("cannot open the display");
  settle_appearance(s.config.main_window.theme);

  load_default_icon();

  // One web context for every window, so the pages share their storage; kept on disk so the
  // settings survive restarts.
  std::filesystem::path data_dir = handle()->application_data_directory();
  make_private_directory(data_dir);
  std::filesystem::path cache_dir = xdg_dir("XDG_CACHE_HOME", ".cache") / s.config.identifier;
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", (data_dir / "webview").c_str(), "base-cache-directory",
      (cache_dir / "webview").c_str(), nullptr);
  s.context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // The pages come from the executable and never navigate away, so no page cache; a memory cache,
  // though, so that what a page preloads serves its imports and the windows share their chunks.
  webkit_web_context_set_cache_model(s.context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  if (s.config.automation) {
    webkit_web_context_set_automation_allowed(s.context, TRUE);
    g_signal_connect(s.context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
  }
  register_schemes(s.context);
  if (auto bridge = install_page_bridge(s.context); !bridge) return common::fail(bridge.error());

  s.loop = g_main_loop_new(nullptr, FALSE);
  // A request to end from the session or a terminal leaves the loop the way "quit" does.
  for (int signal_number : {SIGTERM, SIGINT}) {
    g_unix_signal_add(
        signal_number,
        [](gpointer) -> gboolean {
          quit(0);
          return G_SOURCE_CONTINUE;
        },
        nullptr);
  }
  g_idle_add_full(G_PRIORITY_HIGH, on_loop_ready, nullptr, nullptr);
  g_main_loop_run(s.loop);
  // The pages' process would notice the end only a second or two later; nothing is left for it to
  // do (their storage lives in the network process, which ends with this one).
  for (auto& view : s.views) webkit_web_view_terminate_web_process(view->web_view);
  if (s.failure) return common::fail(*s.failure);
  return s.exit_code;
}

}  // namespace shell
