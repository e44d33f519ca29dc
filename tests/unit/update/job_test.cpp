// The check job with its slot and busy flag, the state query, install on request, the
// installability test and the hourly loop, over scripted feed answers and recording doubles.
#include <gtest/gtest.h>

#include "signing.hpp"
#include "update/commands.hpp"
#include "update/job.hpp"
#include "update/update.hpp"

namespace {

using namespace update_test;
namespace fs = std::filesystem;

// The scripted transport tells requests apart by their accept header and not by this address, so
// the tests do not depend on the host existing. The tests that set no endpoints or no feed rely on
// other settings.
const std::string kFeed = "https://feed.example/quillo-desktop/linux/latest.json";
// The literal is split after the hex escape because such an escape takes every hex digit that
// follows it. Joined, the E of ELF would become part of the number and the first byte would no
// longer be 0x7F.
const std::string kProgram =
    "\x7F"
    "ELF the 82.1.0 build";

// Every test gets a context whose outside effects end in this object: feed and package answers
// come from the fields below, while output lines, hooks and spawned tasks are collected for
// comparison. The context's callbacks capture this fixture and read the fields when called, so a
// test can change a field after SetUp and still affect the next run.
struct Job : ::testing::Test {
  ScratchDir dir;
  fs::path exe;
  // Must stay declared before the signature, whose initializer signs these bytes; members are
  // initialized in declaration order.
  std::vector<std::uint8_t> package{kProgram.begin(), kProgram.end()};
  std::string signature = sign_with_test_key(package, "timestamp:1\tversion:82.1.0");
  std::string feed_version = "82.1.0";
  long feed_status = 200;
  long package_status = 200;
  std::shared_ptr<FakeTransport> http;
  std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
  std::shared_ptr<RecordingShell> shell = std::make_shared<RecordingShell>();
  std::vector<std::string> output;
  std::vector<std::string> hooks;
  // Tasks are stored here and not run, so a test can look at what was answered before a check
  // starts and then run the check by hand.
  std::vector<std::function<void()>> spawned;
  bool installable = true;
  int installability_tests = 0;
  std::shared_ptr<update::Context> ctx = std::make_shared<update::Context>();

  // Besides the framework's own call, the outcome table calls this once per row, so it must undo
  // whatever a row changes. The hooks, the spawned list, the launcher, the installable flag and
  // its counter keep their values; a test that depends on them clears them itself.
  void SetUp() override {
    // The pending slot and the busy flag are reached through free functions without a context, so
    // a new fixture alone would not empty them.
    reset_job_state();
    feed_version = "82.1.0";
    feed_status = package_status = 200;
    // Signs the genuine package again, since one table row puts in a signature over other bytes.
    signature = sign_with_test_key(package, "timestamp:1\tversion:82.1.0");
    output.clear();
    // A new double starts with no recorded events and with emission working again. The before_exit
    // hook compares against this member at call time, so it follows the replacement.
    shell = std::make_shared<RecordingShell>();
    exe = dir.path() / "quillo";
    // The text differs from kProgram, so reading the file back tells whether the running or the
    // downloaded program is in place.
    write_file(exe,
               "\x7F"
               "ELF the running 82.0.0 build");
    // One function plays both servers: a request that accepts JSON is the feed, any other is the
    // package download. The status fields are read per request, which lets a row fail one of the
    // two steps alone.
    http = std::make_shared<FakeTransport>([this](const update::HttpRequest& r) {
      if (r.accept == "application/json") {
        // Values are pasted in without JSON escaping. That works for the signature because the
        // base64 alphabet has no quote or backslash, and it limits feed_version to similarly plain
        // text.
        std::string body =
            R"({"version":")" + feed_version +
            R"(","platforms":{"linux-x86_64":{"url":"https://dl.example/pkg","signature":")" +
            signature + R"("}}})";
        return complete(feed_status, feed_status == 204 ? "" : body, r.url);
      }
      return complete(package_status, package_status == 200 ? kProgram : "", r.url);
    });
    ctx->settings.endpoints = {kFeed};
    ctx->settings.pubkey = test_pubkey_base64();
    ctx->product_name = "Quillo";
    // Lower than the default feed_version of 82.1.0, so an unchanged fixture finds an update.
    ctx->current_version = *(update::parse_version("82.0.0"));
    ctx->target = "linux";
    ctx->arch = "x86_64";
    // This kind adds no suffix to the platform key, which leaves linux-x86_64, the key the
    // scripted feed carries.
    ctx->package_kind = [] { return std::string("unknown"); };
    ctx->program_args = [this] { return std::vector<std::string>{exe.string(), "--flag"}; };
    ctx->executable_path = [this]() -> update::Result<fs::path> { return exe; };
    ctx->can_install = [this] {
      ++installability_tests;
      return installable;
    };
    ctx->http = http;
    ctx->launcher = launcher;
    ctx->install_flavor = update::InstallFlavor::linux_program;
    ctx->temp_dir = dir.path();
    // Records whether the hook was given the very shell object that the test passed in, compared
    // by address.
    ctx->before_exit = [this](shell::ShellHandle& handle) {
      hooks.push_back(&handle == shell.get() ? "before exit (our handle)"
                                             : "before exit (other handle)");
    };
    ctx->show_main_window = [this] { hooks.push_back("show main"); };
    ctx->print_error = [this](const std::string& line) { output.push_back(line); };
    ctx->spawn_task = [this](std::function<void()> task) { spawned.push_back(std::move(task)); };
  }
  // Leaves no pending update or set busy flag behind for the next test in the same process.
  void TearDown() override { reset_job_state(); }

  std::optional<std::string> pending_version() {
    // The version is copied out inside the callback, so no reference to the pending update
    // outlives the slot's with call. The lambda names its return type because nullopt and a string
    // would deduce two different ones.
    return update::pending_update_slot().with(
        [](const auto& pending) -> std::optional<std::string> {
          if (!pending) return std::nullopt;
          return pending->release.version;
        });
  }
  void run_check() { update::check_for_update(*ctx, shell); }
};

// Each row is one complete check, judged by how far it got. Two requests mean feed and package,
// one means it ended after the feed, and none means it stopped before asking.
TEST_F(Job, OneRunPerOutcome) {
  struct Row {
    const char* name;
    std::function<void(Job&)> arrange;
    std::size_t requests;
    std::vector<std::string> output;
    std::optional<std::string> pending;
    std::size_t events;
    bool busy_after = false;
  };
  // An outcome without an update, such as a 204 or v82.0.0 against the running 82.0.0, prints
  // nothing, while a failure prints exactly one line. When emission fails the package still stays
  // pending and no line is printed: the event is only a notice, and the state query can report the
  // version later.
  const std::vector<Row> rows = {
      {"update found", [](Job&) {}, 2, {}, "82.1.0", 1},
      {"emission fails", [](Job& j) { j.shell->emit_succeeds = false; }, 2, {}, "82.1.0", 1},
      {"feed says 204", [](Job& j) { j.feed_status = 204; }, 1, {}, std::nullopt, 0},
      {"not newer", [](Job& j) { j.feed_version = "v82.0.0"; }, 1, {}, std::nullopt, 0},
      {"feed fails",
       [](Job& j) { j.feed_status = 404; },
       1,
       {"update failed: Could not fetch a valid release JSON from the remote\n"},
       std::nullopt,
       0},
      {"package missing",
       [](Job& j) { j.package_status = 404; },
       2,
       {"update failed: `Download request failed with status: 404 Not Found`\n"},
       std::nullopt,
       0},
      {"signature does not verify",
       [](Job& j) { j.signature = sign_with_test_key(std::vector<std::uint8_t>{1}, "c"); },
       2,
       {"update failed: The signature verification failed\n"},
       std::nullopt,
       0},
      {"no endpoints",
       [](Job& j) { j.ctx->settings.endpoints.clear(); },
       0,
       {"update failed: Updater does not have any endpoints set.\n"},
       std::nullopt,
       0},
      {"another run is fetching",
       [](Job&) { update::update_check_busy().store(true); },
       0,
       {},
       std::nullopt,
       0,
       true},
  };
  for (const Row& row : rows) {
    SetUp();  // a fresh process state per row
    // Has to follow SetUp, which would otherwise overwrite the row's change.
    row.arrange(*this);
    run_check();
    EXPECT_EQ(http->requests.size(), row.requests) << row.name;
    EXPECT_EQ(output, row.output) << row.name;
    EXPECT_EQ(pending_version(), row.pending) << row.name;
    // Stops the test on a mismatch, because the first event is read next and may not exist.
    ASSERT_EQ(shell->events().size(), row.events) << row.name;
    if (row.events) {
      EXPECT_EQ(shell->events()[0].name, "update-ready");
      // The payload is a bare JSON string and not an object, hence the quotes in the dumped text.
      EXPECT_EQ(shell->events()[0].payload.dump(), "\"82.1.0\"");
    }
    // The flag must be released on the failing paths too, or one failed check would block the
    // later ones. A run that finds it set by another run leaves it set, since it is not its own to
    // clear.
    EXPECT_EQ(update::update_check_busy().load(), row.busy_after) << row.name;
  }
}

// The filled slot is what holds back later checks. Installing takes the update out of the slot, so
// the following check starts from the feed again.
TEST_F(Job, APendingUpdateStopsEveryRunUntilInstallTakesIt) {
  run_check();
  ASSERT_EQ(pending_version(), "82.1.0");
  run_check();
  EXPECT_EQ(http->requests.size(), 2u);  // no second feed request
  EXPECT_FALSE(update::update_check_busy().load());

  // Zero makes the launcher double report success. A real process replacement would not return in
  // that case, so handed_over is an answer that only a double lets the caller see.
  launcher->replace_result = 0;
  auto answer = update::install_pending_update(*ctx, shell);
  EXPECT_EQ(answer.kind, update::InstallAnswer::Kind::handed_over);
  run_check();
  // Two requests from the first check plus two from this one. The context still names 82.0.0 as
  // the running version, so the same release counts as newer again.
  EXPECT_EQ(http->requests.size(), 4u);  // fetched again
}

TEST_F(Job, StateQuery) {
  auto state_text = [&] {
    return update::update_state_json(update::read_update_state(ctx, shell)).dump();
  };
  // With an empty slot and no way to install, the query must not start a download that could not
  // be used.
  installable = false;
  EXPECT_EQ(state_text(), R"({"canInstall":false,"ready":null})");
  EXPECT_TRUE(spawned.empty());

  installable = true;
  installability_tests = 0;
  EXPECT_EQ(state_text(), R"({"canInstall":true,"ready":null})");
  // The folder is tested twice when the query goes on to start a check, but once when an update is
  // already pending, as the last part shows.
  EXPECT_EQ(installability_tests, 2);
  ASSERT_EQ(spawned.size(), 1u);
  EXPECT_TRUE(http->requests.empty());  // the answer does not wait for the run
  // Running the stored task performs the check, which fills the slot and sends its event to the
  // shell.
  spawned[0]();
  EXPECT_EQ(shell->events().size(), 1u);

  spawned.clear();
  installable = false;  // pending, yet the folder became read-only: both are told
  installability_tests = 0;
  EXPECT_EQ(state_text(), R"({"canInstall":false,"ready":"82.1.0"})");
  EXPECT_EQ(installability_tests, 1);
  EXPECT_TRUE(spawned.empty());
}

// A build that names no feed starts no check: not from the state query, not as a thread.
TEST_F(Job, WithoutAFeedNoCheckRuns) {
  // A missing feed is a valid setup: the context is still made, only with the flag off.
  auto made = update::make_context(std::nullopt, "82.0.0", {});
  ASSERT_TRUE(made.ok()) << made.error();
  EXPECT_FALSE((*made)->feed_configured);

  // SetUp left an endpoint in the settings, so this shows that the flag alone is enough to hold
  // checks back.
  ctx->feed_configured = false;
  EXPECT_EQ(update::update_state_json(update::read_update_state(ctx, shell)).dump(),
            R"({"canInstall":true,"ready":null})");
  EXPECT_TRUE(spawned.empty());
  installability_tests = 0;
  // Answers true although no thread is started; a build without a feed is not a failed start.
  EXPECT_TRUE(update::start_update_thread(ctx, shell));
  EXPECT_EQ(installability_tests, 0) << "no thread, so no installability test either";
}

// The stages share one program file, one slot and one launcher, so their order matters. Each
// relies on the one before having emptied the slot, and the last one starts with the new program
// already on disk.
TEST_F(Job, InstallOnRequest) {
  // Nothing pending.
  auto answer = update::install_pending_update(*ctx, shell);
  EXPECT_EQ(answer.kind, update::InstallAnswer::Kind::nothing_pending);
  EXPECT_TRUE(launcher->calls.empty());
  EXPECT_TRUE(hooks.empty());

  // A package changed while it waited: refused, dropped, nothing written.
  run_check();
  {
    // Flips one bit of the waiting copy: byte 5 is the t of "the", 0x74, and becomes 0x75. The
    // package passed its check when it was downloaded, so only a second check at install time can
    // notice this.
    update::pending_update_slot().with([](auto& pending) { pending->package[5] ^= 1; });
  }
  answer = update::install_pending_update(*ctx, shell);
  EXPECT_EQ(answer.kind, update::InstallAnswer::Kind::failed);
  EXPECT_EQ(answer.error, "The signature verification failed");
  // A refused package is not kept for another try. The slot is free, so the next check downloads a
  // new copy.
  EXPECT_EQ(pending_version(), std::nullopt);
  EXPECT_EQ(read_text(exe),
            "\x7F"
            "ELF the running 82.0.0 build");
  EXPECT_EQ(update::install_pending_update(*ctx, shell).kind,
            update::InstallAnswer::Kind::nothing_pending);

  // Verified: the program file is replaced, then the new program takes over with our arguments.
  run_check();
  answer = update::install_pending_update(*ctx, shell);
  EXPECT_EQ(answer.kind, update::InstallAnswer::Kind::handed_over);
  EXPECT_EQ(read_text(exe), kProgram);
  // The whole call list is compared, which also proves that the refused package launched nothing.
  // The recorded line holds both program arguments, the path and the flag.
  EXPECT_EQ(launcher->calls, std::vector<std::string>{"replace_process " + exe.string() + " [" +
                                                      exe.string() + "] [--flag]"});
  EXPECT_EQ(hooks, std::vector<std::string>{"before exit (our handle)"});

  // The new program cannot be started: the error is answered where it can be seen, and the
  // previous program is put back so that the next launch works.
  run_check();
  // Removes the entry of the successful stage, so the later comparison sees this attempt alone.
  hooks.clear();
  launcher->replace_result = ENOEXEC;
  // Stands in for the real restoring step and writes the old text back. It records its call first,
  // which makes its place among the other hooks visible.
  ctx->restore_program = [this](const fs::path& target) {
    hooks.push_back("restore " + target.string());
    const std::string_view old_program =
        "\x7F"
        "ELF the running 82.0.0 build";
    return update::replace_file_atomically(
        target,
        std::span(reinterpret_cast<const std::uint8_t*>(old_program.data()), old_program.size()));
  };
  answer = update::install_pending_update(*ctx, shell);
  EXPECT_EQ(answer.kind, update::InstallAnswer::Kind::failed);
  EXPECT_EQ(answer.error, "Exec format error (os error 8)");
  // The order is the point: the exit hook runs before the launch because a successful replacement
  // never returns, then the old file is put back, and only then is the window shown again.
  EXPECT_EQ(hooks, (std::vector<std::string>{"before exit (our handle)", "restore " + exe.string(),
                                             "show main"}));
  EXPECT_EQ(read_text(exe),
            "\x7F"
            "ELF the running 82.0.0 build");
}

TEST_F(Job, CommandsAnswerThroughTheContext) {
  // Keeps the state command from queueing a check, so the slot is still empty for the install
  // command below.
  installable = false;
  EXPECT_EQ(update::update_state(ctx, shell).json.dump(), R"({"canInstall":false,"ready":null})");
  shell::Answer answer = update::update_install(ctx, shell);
  EXPECT_TRUE(answer.ok());
  // Nothing pending is a successful answer with the value false; the error field is kept for an
  // install that was tried and failed.
  EXPECT_EQ(answer.json.dump(), "false");
  run_check();
  // The launch error has to travel from the launcher through the install step into the command's
  // error text, with its number, 13 on Linux.
  launcher->replace_result = EACCES;
  answer = update::update_install(ctx, shell);
  EXPECT_FALSE(answer.ok());
  EXPECT_EQ(answer.error, "Permission denied (os error 13)");
}

TEST(Installability, VolumesRule) {
  // The first component must be exactly Volumes, in that case, after a single leading separator. A
  // backslash counts as a separator too, while a doubled one, a drive prefix or a relative path
  // does not match.
  const std::vector<std::pair<std::string, bool>> rows = {
      {"/Volumes", true},        {"/Volumes/Disk", true},        {"//Volumes/Disk", false},
      {"/Volumesx/Disk", false}, {"/volumes/Disk", false},       {"C:/Volumes/Disk", false},
      {"\\Volumes\\Disk", true}, {"\\\\server\\Volumes", false}, {"/opt/Volumes", false},
      {"Volumes/Disk", false},
  };
  for (const auto& [folder, under] : rows)
    EXPECT_EQ(update::under_volumes(folder), under) << folder;
}

// The feed a test may put in place of the build's loopback feed: plain HTTP on 127.0.0.1 only.
TEST(TestFeed, OnlyLoopbackHttpAddressesAreTaken) {
  // A plain prefix comparison would not do: the loopback digits may be followed by another digit
  // or by more host labels, or stand before an at sign, where URL syntax reads them as a user
  // name. The scheme may be in either case, but the name localhost is refused.
  const std::vector<std::pair<std::string, bool>> rows = {
      {"http://127.0.0.1:40123/quillo-desktop/linux/latest.json", true},
      {"http://127.0.0.1/latest.json", true},
      {"HTTP://127.0.0.1:8080/x", true},
      {"https://127.0.0.1:40123/latest.json", false},
      {"http://127.0.0.1.example.com/latest.json", false},
      {"http://127.0.0.1@feed.example/latest.json", false},
      {"http://127.0.0.10/latest.json", false},
      {"http://localhost:40123/latest.json", false},
      {"http://feed.example/latest.json", false},
      {"file:///tmp/latest.json", false},
      {"127.0.0.1:40123/latest.json", false},
      {"", false},
  };
  for (const auto& [address, taken] : rows)
    EXPECT_EQ(update::is_loopback_test_feed(address), taken) << address;
}

TEST(Installability, FolderOfTheExecutable) {
  ScratchDir dir;
  fs::path exe = dir.path() / "app" / "quillo";
  fs::create_directories(exe.parent_path());
  write_file(exe, "x");
  EXPECT_TRUE(update::can_install_updates_at(exe));
  fs::permissions(exe.parent_path(), fs::perms(0555));
  EXPECT_FALSE(update::can_install_updates_at(exe));
  // Write permission has to come back first, since removing the file inside needs it. What follows
  // tests a folder that no longer exists.
  fs::permissions(exe.parent_path(), fs::perms(0755));
  fs::remove_all(exe.parent_path());
  EXPECT_FALSE(update::can_install_updates_at(exe));
  EXPECT_FALSE(update::can_install_updates_at(fs::path("/")));
  // The argument may also be the error from looking up the executable's path; without a path the
  // answer is no.
  EXPECT_FALSE(update::can_install_updates_at(update::UpdateError::io_os(2)));
}

TEST_F(Job, LoopRunsAtOnceThenAfterEachPause) {
  feed_status = 204;
  std::vector<std::string> order;
  int pauses = 0;
  // Replaces the fixture's transport so that requests and pauses land in one list. The 204 answer
  // leaves the slot empty; a found update would keep the later runs from reaching the transport.
  http = std::make_shared<FakeTransport>([&](const update::HttpRequest& r) {
    order.push_back("run");
    return complete(204, "", r.url);
  });
  ctx->http = http;
  // The callback takes the place of sleeping and decides whether the loop goes on. It returns true
  // after pauses one and two and false after the third, so three runs are made and the last pause
  // is followed by none.
  update::update_check_loop(*ctx, shell, [&](std::chrono::seconds pause) {
    order.push_back("pause " + std::to_string(pause.count()));
    return ++pauses < 3;
  });
  EXPECT_EQ(order, (std::vector<std::string>{"run", "pause 3600", "run", "pause 3600", "run",
                                             "pause 3600"}));
}

}  // namespace
