// The hot key's command bodies, the lock-held emission and the event counter, over an input thread
// that only counts what it is asked. The steps run in order in a single test.
#include <gtest/gtest.h>

#include <memory>

#include "hotkey/commands.hpp"
#include "hotkey/hotkey.hpp"
#include "recording_shell.hpp"

namespace hotkey {
namespace {

// Counts the requests; its grabs are always in line at once.
struct FakeInput final : InputThread {
  int started = 0, requests = 0;
  void start(Hotkey&) override { ++started; }
  void request_grab_update() override { ++requests; }
  bool wait_for_grabs(std::chrono::milliseconds) override { return started > 0; }
};

KeyEvent key_down(std::string_view name) {
  return {KeyKind::key_down, false, false, name};
}
KeyEvent key_up(std::string_view name) {
  return {KeyKind::key_up, false, false, name};
}

TEST(HotkeyCommands, EmitNumberedEventsThroughTheStoredHandle) {
  FakeInput input;
  Hotkey hotkey(input);

  EXPECT_EQ(hotkey.sent.load(), 0u);
  EXPECT_EQ(hotkey_configure(hotkey, "F5", true).error, "unsupported shortcut F5");
  EXPECT_EQ(hotkey_configure(hotkey, "fn", true).error, "unsupported shortcut fn");
  auto answer = hotkey_configure(hotkey, "f8", true);
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer.json, nullptr);

  // Before hotkey_start there is no handle: the state changes and the swallow answer stand, but
  // nothing is sent and the counter does not move.
  EXPECT_TRUE(handle_key_event(hotkey, key_down("f8")));
  EXPECT_TRUE(handle_key_event(hotkey, key_up("f8")));
  EXPECT_EQ(hotkey.sent.load(), 0u);

  auto first = std::make_shared<hotkey_test::RecordingShell>();
  EXPECT_EQ(hotkey_start(hotkey, first).json, true);
  EXPECT_EQ(input.started, 1);

  EXPECT_TRUE(handle_key_event(hotkey, key_down("f8")));
  EXPECT_TRUE(handle_key_event(hotkey, key_down("f8")));  // repeat
  EXPECT_TRUE(handle_key_event(hotkey, key_up("f8")));
  auto events = first->events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "hotkey");
  EXPECT_EQ(events[0].payload, (shell::Json{{"seq", 1}, {"type", "down"}}));
  EXPECT_EQ(events[1].payload["seq"], 2);
  EXPECT_EQ(events[1].payload["type"], "up");
  EXPECT_GE(events[1].payload["held"].get<double>(), 0.0);
  EXPECT_EQ(hotkey.sent.load(), 2u);

  // A second start replaces the handle; the counter carries on.
  auto second = std::make_shared<hotkey_test::RecordingShell>();
  EXPECT_EQ(hotkey_start(hotkey, second).json, true);
  EXPECT_EQ(input.started, 1);  // the thread is started once
  const int requests = input.requests;
  EXPECT_TRUE(hotkey_set_active(hotkey, true, 2).ok());
  EXPECT_EQ(input.requests, requests + 1);  // a change of what is swallowed asks for new grabs
  EXPECT_TRUE(handle_key_event(hotkey, key_down("escape")));
  EXPECT_TRUE(handle_key_event(hotkey, {KeyKind::key_down, true, false, "2"}));
  EXPECT_FALSE(handle_key_event(hotkey, {KeyKind::key_down, true, false, "3"}));
  EXPECT_EQ(hotkey_capture(hotkey).json, nullptr);
  EXPECT_TRUE(handle_key_event(hotkey, {KeyKind::mouse, true, false, "mouse4"}));
  // A refused configuration leaves the shortcut as it was.
  EXPECT_FALSE(hotkey_configure(hotkey, "mouse1", true).ok());
  EXPECT_TRUE(handle_key_event(hotkey, key_down("f8")));

  EXPECT_EQ(first->events().size(), 2u);
  events = second->events();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].payload, (shell::Json{{"seq", 3}, {"type", "escape"}}));
  EXPECT_EQ(events[1].payload, (shell::Json{{"seq", 4}, {"type", "choose"}, {"index", 1}}));
  EXPECT_EQ(events[2].payload, (shell::Json{{"seq", 5}, {"type", "capture"}, {"key", "mouse4"}}));
  EXPECT_EQ(events[3].payload, (shell::Json{{"seq", 6}, {"type", "down"}}));
  EXPECT_EQ(hotkey.sent.load(), 6u);
}

}  // namespace
}  // namespace hotkey
