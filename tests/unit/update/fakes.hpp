// Recording doubles for the update tests: the shell handle, the HTTP transport and the launcher.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "shell/api.hpp"
#include "support/recording_shell.hpp"
#include "update/http.hpp"
#include "update/install.hpp"
#include "update/job.hpp"

namespace update_test {

using RecordingShell = testsupport::RecordingShell;

// Notes each request before answering it, so a request is in `requests` even when the answer
// function throws. There is no lock: read the list once the calls have ended.
class FakeTransport final : public update::HttpTransport {
 public:
  using Answer = std::function<update::HttpResponse(const update::HttpRequest&)>;
  explicit FakeTransport(Answer answer) : answer_(std::move(answer)) {}
  update::HttpResponse get(const update::HttpRequest& request) override {
    requests.push_back(request);
    return answer_(request);
  }
  std::vector<update::HttpRequest> requests;

 private:
  Answer answer_;
};

// An answer that arrived whole, whatever its status: a 404 built here is still `complete`.
// `failure` keeps its default.
inline update::HttpResponse complete(long status, std::string_view body, std::string url = {}) {
  update::HttpResponse r;
  r.outcome = update::HttpResponse::Outcome::complete;
  r.status = status;
  r.body.assign(body.begin(), body.end());
  r.url = std::move(url);
  return r;
}

// The opposite case: nothing came back, so status and body stay at their defaults and only the
// failure kind and address are set.
inline update::HttpResponse refused(std::string url) {
  update::HttpResponse r;
  r.outcome = update::HttpResponse::Outcome::no_response;
  r.failure = update::HttpFailure::send;
  r.url = std::move(url);
  return r;
}

// Starts and ends nothing. All calls go into one list, so a test can also compare the order
// between different kinds of call.
class RecordingLauncher final : public update::InstallLauncher {
 public:
  long shell_execute(const std::string& program, const std::string& parameters) override {
    calls.push_back("shell_execute " + program + " | " + parameters);
    // Runs after the call is noted and before the result is returned, which lets a test place the
    // start among its own recorded steps.
    if (on_shell_execute) on_shell_execute();
    return shell_execute_result;
  }
  std::string os_message(int code) override { return "system message " + std::to_string(code); }
  int replace_process(const std::filesystem::path& program,
                      const std::vector<std::string>& argv) override {
    // Each argument gets its own brackets, so `a b` as one argument differs from `a` and `b`: `[a
    // b]` against `[a] [b]`.
    std::string call = "replace_process " + program.string();
    for (const std::string& a : argv) call += " [" + a + "]";
    calls.push_back(call);
    return replace_result;
  }
  // Unlike a real exit this returns, so the caller's code after it still runs in tests.
  void exit_now(int code) override { calls.push_back("exit_now " + std::to_string(code)); }

  // ShellExecute reports success with values above 32, so 42 counts as started.
  long shell_execute_result = 42;
  int replace_result = 0;
  std::function<void()> on_shell_execute;
  std::vector<std::string> calls;
};

// A file that cannot be opened reads as empty, so a comparison with expected bytes also covers
// existence.
inline std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string read_text(const std::filesystem::path& path) {
  auto bytes = read_file(path);
  return {bytes.begin(), bytes.end()};
}

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::filesystem::path fixtures() {
  return std::filesystem::path(QUILLO_SOURCE_DIR) / "tests/unit/update/fixtures";
}
inline std::filesystem::path keys() {
  return std::filesystem::path(QUILLO_SOURCE_DIR) / "tests/keys";
}

// A folder of its own under the build tree, removed at the end of the test.
class ScratchDir {
 public:
  ScratchDir() {
    // `mkdtemp` replaces the six X in place and needs a writable buffer. The folder lies in the
    // system's temporary directory.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quillo-update-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~ScratchDir() {
    std::error_code ec;
    // A folder without owner write permission could not be emptied, so the rights come back first.
    // The `error_code` overloads keep the destructor from throwing.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A pending slot and busy flag as at process start.
inline void reset_job_state() {
  // Both values are shared by the whole process and would otherwise carry over into the next test.
  update::pending_update_slot().set(std::nullopt);
  update::update_check_busy().store(false);
}

}  // namespace update_test
