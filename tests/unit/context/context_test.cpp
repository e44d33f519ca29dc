/*
 * Checks how the focused window's process becomes a JSON answer, and that the fixed context and
 * permission answers keep their exact form. Two fakes stand in for the focus and process sources,
 * so frontmost_app can be taken through its outcomes without a desktop; one test reads the real
 * process table. Answers are mostly compared as dumped text, which fixes member order as well as
 * values.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "context/answers.hpp"
#include "context/commands.hpp"
#include "context/frontmost.hpp"

namespace context {
namespace {

TEST(ExecutableNames, StemIsTheFileNameUpToItsLastDot) {
  struct Case {
    const char* path;
    std::optional<std::string> name;
    std::optional<std::string> bundle_id;
  };
  // The second name is the whole last path component and the first drops what follows its last
  // dot. A dot at the very start doesn't count, so ".hidden" stays whole, while "..x" splits at
  // its second dot and leaves ".". A trailing slash is ignored, and a path without a real file
  // name gives neither name.
  const Case cases[] = {
      {"/usr/bin/editor", "editor", "editor"},
      {"/opt/Editor/Editor.exe", "Editor", "Editor.exe"},
      {"/opt/tools/my.tool.exe", "my.tool", "my.tool.exe"},
      {"/home/ada/.hidden", ".hidden", ".hidden"},
      {"/home/ada/.hidden.sh", ".hidden", ".hidden.sh"},
      {"/srv/name.", "name", "name."},
      {"/srv/..x", ".", "..x"},
      {"relative/app.bin", "app", "app.bin"},
      {"/usr/bin/app/", "app", "app"},
      {"/usr/bin/caf\xE9.run", "caf\xEF\xBF\xBD", "caf\xEF\xBF\xBD.run"},
      {"/", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"/usr/..", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(executable_names(c.path), (ExecutableNames{c.name, c.bundle_id})) << c.path;
  }
}

TEST(Utf8Lossy, ReplacesEachInvalidStretchOnce) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const std::string r = "\xEF\xBF\xBD";
  // A cut-off but so far valid prefix such as E2 82 counts as one stretch. Bytes that can't belong
  // to a valid sequence are replaced one by one: ED may not be followed by A0, so ED A0 80 gives
  // three marks.
  const Case cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9\xF0\x9F\x98\x80", "\xC3\xA9\xF0\x9F\x98\x80"},  // é and an emoji pass
      {"a\xFF"
       "b",
       "a" + r + "b"},
      {"\xE2\x82", r},  // a truncated three-byte sequence: one replacement
      {"\xE2\x82x", r + "x"},
      {"\xC0\xAF", r + r},                  // overlong: never valid
      {"\xED\xA0\x80", r + r + r},          // a surrogate half
      {"\xF4\x90\x80\x80", r + r + r + r},  // beyond U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.input), c.expected) << c.input;
}

struct FakeFocus : FocusSource {
  std::optional<std::uint32_t> pid;
  std::optional<std::uint32_t> focused_window_pid() override { return pid; }
};

struct FakeProcesses : ProcessSource {
  std::map<std::uint32_t, std::string> paths;
  std::optional<std::string> executable_path(std::uint32_t pid) override {
    auto it = paths.find(pid);
    // A pid absent from the map plays the process whose executable can't be read.
    if (it == paths.end()) return std::nullopt;
    return it->second;
  }
};

TEST(Frontmost, AnswersTheFocusedProcessOrNull) {
  FakeFocus focus;
  FakeProcesses processes;
  processes.paths[4242] = "/opt/Editor/Editor.exe";

  focus.pid = std::nullopt;  // no focused window
  EXPECT_EQ(serialize_frontmost_app(frontmost_app(focus, processes)), nullptr);

  focus.pid = 4242;
  EXPECT_EQ(serialize_frontmost_app(frontmost_app(focus, processes)).dump(),
            R"({"name":"Editor","bundleId":"Editor.exe","pid":4242})");

  // Unlike a missing window, which gives a plain null, an unreadable process still yields an
  // object that keeps its pid.
  focus.pid = 77;  // a process that cannot be read
  EXPECT_EQ(serialize_frontmost_app(frontmost_app(focus, processes)).dump(),
            R"({"name":null,"bundleId":null,"pid":77})");

  focus.pid = 0;  // a window whose process cannot be told
  EXPECT_EQ(serialize_frontmost_app(frontmost_app(focus, processes)).dump(),
            R"({"name":null,"bundleId":null,"pid":0})");
}

TEST(Frontmost, OwnProcessReadsItsOwnExecutable) {
  ProcExecutables processes;
  auto path = processes.executable_path(static_cast<std::uint32_t>(getpid()));
  ASSERT_TRUE(path);
  // Depends on the test binary's file name: renaming the build target breaks this line.
  EXPECT_EQ(executable_names(*path).bundle_id, "context_test");
  EXPECT_FALSE(processes.executable_path(0));
}

std::string dump(const shell::Answer& answer) {
  // EXPECT is needed here because the fatal ASSERT macros work only in functions that return void.
  EXPECT_EQ(answer.kind, shell::Answer::Kind::json);
  return answer.json.dump();
}

TEST(FixedAnswers, SameWhateverTheArguments) {
  // 4,000,000,000 is above the signed 32-bit maximum of 2,147,483,647, so it also exercises pids
  // that fit only an unsigned type.
  for (std::uint32_t pid : {0u, 1u, 4'000'000'000u}) {
    EXPECT_EQ(dump(context_read(pid, pid % 2 == 0, pid)), R"({"text":"","site":null,"chat":null})");
  }
  EXPECT_EQ(dump(context_text_before_cursor(0)), R"("")");
  EXPECT_EQ(dump(context_text_before_cursor(UINT64_MAX)), R"("")");
  EXPECT_EQ(dump(context_can_paste()), "true");
  EXPECT_EQ(dump(context_close_sign_in_tab()), "null");
  for (int poll = 0; poll < 3; ++poll) {
    EXPECT_EQ(dump(permissions_status()), R"({"microphone":"granted","accessibility":true})");
  }
}

TEST(FixedAnswers, RecordsKeepTheirMemberOrder) {
  // Comparing text makes the order count: an object that sorted its keys would put "chat" first
  // and fail.
  EXPECT_EQ(serialize_context_result({"before", "example.com", "Team"}).dump(),
            R"({"text":"before","site":"example.com","chat":"Team"})");
  EXPECT_EQ(serialize_permissions({PermissionState::denied, false}).dump(),
            R"({"microphone":"denied","accessibility":false})");
  // The state on its own is a bare string, the same form it takes inside the permissions record.
  EXPECT_EQ(serialize_microphone_permission(PermissionState::undetermined), "undetermined");
}

}  // namespace
}  // namespace context
