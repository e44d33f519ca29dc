#include "update/commands.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>

#include "shell/runtime.hpp"
#include "update/update.hpp"
#include "update/url.hpp"

#ifndef QUILLO_UPDATE_ENDPOINT
#error "QUILLO_UPDATE_ENDPOINT must come from the build"
#endif
#ifndef QUILLO_UPDATE_PUBKEY
#error "QUILLO_UPDATE_PUBKEY must come from the build"
#endif
#ifndef QUILLO_UPDATE_INSECURE_TRANSPORT
#define QUILLO_UPDATE_INSECURE_TRANSPORT 0
#endif
#ifndef QUILLO_UPDATE_TEST_FEED_OVERRIDE
#define QUILLO_UPDATE_TEST_FEED_OVERRIDE 0
#endif
#ifndef QUILLO_UPDATE_CURRENT_VERSION
#error "QUILLO_UPDATE_CURRENT_VERSION must come from the build"
#endif

namespace update {
namespace {

namespace fs = std::filesystem;

struct WindowHooks {
  std::mutex mutex;
  std::function<void()> before_exit, show_main_window;
};
WindowHooks& window_hooks() {
  static WindowHooks& hooks = *new WindowHooks;
  return hooks;
}

struct ContextHolder {
  std::mutex mutex;
  ContextPtr context;
};
ContextHolder& context_holder() {
  static ContextHolder& holder = *new ContextHolder;
  return holder;
}

Result<fs::path> running_executable() {
  char buffer[4096];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n < 0) return UpdateError::io_os(errno);
  std::string path(buffer, static_cast<std::size_t>(n));
  // Once the file has been replaced, the link names the old image as "<path> (deleted)".
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.size() > kDeleted.size() && path.ends_with(kDeleted))
    path.resize(path.size() - kDeleted.size());
  return fs::path(path);
}

std::vector<std::string> process_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

const char* host_arch() {
#if defined(__x86_64__) || defined(_M_X64)
  return "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
  return "i686";
#else
  return "unknown";
#endif
}

// The build's feed; a test build's loopback feed may be moved to a test's own port.
std::string configured_endpoint() {
#if QUILLO_UPDATE_TEST_FEED_OVERRIDE && QUILLO_UPDATE_INSECURE_TRANSPORT
  if (const char* feed = std::getenv("QUILLO_TEST_UPDATE_FEED");
      feed && is_loopback_test_feed(feed))
    return feed;
#endif
  return QUILLO_UPDATE_ENDPOINT;
}

}  // namespace

bool is_loopback_test_feed(std::string_view address) {
  auto parsed = parse_absolute_url(address);
  const Url* url = std::get_if<Url>(&parsed);
  if (!url || url->scheme != "http") return false;
  constexpr std::string_view kLoopback = "http://127.0.0.1";
  if (!url->text.starts_with(kLoopback) || url->text.size() == kLoopback.size()) return false;
  char next = url->text[kLoopback.size()];
  return next == ':' || next == '/';
}

void set_window_hooks(std::function<void()> before_exit, std::function<void()> show_main_window) {
  WindowHooks& hooks = window_hooks();
  std::lock_guard lock(hooks.mutex);
  hooks.before_exit = std::move(before_exit);
  hooks.show_main_window = std::move(show_main_window);
}

std::variant<ContextPtr, std::string> make_context(const manifest::UpdaterSettings& settings,
                                                   bool insecure_transport) {
  auto read = read_updater_settings(updater_section(settings, insecure_transport));
  if (auto* why = std::get_if<std::string>(&read)) return *why;
  auto version = parse_version(QUILLO_UPDATE_CURRENT_VERSION);
  if (auto* why = std::get_if<std::string>(&version)) return "the program's version: " + *why;

  auto ctx = std::make_shared<Context>();
  ctx->settings = std::get<UpdaterSettings>(std::move(read));
  ctx->product_name = "Quillo";
  ctx->current_version = std::get<Version>(version);
#ifdef _WIN32
  ctx->target = "windows";
  ctx->install_flavor = InstallFlavor::windows_installer;
#else
  ctx->target = "linux";
  ctx->install_flavor = InstallFlavor::linux_program;
#endif
  ctx->arch = host_arch();
  ctx->package_kind = [] { return package_kind_from_marker(read_package_kind_marker()); };
  ctx->program_args = process_arguments;
  ctx->executable_path = running_executable;
  ctx->can_install = [] { return can_install_updates_at(running_executable()); };
  ctx->http = make_curl_transport();
  ctx->feed_limits.max_body_bytes = std::size_t{1} << 20;
  ctx->package_limits.max_body_bytes = std::size_t{512} << 20;
  ctx->launcher = make_system_launcher();
  std::error_code ec;
  ctx->temp_dir = fs::temp_directory_path(ec);
  if (ec) ctx->temp_dir = "/tmp";
  ctx->environment = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  };
  ctx->before_exit = [](shell::ShellHandle&) {
    std::function<void()> hook;
    {
      std::lock_guard lock(window_hooks().mutex);
      hook = window_hooks().before_exit;
    }
    if (hook) hook();
  };
  ctx->show_main_window = [] {
    std::function<void()> hook;
    {
      std::lock_guard lock(window_hooks().mutex);
      hook = window_hooks().show_main_window;
    }
    if (hook) hook();
  };
  ctx->print_error = [](const std::string& line) {
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
  };
  ctx->spawn_task = [](std::function<void()> task) { shell::spawn_blocking_task(std::move(task)); };
  return ContextPtr(std::move(ctx));
}

ContextPtr current_context() {
  ContextHolder& holder = context_holder();
  std::lock_guard lock(holder.mutex);
  if (!holder.context) {
    manifest::UpdaterSettings settings{{configured_endpoint()}, QUILLO_UPDATE_PUBKEY};
    auto made = make_context(settings, QUILLO_UPDATE_INSECURE_TRANSPORT != 0);
    if (auto* why = std::get_if<std::string>(&made)) {
      std::fprintf(stderr, "error while running application: the `updater` settings: %s\n",
                   why->c_str());
      std::exit(1);
    }
    holder.context = std::get<ContextPtr>(made);
  }
  return holder.context;
}

void set_context(ContextPtr context) {
  ContextHolder& holder = context_holder();
  std::lock_guard lock(holder.mutex);
  holder.context = std::move(context);
}

shell::Answer update_state(const shell::ShellHandlePtr& app) {
  return shell::Answer::value(update_state_json(read_update_state(current_context(), app)));
}

shell::Answer update_install(const shell::ShellHandlePtr& app) {
  InstallAnswer answer = install_pending_update(*current_context(), app);
  switch (answer.kind) {
    case InstallAnswer::Kind::nothing_pending:
      return shell::Answer::value(false);
    case InstallAnswer::Kind::failed:
      return shell::Answer::fail(std::move(answer.error));
    case InstallAnswer::Kind::handed_over:
      break;
  }
  return shell::Answer::value(nullptr);  // only a launcher that does not end the process gets here
}

void start_update_thread(const shell::ShellHandlePtr& app) {
  ContextPtr ctx = current_context();
  if (!ctx->can_install()) return;
  try {
    std::thread([ctx, app] {
      update_check_loop(*ctx, app, [](std::chrono::seconds pause) {
        std::this_thread::sleep_for(pause);
        return true;
      });
    }).detach();
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "failed to spawn thread: %s (os error %d)\n", e.what(), e.code().value());
    std::abort();
  }
}

}  // namespace update
