#include "app/startup.hpp"

#include <glib.h>
#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string_view>

#include "app/app_icon.hpp"
#include "app/dispatcher.hpp"
#include "app/main_window.hpp"
#include "app/services.hpp"
#include "manifest/manifest.hpp"
#include "overlay/commands.hpp"
#include "overlay/gtk/gtk_platform.hpp"
#include "shell/app.hpp"
#include "shell/crash.hpp"
#include "shell/instance.hpp"
#include "shell/windows.hpp"
#include "sound/commands.hpp"
#include "update/commands.hpp"

#ifndef QUILLO_CRASH_DSN
#error "QUILLO_CRASH_DSN must come from the build settings"
#endif

namespace app {
namespace {

constexpr std::size_t kManifestStackSize = 8 * 1024 * 1024;
// Shown by thread tools while the manifest is being built (at most 15 bytes on Linux).
constexpr const char* kManifestThreadName = "app-context-new";
constexpr int kManifestFailedExitCode = 101;
constexpr int kFatalExitCode = 1;

// The one way the process ends once start-up has begun: a fatal start-up error (its line on the
// standard error stream), or the application's own exit. Threads that live for the whole process
// use its services: it leaves without running static destructors underneath them.
[[noreturn]] void end_process(int code, const std::string& why = {}) {
  if (!why.empty()) std::fprintf(stderr, "%s\n", why.c_str());
  std::fflush(nullptr);
  std::_Exit(code);
}

struct ManifestJob {
  const manifest::AssetStore* assets = nullptr;
  std::optional<manifest::Manifest> result;
};

void* build_manifest_on_thread(void* data) {
  auto* job = static_cast<ManifestJob*>(data);
  pthread_setname_np(pthread_self(), kManifestThreadName);
  try {
    job->result = manifest::build_manifest(*job->assets);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "manifest: %s\n", e.what());
  } catch (...) {
  }
  return nullptr;
}

// The manifest is built on a thread of its own with an 8 MiB stack, which start-up waits for.
manifest::Manifest build_manifest_on_big_stack() {
  ManifestJob job;
  job.assets = &manifest::embedded_assets();
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kManifestStackSize);
  pthread_t thread;
  int error = pthread_create(&thread, &attributes, build_manifest_on_thread, &job);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    end_process(kFatalExitCode,
                std::string("unable to create thread with 8MiB stack: ") + std::strerror(error));
  }
  pthread_join(thread, nullptr);
  if (!job.result)
    end_process(kManifestFailedExitCode,
                "the generated application context failed during creation");
  return std::move(*job.result);
}

shell::WindowSpec main_window_spec(const manifest::WindowConfig& w) {
  shell::WindowSpec spec;
  spec.label = w.label;
  spec.url = w.url;
  spec.title = w.title;
  spec.width = w.width;
  spec.height = w.height;
  spec.min_width = w.min_width;
  spec.min_height = w.min_height;
  spec.resizable = w.resizable;
  spec.visible = w.visible;
  spec.transparent = w.transparent;
  spec.decorations = w.decorations;
  spec.always_on_top = w.always_on_top;
  spec.focused = w.focus;
  spec.focusable = w.focusable;
  spec.visible_on_all_workspaces = w.visible_on_all_workspaces;
  spec.skip_taskbar = w.skip_taskbar;
  spec.shadow = w.shadow;
  spec.background_throttling = !w.background_throttling_disabled;
  spec.theme = w.theme == manifest::Theme::light  ? shell::WindowTheme::light
               : w.theme == manifest::Theme::dark ? shell::WindowTheme::dark
                                                  : shell::WindowTheme::system;
  return spec;
}

// "http://127.0.0.1:" and a port, nothing else: a test's own services on this machine.
bool is_loopback_service(std::string_view address) {
  constexpr std::string_view kPrefix = "http://127.0.0.1:";
  if (!address.starts_with(kPrefix)) return false;
  std::string_view port = address.substr(kPrefix.size());
  if (port.empty() || port.size() > 5 || port[0] == '0') return false;
  if (!std::ranges::all_of(port, [](char c) { return c >= '0' && c <= '9'; })) return false;
  return std::stoi(std::string(port)) <= 65535;
}

bool has_flag(int argc, char** argv, std::string_view flag) {
  for (int i = 1; i < argc; ++i)
    if (argv[i] == flag) return true;
  return false;
}

}  // namespace

int binary_main(int argc, char** argv, const BuildSettings& build) {
  return run(argc, argv, build);
}

int run(int argc, char** argv, const BuildSettings& build) {
  // Answered before anything starts: the update runs a new build with it to learn that it starts
  // on this machine before it takes the old one's place.
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::printf("Quillo %.*s\n", static_cast<int>(manifest::kVersionText.size()),
                manifest::kVersionText.data());
    end_process(0);
  }
  // 1. The crash-report client, bound for the life of the process.
  if (auto bound =
          shell::init_crash_reporter(QUILLO_CRASH_DSN, std::string(manifest::kCrashReleaseName));
      !bound)
    end_process(kFatalExitCode, "invalid crash-report address: " + bound.error());

  // 2. The application builder and its components, in this order. The dispatcher and the set-up
  // hook work on the services, which step 4 builds before the application runs either.
  Services* services = nullptr;
  shell::AppBuilder builder;
  builder.single_instance(on_second_instance);
  builder.deep_links();
  builder.websocket();
  builder.http(manifest::http_url_allowed);
  builder.invoke_handler(
      [&services](shell::CommandCall& call) { return dispatch_command(*services, call); });
  builder.setup(
      [&services](const shell::ShellHandlePtr& app) { return setup_app(*services, app); });
  builder.on_window_event(on_main_window_event);

  // 3. The manifest, around the embedded front end, with this executable's update feed.
  manifest::Manifest m = build_manifest_on_big_stack();
  m.updater = build.updater;

  // 4. Every service, once; the updater's settings come from the manifest.
  auto built = build_services(m, build.overrides);
  if (!built) end_process(kFatalExitCode, "error while running quillo: " + built.error());
  services = *built;

  // 5. and 6. The application, and its UI loop on this thread.
  shell::AppConfig config;
  config.identifier = m.identifier;
  config.product_name = m.product_name;
  config.version = m.version_text;
  config.deep_link_schemes = m.deep_link_schemes;
  config.main_window = main_window_spec(m.main_window);
  const manifest::AssetStore* store = m.assets;
  config.assets = [store](std::string_view path) {
    manifest::ServedAsset served = manifest::serve_asset(*store, path);
    return shell::Asset{std::move(served.body), std::move(served.content_type), served.immutable};
  };
  config.access = manifest::access_allowed;
  auto icon = app_icon_png();
  config.default_icon_png.assign(icon.begin(), icon.end());
  if (m.dev_server) config.dev_url = m.dev_url;
  config.open_foreign_address = [services](const std::string& address) {
    (void)open_url(services->links, address);  // refused unless a web or mail link
  };
  // WebKitWebDriver starts the program with this flag to drive its web views.
  config.automation = has_flag(argc, argv, "--automation");
  // The test build's pages may talk to a test's own backend and sign-in service on this machine.
  for (const auto& [address, key] : {std::pair{&build.overrides.backend_url, "backendUrl"},
                                     std::pair{&build.overrides.auth_url, "authUrl"}}) {
    if (*address && is_loopback_service(**address)) config.page_init[key] = **address;
  }
  // The windows' class and the menus' names come from the program's name, not the file's (the
  // test build's is quillo-test).
  g_set_prgname(m.internal_name.c_str());

  auto ran = shell::run_app(std::move(builder), std::move(config), argc, argv);
  if (!ran) end_process(kFatalExitCode, "error while running quillo: " + ran.error());
  end_process(*ran);
}

common::Outcome setup_app(Services& services, const shell::ShellHandlePtr& app) {
  // Deep links of later launches go to "main".
  shell::ShellHandlePtr listener_app = app;
  shell::listen_event("deep-link://new-url", [listener_app](const shell::Json& payload) {
    forward_deep_links(listener_app, payload);
  });
  (void)shell::register_url_schemes();  // a desktop without xdg-utils still runs the program

  // The overlay: built hidden, placed at its docking slot, click-through.
  if (auto built = shell::build_window(overlay::overlay_window_spec()); !built) return built;
  // Docks it at its slot, makes it click-through and starts the hit-test poll.
  if (auto started =
          overlay::start_overlay(services.overlay, overlay::make_gtk_overlay_platform(app));
      !started)
    return started;

  if (auto built = build_tray(app); !built) return built;

  sound::init_sound_engine(services.sounds);
  return update::start_update_thread(services.updater, app);
}

}  // namespace app
