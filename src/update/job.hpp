// The road of one update: the check job and its pending-update slot, the fetch step, the state
// query, install on request, the installability test and the hourly thread.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/guarded.hpp"
#include "shell/api.hpp"
#include "update/error.hpp"
#include "update/http.hpp"
#include "update/install.hpp"
#include "update/release.hpp"
#include "update/settings.hpp"

namespace update {

// Everything the road needs from outside, so tests can run it against fakes and a loopback feed.
struct Context {
  UpdaterSettings settings;
  bool feed_configured = true;  // false: the build names no feed, and no check ever runs
  std::string product_name;
  Version current_version;
  std::string target;  // "linux" / "windows"
  std::string arch;    // "x86_64"
  std::function<std::string()> package_kind;
  std::function<std::vector<std::string>()> program_args;  // the program's path first
  std::function<Result<std::filesystem::path>()> executable_path;
  std::function<bool()> can_install;  // the installability test
  std::shared_ptr<HttpTransport> http;
  HttpLimits feed_limits;
  HttpLimits package_limits;
  std::shared_ptr<InstallLauncher> launcher;
  InstallFlavor install_flavor = InstallFlavor::linux_program;
  std::filesystem::path temp_dir;
  std::function<std::optional<std::string>(const char*)> environment;
  ZipLimits zip_limits;
  // That a new program runs here before it replaces ours, and putting ours back when the new one
  // could not be started after all.
  FileCheck check_program;
  std::function<Outcome(const std::filesystem::path&)> restore_program;
  // The shell's clean-up before exit (empties resource tables, hides every window).
  std::function<void(shell::ShellHandle&)> before_exit;
  // Shows the main window again when a step fails after the clean-up hid it.
  std::function<void()> show_main_window;
  std::function<void(const std::string&)> print_error;    // standard error
  std::function<void(std::function<void()>)> spawn_task;  // background work
};
using ContextPtr = std::shared_ptr<const Context>;

struct PendingUpdate {
  AvailableUpdate release;
  std::vector<std::uint8_t> package;
};

// PENDING_UPDATE: at most one downloaded, verified update, for the life of the process.
using PendingSlot = common::Guarded<std::optional<PendingUpdate>>;
PendingSlot& pending_update_slot();

// UPDATE_CHECK_BUSY: admits one run at a time into the fetch step.
std::atomic<bool>& update_check_busy();

// ---- Steps --------------------------------------------------------------------------------------

Result<UpdateClient> updater_for_app(const Context& ctx, const shell::ShellHandlePtr& app);

Result<std::vector<std::uint8_t>> updater_download(const AvailableUpdate& release,
                                                   HttpTransport& http);

using FetchOutcome = std::variant<NoUpdate, PendingUpdate, UpdateError>;
FetchOutcome fetch_update(const Context& ctx, const shell::ShellHandlePtr& app);

// One run of the check job.
void check_for_update(const Context& ctx, const shell::ShellHandlePtr& app);

struct UpdateState {
  bool can_install = false;
  std::optional<std::string> ready;
};
// {"canInstall":...,"ready":...} in that order.
shell::OrderedJson update_state_json(const UpdateState& state);

UpdateState read_update_state(const ContextPtr& ctx, shell::ShellHandlePtr app);

struct InstallAnswer {
  enum class Kind { nothing_pending, failed, handed_over };
  Kind kind = Kind::nothing_pending;
  std::string error;
};
InstallAnswer install_pending_update(const Context& ctx, shell::ShellHandlePtr app);

// ---- Installability and the thread
// ----------------------------------------------------------------

// Whether `folder` lies under "/Volumes/", component by component (a drive or share never does).
bool under_volumes(std::string_view folder);
// The folder of `executable` exists, is not under /Volumes/ and is not read-only.
bool can_install_updates_at(const Result<std::filesystem::path>& executable);

inline constexpr std::chrono::seconds kUpdateCheckPause{3600};

// Runs the job at once, then again after each pause; `pause` answers false to end the loop
// (tests), the real one never does.
void update_check_loop(const Context& ctx, const shell::ShellHandlePtr& app,
                       const std::function<bool(std::chrono::seconds)>& pause);

}  // namespace update
