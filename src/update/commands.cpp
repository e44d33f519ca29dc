/*
 * Connects the updater to the running process and exposes its state, install and background check.
 * The context built here carries the settings, version, size limits and a set of replaceable
 * functions for everything that touches the system, and the commands and the checking thread all
 * work from it. Feed settings and version are read first, so a bad value fails before any context
 * exists. The thread is detached and holds its own references to the context and the shell handle.
 */
#include "update/commands.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>
#include <thread>

#include "shell/runtime.hpp"
#include "update/update.hpp"
#include "update/url.hpp"

namespace update {
namespace {

namespace fs = std::filesystem;

Result<fs::path> running_executable() {
  char buffer[4096];
  // readlink writes no terminating zero, so the string is built from the returned length.
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n < 0) return UpdateError::io_os(errno);
  std::string path(buffer, static_cast<std::size_t>(n));
  // Once the file has been replaced, the link names the old image as "<path> (deleted)".
  constexpr std::string_view kDeleted = " (deleted)";
  // The link text "/opt/app (deleted)" becomes "/opt/app". The strict size test keeps a path from
  // being cut to nothing.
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
    // Each argument ends in a zero byte, so two in a row mean an empty argument, which is kept.
    // The program's own name comes first, and an unreadable file gives an empty list.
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

// The manifest's feed; the test build may move its loopback feed to a test's own port.
std::vector<std::string> feed_endpoints(const manifest::UpdaterSettings& settings,
                                        const std::optional<std::string>& test_feed) {
  // The test feed counts only when the manifest itself allows insecure transport and the address
  // is loopback; otherwise it is ignored without an error and the manifest's endpoints stand.
  if (test_feed && settings.dangerous_insecure_transport_protocol &&
      is_loopback_test_feed(*test_feed))
    return {*test_feed};
  return settings.endpoints;
}

// A test build's stall limit, so a test of a stalled server need not wait a minute.
std::optional<long> test_stall_seconds(const std::optional<std::string>& setting) {
  if (!setting) return {};
  const char* text = setting->c_str();
  char* end = nullptr;
  long seconds = std::strtol(text, &end, 10);
  // The whole text must be a number from 1 to 3600: "90" gives 90, while "", "90s", "0" and "4000"
  // give nothing, which leaves the default limits in place.
  if (end == text || *end != '\0' || seconds < 1 || seconds > 3600) return {};
  return seconds;
}

}  // namespace

bool is_loopback_test_feed(std::string_view address) {
  auto url = parse_absolute_url(address);
  if (!url || url->scheme != "http") return false;
  constexpr std::string_view kLoopback = "http://127.0.0.1";
  // The size test rejects the bare host and also keeps the index below within the text.
  if (!url->text.starts_with(kLoopback) || url->text.size() == kLoopback.size()) return false;
  char next = url->text[kLoopback.size()];
  // The prefix alone would also match a longer host that begins with the same characters, so the
  // next one must start a port or a path.
  return next == ':' || next == '/';
}

common::Result<ContextPtr> make_context(const std::optional<manifest::UpdaterSettings>& settings,
                                        std::string_view version_text, WindowHooks hooks,
                                        const TestSettings& test) {
  UpdaterSettings read_settings;
  if (settings) {
    manifest::UpdaterSettings feed = *settings;
    // Swapped in before the settings are read, so a test feed passes through the same reading as
    // the manifest's endpoints.
    feed.endpoints = feed_endpoints(*settings, test.feed);
    auto read = read_updater_settings(updater_section(feed));
    if (!read) return common::fail(read.take_error());
    read_settings = std::move(*read);
  }
  auto version = parse_version(version_text);
  if (!version) return common::fail("the program's version: " + version.error());

  auto ctx = std::make_shared<Context>();
  ctx->settings = std::move(read_settings);
  // Without settings the context is still built, with default updater settings, and this flag
  // keeps the checking thread from starting.
  ctx->feed_configured = settings.has_value();
  ctx->product_name = "Quillo";
  ctx->current_version = *version;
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
  // Looks up the executable's path at every call, not once at start, so the answer follows a file
  // replaced while the program runs.
  ctx->can_install = [] { return can_install_updates_at(running_executable()); };
  ctx->http = make_curl_transport();
  // 1 MiB for the feed's answer and 512 MiB for a package.
  ctx->feed_limits.max_body_bytes = std::size_t{1} << 20;
  ctx->package_limits.max_body_bytes = std::size_t{512} << 20;
  if (auto stall = test_stall_seconds(test.stall_seconds)) {
    ctx->feed_limits.stall_seconds = *stall;
    ctx->package_limits.stall_seconds = *stall;
  }
  ctx->check_program = [](const fs::path& program) {
    return check_program_runs(program, kProgramCheckLimit);
  };
  ctx->restore_program = restore_running_program;
  ctx->launcher = make_system_launcher();
  std::error_code ec;
  ctx->temp_dir = fs::temp_directory_path(ec);
  // On failure the non-throwing call returns an empty path, which would make later temporary paths
  // relative.
  if (ec) ctx->temp_dir = "/tmp";
  ctx->environment = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    // Keeps an unset variable (nothing) apart from one set to an empty string.
    return value ? std::optional<std::string>(value) : std::nullopt;
  };
  ctx->before_exit = [hook = std::move(hooks.before_exit)](shell::ShellHandle&) {
    // Calling an empty std::function throws, so a hook the caller left out is skipped.
    if (hook) hook();
  };
  ctx->show_main_window = [hook = std::move(hooks.show_main_window)] {
    if (hook) hook();
  };
  ctx->print_error = [](const std::string& line) {
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
  };
  ctx->spawn_task = [](std::function<void()> task) { shell::spawn_blocking_task(std::move(task)); };
  return ContextPtr(std::move(ctx));
}

shell::Answer update_state(const ContextPtr& updater, const shell::ShellHandlePtr& app) {
  return shell::Answer::value(update_state_json(read_update_state(updater, app)));
}

shell::Answer update_install(const ContextPtr& updater, const shell::ShellHandlePtr& app) {
  InstallAnswer answer = install_pending_update(*updater, app);
  switch (answer.kind) {
    case InstallAnswer::Kind::nothing_pending:
      // The page can tell the outcomes apart: false when nothing was pending, an error text on
      // failure, null after a hand-over.
      return shell::Answer::value(false);
    case InstallAnswer::Kind::failed:
      return shell::Answer::fail(std::move(answer.error));
    case InstallAnswer::Kind::handed_over:
      break;
  }
  return shell::Answer::value(nullptr);  // only a launcher that does not end the process gets here
}

common::Outcome start_update_thread(const ContextPtr& updater, const shell::ShellHandlePtr& app) {
  ContextPtr ctx = updater;
  // Having no feed, or a program that cannot be replaced, counts as success: no thread starts, and
  // the question is not asked again here.
  if (!ctx->feed_configured || !ctx->can_install()) return {};
  try {
    // Both pointers are captured by value because the detached thread outlives this call.
    std::thread([ctx, app] {
      update_check_loop(*ctx, app, [](std::chrono::seconds pause) {
        std::this_thread::sleep_for(pause);
        return true;
      });
    }).detach();
  } catch (const std::system_error& e) {
    // std::thread throws when the system cannot start a thread; the caller gets an error text
    // instead of the exception.
    return common::fail(std::string("failed to spawn thread: ") + e.what() + " (os error " +
                        std::to_string(e.code().value()) + ")");
  }
  return {};
}

}  // namespace update
