/*
 * Hands calls built in code to app::dispatch_command and checks which are taken, where their work
 * is sent and what answer comes back. make_call ties each call to a RecordingSink, whose answers
 * stay readable after dispatch. One FakeServices, built on first use, serves the whole process, so
 * counters and hotkey state carry over from one test to the next. Tests that pass the runner of a
 * QueuedTasks decide themselves when queued work runs; those that pass none get the dispatcher's
 * default one. Command names and argument kinds are read from tests/fixtures/commands.json.
 */
#include "app/dispatcher.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "audio_fake/fake_audio_backend.hpp"
#include "paste/fakes.hpp"
#include "support/recorded_reply.hpp"

namespace {

// The services over fakes: nothing here reaches a display, a sound server or the network.
struct FakeLinks final : app::LinkPlatform {
  // Failing is enough here: no case in these tests expects a command that opens or reveals
  // something to succeed.
  common::Outcome spawn(const std::vector<std::string>&) override {
    return common::fail("no desktop");
  }
  common::Outcome reveal(const std::filesystem::path&) override {
    return common::fail("no desktop");
  }
  common::Result<std::filesystem::path> recordings_folder() override {
    return common::fail("no desktop");
  }
};
struct NoInput final : hotkey::InputThread {
  void start(hotkey::Hotkey&) override {}
  void request_grab_update() override {}
  // Answers at once, so a caller that waits for the grabs is not held up for its timeout.
  bool wait_for_grabs(std::chrono::milliseconds) override { return true; }
};
struct NoFocus final : context::FocusSource {
  std::optional<std::uint32_t> focused_window_pid() override { return std::nullopt; }
};

// Members are built in the order they are declared, and later ones are handed earlier ones:
// sound_server goes to recorder and sounds, input to hotkey, paste_lane to paste, and services
// collects them at the end. Moving a member above one it is given would pass on an object that is
// not built yet.
struct FakeServices {
  FakeLinks links;
  overlay::Overlay overlay;
  std::shared_ptr<fake::FakeAudioBackend> sound_server = std::make_shared<fake::FakeAudioBackend>();
  recorder::Recorder recorder{recorder::RecorderEnv{
      sound_server, {}, [](const std::string&) {}, [](const std::string&) {}}};
  common::SerialWorker recorder_lane{"recorder-lane"};
  sound::Sounds sounds{sound_server, [] {}};
  NoInput input;
  hotkey::Hotkey hotkey{input};
  paste::testing::FakeClipboard clipboard;
  paste::testing::FakeKeys keys;
  common::SerialWorker paste_lane{"paste-lane"};
  paste::Paste paste{clipboard, keys, paste_lane, std::chrono::milliseconds(10)};
  NoFocus focus;
  context::ProcExecutables processes;
  context::Frontmost frontmost{focus, processes};
  edits::Edits edits;
  media::Media media;
  app::Services services{.links = links,
                         .overlay = overlay,
                         .audio = *sound_server,
                         .recorder = recorder,
                         .recorder_lane = recorder_lane,
                         .sounds = sounds,
                         .hotkey = hotkey,
                         .paste = paste,
                         .frontmost = frontmost,
                         .edits = edits,
                         .media = media,
                         .updater = std::make_shared<update::Context>()};
};

// The static is initialised by the first call and never deleted, so no destructor runs at exit. As
// the tests share this object, one that needs a known value sets it first or compares with an
// earlier reading.
FakeServices& fakes() {
  static auto& built = *new FakeServices;  // lanes and the recorder thread outlive every test
  return built;
}
app::Services& services() {
  return fakes().services;
}

using shell::Answer;
using shell::Json;

// Held through a shared pointer by both the sink and the test, because the sink belongs to the
// reply and goes away with it.
struct Answers {
  std::vector<Answer> given;
};

class RecordingSink final : public shell::ReplySink {
 public:
  explicit RecordingSink(std::shared_ptr<Answers> answers) : answers_(std::move(answers)) {}
  // Appends instead of overwriting, so a second answer to the same call shows as a size of two.
  void finish(Answer answer) override { answers_->given.push_back(std::move(answer)); }

 private:
  std::shared_ptr<Answers> answers_;
};

// A call with a recording reply; the answers outlive the call.
struct Call {
  shell::CommandCall call;
  std::shared_ptr<Answers> answers = std::make_shared<Answers>();
};

// Without a body the call carries an empty JSON object, not a raw body. No open_channel is set, so
// a test that wants a channel opened has to add one itself.
Call make_call(std::string name, shell::CallBody body = Json::object()) {
  Call c;
  c.call.name = std::move(name);
  c.call.body = std::move(body);
  c.call.label = "main";
  c.call.reply = shell::Reply(std::make_unique<RecordingSink>(c.answers));
  return c;
}

// Holds the tasks of every mode until the test runs them, with where each was meant to run.
struct QueuedTasks {
  std::deque<std::function<void()>> tasks;
  std::vector<std::pair<app::Mode, app::Lane>> places;
  // The returned runner captures this object by pointer, so the QueuedTasks must outlive every
  // copy of it.
  app::TaskRunner runner() {
    return [this](app::Mode mode, app::Lane lane, std::function<void()> task) {
      // Written when the task is queued and not cleared by run_all, so a test can check the place
      // without running the task.
      places.emplace_back(mode, lane);
      tasks.push_back(std::move(task));
    };
  }
  void run_all() {
    // Emptiness is checked again after each task, so work that a task queues through the same
    // runner is run in this pass too.
    while (!tasks.empty()) {
      // The task is moved out and its entry popped before it runs, so the queue is already
      // consistent if the task adds to it.
      auto task = std::move(tasks.front());
      tasks.pop_front();
      task();
    }
  }
};

// The program's command table as both sides test against it (the web bridge's tests read the same
// file): each command's name and its JSON arguments by key and kind. The application handle and
// the raw body of reveal_recording carry no key.
struct TableCommand {
  std::string name;
  std::vector<std::pair<std::string, std::string>> args;
};

const std::vector<TableCommand>& command_table() {
  // Parsed once, on first use, and kept for the whole run like the fakes.
  static const auto& table = *new std::vector<TableCommand>([] {
    std::ifstream in(QUILLO_SOURCE_DIR "/tests/fixtures/commands.json");
    std::vector<TableCommand> out;
    for (const auto& entry : shell::OrderedJson::parse(in)) {
      TableCommand command{entry.at("name").get<std::string>(), {}};
      for (const auto& [key, kind] : entry.at("args").items())
        command.args.emplace_back(key, kind.get<std::string>());
      out.push_back(std::move(command));
    }
    return out;
  }());
  return table;
}

TEST(DispatcherLookup, KnowsExactlyTheProgramsCommands) {
  // The count is pinned because the loop alone would pass on an empty or shortened table. A new
  // command needs both its entry in the fixture and a new number here.
  EXPECT_EQ(command_table().size(), 45u);
  for (const auto& command : command_table())
    EXPECT_TRUE(app::is_program_command(command.name)) << command.name;
}

TEST(DispatcherLookup, LeavesOtherNamesToTheShellUnanswered) {
  // The explicit length of 10 keeps the NUL as a tenth character, so that name differs from
  // "show_main" by one byte; a comparison that stopped at the NUL would take it for the command.
  const std::string names[] = {
      "",
      "open_ur",    // 7 bytes: shorter than every name
      "open_urx",   // 8 bytes, no command
      "SHOW_MAIN",  // case matters
      "show_maiN",
      "show_main ",  // no trimming
      " show_main",
      "show_mai",  // no prefix matching
      std::string("show_main\0", 10),
      std::string(34, 'x'),                  // longer than every name
      "permissions_request_accessibilityx",  // 34 bytes
      "plugin:event|emit",
  };
  for (const auto& name : names) {
    auto c = make_call(name);
    // The checks are made while the call is still alive, since a reply that is dropped unanswered
    // answers with an error by itself.
    EXPECT_FALSE(app::dispatch_command(services(), c.call)) << name;
    EXPECT_FALSE(c.call.reply.answered()) << name;
    EXPECT_TRUE(c.answers->given.empty()) << name;
  }
}

// The first field that is set picks the check: error_has, then value, then raw_empty. A row that
// sets none of them fails.
struct SyncCase {
  const char* name;
  shell::CallBody body;
  // Expected: an error containing `error_has`, or this JSON value, or a raw body.
  const char* error_has = nullptr;
  // OrderedJson(nullptr) means that the answer must be JSON null, while nullopt means that no JSON
  // answer is expected.
  std::optional<shell::OrderedJson> value = std::nullopt;
  bool raw_empty = false;
};

TEST(DispatcherSync, ReadsArgumentsAndAnswersOnceBeforeReturning) {
  // The error text tells a missing key from a null one: {} gives "missing", {"on": null} gives
  // "found null". Keys that a command doesn't know are ignored, so launch_at_login still answers
  // when it is given "extra".
  const SyncCase cases[] = {
      {"set_launch_at_login", Json{{"on", true}}, nullptr, shell::OrderedJson(false)},
      {"set_launch_at_login", Json{{"on", false}}, nullptr, shell::OrderedJson(false)},
      {"set_launch_at_login", Json::object(),
       "invalid argument `on` of command set_launch_at_login: missing"},
      {"set_launch_at_login", Json{{"on", "true"}},
       "`on` of command set_launch_at_login: expected a boolean, found a string"},
      {"set_launch_at_login", Json{{"on", nullptr}}, "expected a boolean, found null"},
      {"set_launch_at_login", shell::Bytes{1, 2},
       "`on` of command set_launch_at_login: the call carries a raw body"},
      {"set_launch_at_login", Json::array({true}), "the arguments are an array"},
      {"app_icon", Json::object(), "`bundleId` of command app_icon: missing"},
      {"app_icon", Json{{"bundleId", "com.example"}}, nullptr, std::nullopt, true},
      {"launch_at_login", Json{{"extra", 1}}, nullptr, shell::OrderedJson(false)},
      {"account_claim_scheme", shell::Bytes{}, nullptr, shell::OrderedJson(nullptr)},
      {"permissions_request_microphone", Json::object(), nullptr, shell::OrderedJson(nullptr)},
      {"permissions_request_accessibility", Json::object(), nullptr, shell::OrderedJson(nullptr)},
      // Kinds of other modules' arguments are checked before their bodies run.
      {"recorder_mute", Json{{"seconds", "1"}},
       "`seconds` of command recorder_mute: expected a number"},
      {"hotkey_set_active", Json{{"escape", true}, {"chips", -1}},
       "`chips` of command hotkey_set_active: expected a non-negative integer, found the number "
       "-1"},
      {"hotkey_configure", Json{{"shortcut", 5}, {"enabled", "x"}},
       "`shortcut`"},  // first failure wins
  };
  // One queue serves all rows, because it has to stay empty throughout: these commands answer on
  // the call, even when they are offered a runner.
  QueuedTasks tasks;
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    auto c = make_call(tc.name, tc.body);
    ASSERT_TRUE(app::dispatch_command(services(), c.call, tasks.runner()));
    EXPECT_TRUE(tasks.tasks.empty());
    ASSERT_EQ(c.answers->given.size(), 1u);
    const Answer& answer = c.answers->given[0];
    if (tc.error_has) {
      ASSERT_EQ(answer.kind, Answer::Kind::error);
      // A substring is enough, so a row may give only the part of the message it cares about.
      EXPECT_NE(answer.error.find(tc.error_has), std::string::npos) << answer.error;
    } else if (tc.value) {
      ASSERT_EQ(answer.kind, Answer::Kind::json) << answer.error;
      EXPECT_EQ(answer.json, *tc.value);
    } else {
      ASSERT_TRUE(tc.raw_empty);
      ASSERT_EQ(answer.kind, Answer::Kind::bytes);
      EXPECT_TRUE(answer.bytes.empty());
    }
  }
}

TEST(DispatcherAsync, AnswersFromTheTaskEvenWhenAnArgumentFails) {
  struct AsyncCase {
    const char* name;
    Json args;
    const char* error_has;
  };
  // The edits_watch rows walk along the edge of a 32-bit id. -1 and 4294967296 are refused, while
  // 4294967295 passes, which shows because the error then names the missing `pasted`. 1.0 is
  // refused although its value is whole. In the recorder_start rows `after` may be 0.2 or 0, but
  // not text.
  const AsyncCase cases[] = {
      {"edits_watch", Json{{"id", -1}, {"pasted", "x"}},
       "`id` of command edits_watch: expected an integer from 0 to 4294967295, found the number "
       "-1"},
      {"edits_watch", Json{{"id", 4294967296ull}, {"pasted", "x"}}, "`id` of command edits_watch"},
      {"edits_watch", Json{{"id", 1.0}, {"pasted", "x"}}, "`id` of command edits_watch"},
      {"edits_watch", Json{{"id", 4294967295ull}}, "`pasted` of command edits_watch: missing"},
      {"context_read", Json{{"pid", 1}, {"chat", true}}, "`limit` of command context_read"},
      {"context_text_before_cursor", Json{{"limit", 1.5}}, "`limit`"},
      {"recorder_start", Json{{"after", "soon"}, {"channel", "__CHANNEL__:1"}}, "`after`"},
      {"recorder_start", Json{{"after", 0.2}, {"channel", 7}},
       "`channel` of command recorder_start: expected a channel reference"},
      // A channel whose page is gone cannot be opened.
      {"recorder_start", Json{{"after", 0}, {"channel", "__CHANNEL__:7"}},
       "the channel's page is gone"},
      // The paste commands that the program runs as paste jobs.
      {"paste_text", Json::object(), "`text` of command paste_text: missing"},
      {"clipboard_write", Json{{"text", 5}},
       "`text` of command clipboard_write: expected a string, found the number 5"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // A fresh queue for each row, so that the count of one task below belongs to this call alone.
    QueuedTasks tasks;
    auto c = make_call(tc.name, tc.args);
    ASSERT_TRUE(app::dispatch_command(services(), c.call, tasks.runner()));
    // Even a bad argument is reported from the task, so nothing may have arrived before run_all.
    EXPECT_TRUE(c.answers->given.empty()) << "answered before its task ran";
    ASSERT_EQ(tasks.tasks.size(), 1u);
    tasks.run_all();
    ASSERT_EQ(c.answers->given.size(), 1u);
    ASSERT_EQ(c.answers->given[0].kind, Answer::Kind::error);
    EXPECT_NE(c.answers->given[0].error.find(tc.error_has), std::string::npos)
        << c.answers->given[0].error;
  }
}

// Every integer argument of every command keeps to its range: a 32-bit one takes none of -1, 2^32,
// 2^64 and 1.5 as they arrive on the wire, a 64-bit one takes 2^32 alone of them.
TEST(DispatcherArguments, EveryIntegerArgumentKeepsItsRange) {
  // Kept as text and parsed below, because 2^64 is one more than the largest 64-bit integer and
  // could not be written as one in C++.
  const char* const wire[] = {"-1", "4294967296", "18446744073709551616", "1.5"};
  // Gives a value of the right kind for each argument that is not under test; kinds other than
  // text and flag get 1.
  auto valid = [](const std::string& kind) -> Json {
    if (kind == "text") return "x";
    if (kind == "flag") return false;
    return 1;
  };
  // Counts the arguments tried, so the test cannot pass by finding no integer arguments in the
  // table.
  int checked = 0;
  for (const auto& command : command_table()) {
    for (const auto& [key, kind] : command.args) {
      if (kind != "u32" && kind != "u64") continue;
      ++checked;
      for (const char* text : wire) {
        SCOPED_TRACE(command.name + " " + key + " = " + text);
        Json args = Json::object();
        // The other arguments are filled in first and the one under test is overwritten after
        // them. A second bad argument could be the one reported and hide the result looked for.
        for (const auto& [other, other_kind] : command.args) args[other] = valid(other_kind);
        args[key] = Json::parse(text);
        QueuedTasks tasks;
        auto c = make_call(command.name, args);
        ASSERT_TRUE(app::dispatch_command(services(), c.call, tasks.runner()));
        // Does nothing for a command that answers on the call; the loop handles both sorts alike.
        tasks.run_all();
        ASSERT_EQ(c.answers->given.size(), 1u);
        const Answer& answer = c.answers->given[0];
        // Only an error that names this very argument counts as a refusal. A command that accepts
        // the number and then fails in its body counts as having taken it.
        const bool refused =
            answer.kind == Answer::Kind::error &&
            answer.error.find("`" + key + "` of command " + command.name) != std::string::npos;
        // With 4294967296 a u64 argument must not be refused and a u32 one must be; the other
        // three texts are refused for both kinds.
        const bool takes = kind == "u64" && std::string_view(text) == "4294967296";
        EXPECT_EQ(refused, !takes) << answer.error;
      }
    }
  }
  // edits_watch's id, context_read's pid and limit, hotkey_set_active's chips and
  // context_text_before_cursor's limit.
  EXPECT_EQ(checked, 5);
  // The accepted calls ran for real on the shared hotkey, so the chip count is put back to zero
  // for the tests that follow.
  fakes().hotkey.state.with([](hotkey::HotkeyState& state) { state.chips = 0; });
}

// Each command runs where its mode says: the waiting bodies never on the shared runtime, the
// paste and recorder commands each on their lane.
TEST(DispatcherModes, EachCommandGoesWhereItsModeSays) {
  using app::Lane;
  using app::Mode;
  const std::pair<const char*, std::pair<Mode, Lane>> cases[] = {
      {"paste_text", {Mode::serial, Lane::paste}},
      {"paste_return", {Mode::serial, Lane::paste}},
      {"paste_restore", {Mode::serial, Lane::paste}},
      {"clipboard_write", {Mode::serial, Lane::paste}},
      {"recorder_start", {Mode::serial, Lane::recorder}},
      {"recorder_stop", {Mode::serial, Lane::recorder}},
      {"recorder_microphones", {Mode::blocking, Lane::none}},
      {"edits_watch", {Mode::blocking, Lane::none}},
      {"media_pause", {Mode::blocking, Lane::none}},
      {"context_close_sign_in_tab", {Mode::blocking, Lane::none}},
      {"account_load", {Mode::blocking, Lane::none}},  // a slow disk must not hold the UI
      {"permissions_status", {Mode::async, Lane::none}},
      {"context_read", {Mode::async, Lane::none}},
  };
  for (const auto& [name, place] : cases) {
    QueuedTasks tasks;
    // The body lacks what several of these commands need, which doesn't matter: the queued task is
    // never run, and its place is recorded when it is queued.
    auto c = make_call(name, Json{{"broken", true}});
    ASSERT_TRUE(app::dispatch_command(services(), c.call, tasks.runner()));
    ASSERT_EQ(tasks.places.size(), 1u) << name;
    EXPECT_EQ(tasks.places[0], place) << name;
  }
}

// The clipboard's owner may be our own web view, which GTK serves on the UI thread: the paste
// commands must answer from their lane, never on the call.
TEST(DispatcherModes, SerialCommandsAnswerFromTheirLane) {
  // Reports through a promise whether finish ran on the lane's own worker thread. The promise can
  // be set only once, so a second answer would throw.
  struct ThreadSink final : shell::ReplySink {
    std::shared_ptr<std::promise<bool>> on_lane = std::make_shared<std::promise<bool>>();
    // Has no initial value and must be set before the reply can answer.
    common::SerialWorker* lane;
    void finish(Answer) override { on_lane->set_value(lane->on_worker_thread()); }
  };
  for (const char* name : {"paste_text", "clipboard_write", "paste_restore", "recorder_stop"}) {
    SCOPED_TRACE(name);
    auto sink = std::make_unique<ThreadSink>();
    sink->lane =
        std::string_view(name) == "recorder_stop" ? &fakes().recorder_lane : &fakes().paste_lane;
    // The future has to be taken now, because the sink is moved into the reply below.
    auto answered = sink->on_lane->get_future();
    shell::CommandCall call;
    call.name = name;
    call.body = Json{{"text", "x"}};
    call.reply = shell::Reply(std::move(sink));
    // No runner is passed, so the work goes to the real lanes and the answer arrives from another
    // thread.
    ASSERT_TRUE(app::dispatch_command(services(), call));
    // The time limit turns an answer that never comes into a failure instead of a hang.
    ASSERT_EQ(answered.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(answered.get());
  }
}

TEST(DispatcherAsync, OpensTheChannelThePagePassed) {
  QueuedTasks tasks;
  auto c = make_call("recorder_start", Json{{"after", 1}, {"channel", "__CHANNEL__:42"}});
  std::vector<std::uint64_t> opened;
  // The opener notes the id read from "__CHANNEL__:42" and returns no channel, so the test checks
  // the id and that one answer came, not which answer.
  c.call.open_channel = [&](std::uint64_t id) -> shell::UiChannelPtr {
    opened.push_back(id);
    return nullptr;
  };
  ASSERT_TRUE(app::dispatch_command(services(), c.call, tasks.runner()));
  tasks.run_all();
  EXPECT_EQ(opened, std::vector<std::uint64_t>{42});
  EXPECT_EQ(c.answers->given.size(), 1u);
}

TEST(DispatcherBodies, HotkeySentReadsTheCounterWithoutChangingIt) {
  // Reads the answer straight after dispatch, with no runner and no waiting, so it relies on
  // hotkey_sent answering on the call.
  auto ask = [] {
    auto c = make_call("hotkey_sent");
    EXPECT_TRUE(app::dispatch_command(services(), c.call));
    return c.answers->given.at(0).json;
  };
  // Two readings in a row must agree, and only the fetch_add raises the next one. The first
  // reading is the baseline because the shared counter need not start at zero.
  auto first = ask();
  EXPECT_EQ(ask(), first);
  fakes().hotkey.sent.fetch_add(1);
  EXPECT_EQ(ask().get<std::uint64_t>(), first.get<std::uint64_t>() + 1);
}

TEST(DispatcherBodies, EditsCancelBumpsTheGenerationAndWraps) {
  auto& generation = fakes().edits.generation;
  // Two below 2^32, so three cancels step through 0xFFFFFFFF, 0 and 1 and cross the wrap in the
  // middle.
  generation = 0xFFFF'FFFEu;
  for (std::uint32_t expected : {0xFFFF'FFFFu, 0u, 1u}) {
    auto c = make_call("edits_cancel");
    ASSERT_TRUE(app::dispatch_command(services(), c.call));
    EXPECT_EQ(c.answers->given.at(0).json, nullptr);
    EXPECT_EQ(generation.load(), expected);
  }
}

TEST(Reply, AnswersExactlyOnceEvenWhenDropped) {
  auto answers = std::make_shared<Answers>();
  {
    shell::Reply reply(std::make_unique<RecordingSink>(answers));
    // A moved-from reply counts as answered, so its destructor stays silent. The new owner leaves
    // the scope unanswered and its destructor sends the error, which makes one answer in total and
    // not two.
    shell::Reply moved = std::move(reply);
    EXPECT_TRUE(reply.answered());
    EXPECT_FALSE(moved.answered());
  }
  ASSERT_EQ(answers->given.size(), 1u);
  EXPECT_EQ(answers->given[0].kind, Answer::Kind::error);

  auto answered = std::make_shared<Answers>();
  {
    shell::Reply reply(std::make_unique<RecordingSink>(answered));
    // After a real answer the destructor adds nothing, so the value 1 stays the only entry.
    reply.answer(Answer::value(1));
    EXPECT_TRUE(reply.answered());
  }
  ASSERT_EQ(answered->given.size(), 1u);
  EXPECT_EQ(answered->given[0].json, 1);
}

}  // namespace
