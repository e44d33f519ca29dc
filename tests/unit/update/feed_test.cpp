// The whole road against the loopback update server: real HTTP through libcurl, packages signed by
// the server with the test key, the real async runtime, a recording shell and launcher.
#include <gtest/gtest.h>
#include <zip.h>

#include "fakes.hpp"
#include "feed_server.hpp"
#include "shell/runtime.hpp"
#include "signing.hpp"
#include "update/commands.hpp"
#include "update/update.hpp"

namespace {

using namespace update_test;
namespace fs = std::filesystem;

const std::string kFeedPath = "/quillo-desktop/linux/latest.json";
const std::string kUserAgent = "quillo-updater/2.14.1";

struct Road : ::testing::Test {
  ScratchDir dir;
  fs::path exe;
  std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
  std::shared_ptr<RecordingShell> shell = std::make_shared<RecordingShell>();
  // A check can print from a background thread, so the writer locks. The tests read `output` after
  // the check has ended or its event has arrived.
  std::mutex output_mutex;
  std::vector<std::string> output;

  // Keeps libcurl from sending the loopback requests through a proxy set in the environment.
  static void SetUpTestSuite() { ::setenv("no_proxy", "127.0.0.1,localhost", 1); }

  void SetUp() override {
    reset_job_state();
    exe = dir.path() / "quillo";
    // The literal is split after `\x7F` because a hex escape takes every hex digit that follows,
    // and the E of `ELF` is one.
    write_file(exe,
               "\x7F"
               "ELF the running 82.0.0 build");
  }
  void TearDown() override { reset_job_state(); }

  // The context of a process whose feed is `server` and whose program is `exe`.
  std::shared_ptr<update::Context> context_for(const FeedServer& server) {
    // The feed address contains the server's port, so the server must be running before the
    // context is made. 82.0.0 is the running version that the feed's version is compared with.
    manifest::UpdaterSettings settings{{server.url(kFeedPath)}, test_pubkey_base64(), true};
    auto made = update::make_context(settings, "82.0.0", {});
    EXPECT_TRUE(made.ok());
    // Works on a copy, so the replacements below go into a context that belongs to this test
    // alone.
    auto ctx = std::make_shared<update::Context>(**made);
    ctx->package_kind = [] { return std::string("unknown"); };
    // This and the other lambdas capture the fixture, so the context must not be used after the
    // test object is gone. The first argument is the program path, as in a real argv.
    ctx->program_args = [this] { return std::vector<std::string>{exe.string(), "--hidden"}; };
    ctx->executable_path = [this]() -> update::Result<fs::path> { return exe; };
    ctx->can_install = [this] { return update::can_install_updates_at(exe); };
    ctx->launcher = launcher;
    // The served packages stand in for programs; whether one runs is the install step's test.
    ctx->check_program = nullptr;
    ctx->restore_program = nullptr;
    ctx->temp_dir = dir.path();
    // One second is enough to prove a stall. The stalling rows run the check twice, so a longer
    // limit would be paid for twice in each of them.
    ctx->feed_limits.stall_seconds = 1;
    ctx->package_limits.stall_seconds = 1;
    ctx->print_error = [this](const std::string& line) {
      std::lock_guard lock(output_mutex);
      output.push_back(line);
    };
    return ctx;
  }

  // The name is fixed, so each call overwrites the package of the row before. The server gets the
  // path, not the bytes.
  fs::path package_file(std::string_view bytes) {
    fs::path p = dir.path() / "served-package";
    write_file(p, bytes);
    return p;
  }
};

// Builds a one-entry archive and returns its bytes; the scratch folder and the file in it are gone
// on return.
std::vector<std::uint8_t> zip_holding(const std::string& name, const std::string& content) {
  ScratchDir d;
  fs::path file = d.path() / "p.zip";
  int error = 0;
  zip_t* z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  // The last argument of `zip_source_buffer` is 0, so libzip neither copies nor frees the bytes:
  // `content` has to live until `zip_close`, which does the writing.
  zip_file_add(z, name.c_str(), zip_source_buffer(z, content.data(), content.size(), 0), 0);
  zip_close(z);
  return read_file(file);
}

// Each row goes the whole way: a state query starts the check, the event announces the version, a
// second query reports it as ready, and the install swaps the program and asks for a restart. The
// rows vary only how the package is packed, signed or measured, so the expected outcome is the
// same for all.
TEST_F(Road, UpdateFoundAnnouncedStoredAndInstalled) {
  const std::string build =
      "\x7F"
      "ELF the served 82.1.0 build";
  auto zipped = zip_holding("quillo", build);
  struct Row {
    const char* name;
    std::string package;
    std::vector<std::string> options;
  };
  const std::vector<Row> rows = {
      {"prehashed program", build, {"--signature", "prehashed"}},
      {"legacy program", build, {"--signature", "legacy"}},
      {"prehashed ZIP, single-platform feed",
       std::string(zipped.begin(), zipped.end()),
       {"--feed", "single"}},
      // The body is read to its end whatever its length says, and the signature judges it.
      {"no Content-Length", build, {"--package-length", "missing"}},
      {"a Content-Length that is no number", build, {"--package-length", "text"}},
      {"a negative Content-Length", build, {"--package-length", "negative"}},
      {"a Content-Length too short", build, {"--package-length", "short"}},
      {"a Content-Length too long", build, {"--package-length", "long"}},
  };
  for (const Row& row : rows) {
    // gtest runs `SetUp` once per test, so each row has to repeat it: the row before has emptied
    // the pending slot but also replaced the program at `exe`.
    SetUp();
    launcher->calls.clear();
    // A new shell has no events yet, so waiting for one event cannot be satisfied by the row
    // before.
    shell = std::make_shared<RecordingShell>();
    std::vector<std::string> options = row.options;
    options.insert(options.end(), {"--package", package_file(row.package).string()});
    FeedServer server(options);
    update::ContextPtr ctx = context_for(server);

    // The state query starts the check in the background and answers at once.
    EXPECT_EQ(update::update_state(ctx, shell).json.dump(), R"({"canInstall":true,"ready":null})")
        << row.name;
    ASSERT_TRUE(shell->wait_for_events(1)) << row.name;
    auto events = shell->events();
    EXPECT_EQ(events[0].name, "update-ready");
    EXPECT_EQ(events[0].payload, shell::Json("82.1.0"));
    // Asked right after the event, so the update has to be stored before it is announced.
    // Otherwise this could still answer `"ready":null`.
    EXPECT_EQ(update::update_state(ctx, shell).json.dump(),
              R"({"canInstall":true,"ready":"82.1.0"})");
    // gtest evaluates the streamed part only on failure, so `at(0)` is not reached with an empty
    // list.
    EXPECT_TRUE(output.empty()) << output.at(0);

    // What the feed server saw: the feed, then the package, with the Accept values of each.
    nlohmann::json expected = nlohmann::json::array(
        {{{"path", kFeedPath}, {"accept", "application/json"}, {"userAgent", kUserAgent}},
         {{"path", "/pkg"}, {"accept", "application/octet-stream"}, {"userAgent", kUserAgent}}});
    // The comparison is exact: a repeated download, another order or a different Accept value
    // fails here, and so does a further check started by the second state query if its request has
    // arrived.
    EXPECT_EQ(server.requests(), expected) << row.name;

    shell::Answer answer = update::update_install(ctx, shell);
    EXPECT_TRUE(answer.ok()) << answer.error;
    EXPECT_EQ(read_text(exe), build) << row.name;
    // The whole argv is handed on, program path included, so `exe` shows up twice: once as the
    // program to run and once as argument zero. A lone entry also shows that `exit_now` was not
    // used on this road.
    EXPECT_EQ(launcher->calls, std::vector<std::string>{"replace_process " + exe.string() + " [" +
                                                        exe.string() + "] [--hidden]"});
    { EXPECT_FALSE(update::pending_update_slot().get().has_value()); }
  }
}

// Calls the check directly instead of through the state query, so it has finished when the lines
// and events are compared. Rows that find no update or fail run twice against the same server,
// which shows that the first run left nothing behind that stops the second.
TEST_F(Road, EveryFailureGivesItsLineAndTheNextCheckStillRuns) {
  const std::string ok_package =
      "\x7F"
      "ELF the served 82.1.0 build";
  struct Row {
    const char* name;
    std::vector<std::string> options;
    std::string line;  // with "%s" for the server's base address; empty: nothing printed
    // The requests of one run in order; they show how far the check got before it ended.
    std::vector<std::string> paths;
    // True when the check ends with an update announced. Such a row runs once and expects one
    // event; the others run twice and expect none.
    bool pending = false;
  };
  // Signature and signed-version failures list `/pkg` because they are found only after the
  // download. Rows with the feed path alone end earlier, on the feed's answer, its version or its
  // platform entries. An empty line means silence: having no update is not an error.
  const std::vector<Row> rows = {
      {"no update", {"--feed", "204"}, "", {kFeedPath}},
      {"not newer", {"--version", "v82.0.0"}, "", {kFeedPath}},
      {"trusted comment without version",
       {"--signature", "no-version"},
       "",
       {kFeedPath, "/pkg"},
       true},
      {"package behind a redirect",
       {"--package-redirect", "yes"},
       "",
       {kFeedPath, "/go/pkg", "/pkg"},
       true},
      {"feed redirected to another scheme",
       {"--feed", "redirect-ftp"},
       "update failed: error following redirect for url (ftp://127.0.0.1/latest.json)\n",
       {kFeedPath}},
      {"corrupt signature",
       {"--signature", "corrupt"},
       "update failed: The signature verification failed\n",
       {kFeedPath, "/pkg"}},
      {"comment edited after signing",
       {"--signature", "comment-edited"},
       "update failed: The signature verification failed\n",
       {kFeedPath, "/pkg"}},
      {"another key",
       {"--signature", "other-key"},
       "update failed: The signature was created with a different key than the one provided\n",
       {kFeedPath, "/pkg"}},
      {"signed for another version",
       {"--signed-version", "82.0.5"},
       "update failed: The update was signed for version 82.0.5 but the update endpoint announced "
       "version 82.1.0. The endpoint response may have been tampered with to force installing a "
       "different release.\n",
       {kFeedPath, "/pkg"}},
      {"package missing",
       {"--package-status", "404"},
       "update failed: `Download request failed with status: 404 Not Found`\n",
       {kFeedPath, "/pkg"}},
      {"feed 404",
       {"--feed", "404"},
       "update failed: Could not fetch a valid release JSON from the remote\n",
       {kFeedPath}},
      {"feed 500",
       {"--feed", "500"},
       "update failed: Could not fetch a valid release JSON from the remote\n",
       {kFeedPath}},
      {"feed not JSON",
       {"--feed", "not-json"},
       "update failed: error decoding response body for url (%s" + kFeedPath + ")\n",
       {kFeedPath}},
      {"feed too large",
       {"--feed", "oversized"},
       "update failed: request or response body error for url (%s" + kFeedPath + ")\n",
       {kFeedPath}},
      {"feed stalls",
       {"--feed", "stall"},
       "update failed: operation timed out for url (%s" + kFeedPath + ")\n",
       {kFeedPath}},
      {"package stalls",
       {"--package-stall", "yes"},
       "update failed: operation timed out for url (%s/pkg)\n",
       {kFeedPath, "/pkg"}},
      {"no entry for this build",
       {"--platform-key", "windows-x86_64"},
       "update failed: None of the fallback platforms `[\"linux-x86_64\"]` were found in the "
       "response `platforms` object\n",
       {kFeedPath}},
  };
  for (const Row& row : rows) {
    SetUp();
    output.clear();
    shell = std::make_shared<RecordingShell>();
    std::vector<std::string> options = row.options;
    options.insert(options.end(), {"--package", package_file(ok_package).string()});
    FeedServer server(options);
    auto ctx = context_for(server);
    std::string line = row.line;
    if (auto at = line.find("%s"); at != std::string::npos) line.replace(at, 2, server.url(""));

    for (int run = 0; run < (row.pending ? 1 : 2); ++run) update::check_for_update(*ctx, shell);
    std::vector<std::string> expected_output;
    std::vector<std::string> expected_paths;
    // Repeats the row's expectation once per run: "package missing" expects its line twice and the
    // paths feed, `/pkg`, feed, `/pkg`.
    for (int run = 0; run < (row.pending ? 1 : 2); ++run) {
      if (!line.empty()) expected_output.push_back(line);
      expected_paths.insert(expected_paths.end(), row.paths.begin(), row.paths.end());
    }
    EXPECT_EQ(output, expected_output) << row.name;
    std::vector<std::string> paths;
    for (const auto& r : server.requests()) paths.push_back(r["path"]);
    EXPECT_EQ(paths, expected_paths) << row.name;
    EXPECT_EQ(shell->events().size(), row.pending ? 1u : 0u) << row.name;
    // The flag has to be clear after success as well as after each kind of failure.
    EXPECT_FALSE(update::update_check_busy().load()) << row.name;
  }
}

TEST_F(Road, RedirectLoopEndsAtTheLimit) {
  FeedServer server({"--feed", "redirect-loop"});
  auto ctx = context_for(server);
  update::check_for_update(*ctx, shell);
  // Stops the test here when nothing was printed, since the next check reads `output[0]`.
  ASSERT_EQ(output.size(), 1u);
  // The address and the request count below pin the limit from two sides: allowing one more
  // redirect would change both.
  EXPECT_EQ(output[0],
            "update failed: error following redirect for url (" + server.url("/loop/10") + ")\n");
  EXPECT_EQ(server.requests().size(), 11u);  // the feed and ten redirects, no more
}

// Here no state query is made: the thread itself has to start the first check. The wait for the
// event is what makes it possible to look at the results from the test's thread.
TEST_F(Road, UpdateThreadChecksAtOnce) {
  FeedServer server({"--package", package_file("\x7F"
                                               "ELF the served 82.1.0 build")
                                      .string()});
  // The folder of `exe` is writable, so the thread starts.
  ASSERT_TRUE(update::start_update_thread(context_for(server), shell));
  ASSERT_TRUE(shell->wait_for_events(1));
  EXPECT_EQ(shell->events()[0].payload, shell::Json("82.1.0"));
  // One request for the feed and one for the package, so the thread has not begun a second round
  // by now.
  EXPECT_EQ(server.requests().size(), 2u);
}

}  // namespace
