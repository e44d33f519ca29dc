/*
 * Carries an update from the feed check to the restarted program. A check run builds a client,
 * asks the feed, downloads and verifies the package, then parks it with its release in a
 * process-wide slot and emits "update-ready". An install request empties that slot, verifies the
 * package again, installs it and replaces the process. Runs started by the loop and by a state
 * query share the slot and a busy flag: a full slot or a run already in progress makes a new run
 * return at once.
 */
#include "update/job.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include "update/minisign.hpp"

namespace update {

// Allocated on first use and never freed, so no static destructor can take the slot away from a
// background run while the process exits.
PendingSlot& pending_update_slot() {
  static PendingSlot& slot = *new PendingSlot;
  return slot;
}

std::atomic<bool>& update_check_busy() {
  static std::atomic<bool>& busy = *new std::atomic<bool>(false);
  return busy;
}

// Gives a complete client or an error: it fails without endpoints, without a readable executable
// path, or when that path cannot name a file.
Result<UpdateClient> updater_for_app(const Context& ctx, const shell::ShellHandlePtr& app) {
  UpdateClient client;
  client.settings = ctx.settings;
  client.product_name = ctx.product_name;
  client.current_version = ctx.current_version;
  client.program_args = ctx.program_args ? ctx.program_args() : std::vector<std::string>{};
  if (ctx.before_exit) {
    // Bound to a handle of its own: the release that carries the hook outlives this run.
    client.before_exit = [hook = ctx.before_exit, handle = app] { hook(*handle); };
  }
  if (ctx.settings.endpoints.empty()) return UpdateError::no_endpoints();
  client.endpoints = ctx.settings.endpoints;
  client.arch = ctx.arch;
  client.target = ctx.target;
  client.package_kind = ctx.package_kind ? ctx.package_kind() : "unknown";
  auto exe = ctx.executable_path();
  if (!exe.ok()) return exe.error();
  client.executable_path = exe.value();
  // A bare root such as "/" has nothing after the root, so there is no program file to replace.
  if (!exe.value().has_relative_path()) return UpdateError::extract_path();
  client.executable_folder = exe.value().parent_path();
  client.feed_limits = ctx.feed_limits;
  client.package_limits = ctx.package_limits;
  return client;
}

Result<std::vector<std::uint8_t>> updater_download(const AvailableUpdate& release,
                                                   HttpTransport& http) {
  HttpRequest request;
  request.url = release.download_url;
  request.accept = "application/octet-stream";
  request.accept_invalid_certs = release.settings.dangerous_accept_invalid_certs;
  request.accept_invalid_hostnames = release.settings.dangerous_accept_invalid_hostnames;
  request.limits = release.package_limits;
  // What the package is, the signature says; its length header has no say.
  request.ignore_content_length = true;
  HttpResponse response = http.get(request);
  if (response.outcome == HttpResponse::Outcome::no_response) {
    if (response.failure == HttpFailure::builder)
      return UpdateError::http_error(HttpFailure::builder);
    return UpdateError::http_error(response.failure, response.url);
  }
  // The status is judged before the body, so a 404 whose body also broke off is reported as 404
  // and not as a decode error.
  if (response.status < 200 || response.status > 299)
    return UpdateError::network(static_cast<int>(response.status));
  if (response.outcome == HttpResponse::Outcome::body_failed) {
    if (response.failure == HttpFailure::timeout)
      return UpdateError::http_error(HttpFailure::timeout, response.url);
    return UpdateError::http_error(HttpFailure::decode);
  }
  // Bytes leave this function only after their signature matched, so whatever fetch_update puts
  // into a PendingUpdate has been verified.
  if (auto verified = updater_verify_signature(release, response.body); !verified)
    return verified.take_error();
  return std::move(response.body);
}

FetchOutcome fetch_update(const Context& ctx, const shell::ShellHandlePtr& app) {
  CheckOutcome checked = NoUpdate{};
  {
    auto client = updater_for_app(ctx, app);
    if (!client.ok()) return client.take_error();
    checked = updater_check(client.value(), *ctx.http);
  }  // the client is gone before the package downloads
  if (auto* e = std::get_if<UpdateError>(&checked)) return std::move(*e);
  if (std::holds_alternative<NoUpdate>(checked)) return NoUpdate{};
  auto& release = std::get<AvailableUpdate>(checked);
  auto package = updater_download(release, *ctx.http);
  if (!package.ok()) return package.take_error();
  // `release` refers into `checked`, so it is moved only now that the download has finished
  // reading it.
  return PendingUpdate{std::move(release), std::move(package.value())};
}

void check_for_update(const Context& ctx, const shell::ShellHandlePtr& app) {
  PendingSlot& slot = pending_update_slot();
  if (slot.with([](const auto& pending) { return pending.has_value(); })) return;
  // exchange returns the previous value: of two runs arriving together, one reads false and goes
  // on, the other reads true and leaves without waiting.
  if (update_check_busy().exchange(true)) return;
  FetchOutcome outcome = fetch_update(ctx, app);
  update_check_busy().store(false);

  if (auto* e = std::get_if<UpdateError>(&outcome)) {
    if (ctx.print_error) ctx.print_error("update failed: " + updater_error_text(*e) + "\n");
    return;
  }
  if (std::holds_alternative<NoUpdate>(outcome)) return;
  auto& found = std::get<PendingUpdate>(outcome);
  // Copied out first, because the exchange below moves the whole record into the slot.
  std::string version = found.release.version;
  (void)slot.exchange(std::move(found));  // the replaced value dies outside the lock
  // Sent after the slot is filled, so a listener that asks to install at once finds the package
  // there.
  app->emit_event("update-ready", shell::Json(std::move(version)));  // a failure changes nothing
}

shell::OrderedJson update_state_json(const UpdateState& state) {
  shell::OrderedJson out = shell::OrderedJson::object();
  out["canInstall"] = state.can_install;
  out["ready"] = state.ready ? shell::OrderedJson(*state.ready) : shell::OrderedJson(nullptr);
  return out;
}

// Answers without waiting for the check it may start: `ready` stays empty in this answer, and the
// news comes later as the event. The task captures the shared context and the handle, which keeps
// both alive until it has run.
UpdateState read_update_state(const ContextPtr& ctx, shell::ShellHandlePtr app) {
  UpdateState state;
  pending_update_slot().with([&](const auto& pending) {
    if (pending) state.ready = pending->release.version;
  });
  if (!state.ready && ctx->feed_configured && ctx->can_install()) {
    ctx->spawn_task([ctx, app = std::move(app)] { check_for_update(*ctx, app); });
  }
  state.can_install = ctx->can_install();
  return state;
}

InstallAnswer install_pending_update(const Context& ctx,
                                     shell::ShellHandlePtr /*released on return*/) {
  // Taking the update empties the slot, so a second request gets nothing_pending. A failure
  // further down drops the package too, and a later check has to download it again.
  std::optional<PendingUpdate> taken = pending_update_slot().exchange(std::nullopt);
  if (!taken) return {};
  auto failed = [](const UpdateError& e) {
    return InstallAnswer{InstallAnswer::Kind::failed, updater_error_text(e)};
  };
  if (auto verified = updater_verify_signature(taken->release, taken->package); !verified)
    return failed(verified.error());

  InstallSystem system;
  system.launcher = ctx.launcher.get();
  system.flavor = ctx.install_flavor;
  system.temp_dir = ctx.temp_dir;
  system.environment = ctx.environment;
  system.show_main_window = ctx.show_main_window;
  system.zip_limits = ctx.zip_limits;
  system.check_program = ctx.check_program;
  // A copy, because the path, arguments and hook are still needed after `taken` is reset.
  const AvailableUpdate release = taken->release;
  if (auto installed = updater_install(system, release, std::move(taken->package)); !installed)
    return failed(installed.error());
  taken.reset();

  // The step came back without error: the program file was replaced, so start it in our place.
  // Not through /proc/self/exe, which still names the old image.
  if (release.before_exit) release.before_exit();
  std::vector<std::string> argv = release.program_args;
  // The new program expects its own path as the first argument, so an empty list gets the
  // executable path.
  if (argv.empty()) argv.push_back(release.executable_path.string());
  int error = ctx.launcher->replace_process(release.executable_path, argv);
  if (error == 0) return {InstallAnswer::Kind::handed_over, {}};
  // The next launch must still find a program that starts: put ours back.
  if (ctx.restore_program) {
    if (auto restored = ctx.restore_program(release.executable_path); !restored && ctx.print_error)
      ctx.print_error("update failed: the program could not be put back: " +
                      updater_error_text(restored.error()) + "\n");
  }
  // before_exit has already hidden the windows, and this process goes on running, so the user
  // needs one back.
  if (ctx.show_main_window) ctx.show_main_window();
  return failed(UpdateError::io_os(error));
}

// Compares only the first path component, with exact case. For "/Volumes/App", start is 1 and end
// is 8, which yields "Volumes"; "/VolumesOld" yields a longer name and does not match, and "/"
// yields an empty one.
bool under_volumes(std::string_view folder) {
  auto separator = [](char c) { return c == '/' || c == '\\'; };
  if (folder.empty() || !separator(folder[0])) return false;    // relative, or a drive letter
  if (folder.size() > 1 && separator(folder[1])) return false;  // a network share
  std::size_t start = 1;
  while (start < folder.size() && separator(folder[start])) ++start;
  std::size_t end = start;
  while (end < folder.size() && !separator(folder[end])) ++end;
  return folder.substr(start, end - start) == "Volumes";
}

bool can_install_updates_at(const Result<std::filesystem::path>& executable) {
  if (!executable.ok()) return false;
  const std::filesystem::path& exe = executable.value();
  if (!exe.has_relative_path()) return false;
  const std::filesystem::path folder = exe.parent_path();
  // A bare file name such as "app" has a relative path but no parent folder.
  if (folder.empty()) return false;
  if (under_volumes(folder.string())) return false;
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0) return false;
  // No read-only attribute here: a folder without write bits, or one we may not write to
  // (a read-only mount, another owner), counts as read-only.
  if ((st.st_mode & 0222) == 0) return false;
  // The mode test above still matters for root, for whom this call can succeed on a folder with
  // mode 0555.
  return ::access(folder.c_str(), W_OK) == 0;
}

// Keeps using both references until `pause` answers false, so the context and handle must outlive
// the loop. The pause starts when a run ends: with 3600 seconds and a run of two minutes, starts
// lie 62 minutes apart.
void update_check_loop(const Context& ctx, const shell::ShellHandlePtr& app,
                       const std::function<bool(std::chrono::seconds)>& pause) {
  for (;;) {
    check_for_update(ctx, app);
    if (!pause(kUpdateCheckPause)) return;
  }
}

}  // namespace update
