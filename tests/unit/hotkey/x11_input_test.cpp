// The input thread against a real X server: each test starts its own Xvfb, a focused window that
// logs what reaches it, and the hot key with a recording shell; keys come from xdotool as the
// user's would. Each test runs in its own process, so the process-wide hot-key state starts fresh.
// gtest first: Xlib's macros (None, Bool, ...) would break its declarations.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <poll.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/injected_keys.hpp"
#include "hotkey/commands.hpp"
#include "hotkey/x11/x11_input_thread.hpp"
#include "recording_shell.hpp"
#include "xvfb.hpp"

namespace {

using namespace std::chrono_literals;
using test_display::run;
using test_display::Xvfb;

constexpr unsigned kMarkerKeycode = 53;  // "x": never grabbed, ends each look at the window's log

void xdotool(std::vector<std::string> args) {
  args.insert(args.begin(), "xdotool");
  ASSERT_EQ(run(args), 0) << args[1];
}

// A focused window covering the screen that logs the key and button presses it receives.
class LoggingWindow {
 public:
  bool open() {
    display_ = XOpenDisplay(nullptr);
    if (!display_) return false;
    const Window root = DefaultRootWindow(display_);
    window_ = XCreateSimpleWindow(display_, root, 0, 0, 640, 480, 0, 0, 0);
    XSelectInput(display_, window_,
                 KeyPressMask | KeyReleaseMask | ButtonPressMask | StructureNotifyMask);
    XMapWindow(display_, window_);
    XEvent event;
    do XWindowEvent(display_, window_, StructureNotifyMask, &event);
    while (event.type != MapNotify);
    XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    XSync(display_, False);
    return true;
  }

  ~LoggingWindow() { close(); }

  void close() {
    if (display_) XCloseDisplay(display_);
    display_ = nullptr;
  }

  // Types the marker key and answers what the window received before it: "k<keycode>" for each
  // key press, "b<button>" for each button press.
  std::vector<std::string> received() {
    xdotool({"key", "x"});
    std::vector<std::string> log;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
      while (XPending(display_)) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == KeyPress && event.xkey.keycode == kMarkerKeycode) return log;
        if (event.type == KeyPress) log.push_back("k" + std::to_string(event.xkey.keycode));
        if (event.type == ButtonPress) log.push_back("b" + std::to_string(event.xbutton.button));
      }
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      poll(&fd, 1, 100);
    }
    ADD_FAILURE() << "the marker key never reached the window";
    return log;
  }

  // Stands in for the program's key sender: records the keys in the injection log, then sends
  // them through XTest from its own connection.
  void inject(common::InjectedKeys& injected, const std::vector<std::pair<unsigned, bool>>& keys) {
    for (auto [code, press] : keys) injected.record(code, press);
    for (auto [code, press] : keys) XTestFakeKeyEvent(display_, code, press, CurrentTime);
    XSync(display_, False);
  }

  // Another program's passive grab of a key, with any modifiers.
  void grab_key(unsigned code) {
    XGrabKey(display_, static_cast<int>(code), AnyModifier, DefaultRootWindow(display_), False,
             GrabModeAsync, GrabModeAsync);
    XSync(display_, False);
  }

  // A key the user presses, by keycode (F13 and up have no symbol of their own in Xvfb's map).
  void press_keycode(unsigned code) {
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XSync(display_, False);
  }

 private:
  Display* display_ = nullptr;
  Window window_ = 0;
};

std::vector<std::string> texts(const std::vector<hotkey_test::RecordingShell::Event>& events) {
  std::vector<std::string> out;
  for (const auto& event : events) {
    auto payload = event.payload;
    if (payload.contains("held")) payload["held"] = payload["held"].get<double>() > 0 ? "+" : "0";
    out.push_back(event.name + " " + payload.dump());
  }
  return out;
}

// The hot key as the program builds it. The input thread uses it until the process ends.
struct Program {
  common::InjectedKeys injected;
  hotkey::X11InputThread input{injected};
  hotkey::Hotkey hotkey{input};
};
Program& program() {
  static auto& built = *new Program;
  return built;
}

class HotkeyOnX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test_display::on_path("Xvfb") || !test_display::on_path("xdotool"))
      GTEST_SKIP() << "Xvfb or xdotool is missing (scripts/deps.sh installs them)";
    // The input thread lives as long as the process; the thread of an earlier test here is bound
    // to that test's X server, and Xlib's error handlers are the process's.
    static bool process_used = false;
    if (std::exchange(process_used, true))
      GTEST_SKIP() << "needs a process of its own: run it through ctest or with --gtest_filter";
    ASSERT_TRUE(xvfb_.start()) << "no free display for Xvfb";
    setenv("DISPLAY", xvfb_.display.c_str(), 1);
    ASSERT_TRUE(window_.open());
    ASSERT_EQ(hotkey::hotkey_start(hotkey_, shell_).json, true);
    settle();
  }

  void TearDown() override {
    window_.close();
    xvfb_.stop();
  }

  // Waits until the input thread's grabs match the state, including changes it made itself.
  void settle() {
    input_.request_grab_update();
    ASSERT_TRUE(input_.wait_for_grabs(5s));
  }

  void configure(const char* shortcut) {
    ASSERT_TRUE(hotkey::hotkey_configure(hotkey_, shortcut, true).ok());
    settle();
  }

  std::vector<std::string> events_once(std::size_t count) {
    auto events = texts(shell_->wait_for(count));
    settle();
    return events;
  }

  Xvfb xvfb_;
  LoggingWindow window_;
  std::shared_ptr<hotkey_test::RecordingShell> shell_ =
      std::make_shared<hotkey_test::RecordingShell>();
  common::InjectedKeys& injected_ = program().injected;
  hotkey::X11InputThread& input_ = program().input;
  hotkey::Hotkey& hotkey_ = program().hotkey;
};

TEST_F(HotkeyOnX11, ModifierShortcutReportsAndStillReachesTheWindow) {
  configure("rightControl");
  xdotool({"keydown", "Control_R"});
  xdotool({"key", "a"});
  xdotool({"keyup", "Control_R"});
  EXPECT_EQ(events_once(3), (std::vector<std::string>{
                                R"(hotkey {"seq":1,"type":"down"})",
                                R"(hotkey {"seq":2,"type":"chord"})",
                                R"(hotkey {"seq":3,"type":"up","held":"+"})",
                            }));
  // xdotool presses Control_L too when asked for Control_R.
  EXPECT_EQ(window_.received(), (std::vector<std::string>{"k37", "k105", "k38"}));
  EXPECT_EQ(hotkey_.sent.load(), 3u);
}

TEST_F(HotkeyOnX11, DedicatedShortcutsAreSwallowed) {
  configure("f8");
  xdotool({"key", "F8"});
  EXPECT_EQ(events_once(2), (std::vector<std::string>{
                                R"(hotkey {"seq":1,"type":"down"})",
                                R"(hotkey {"seq":2,"type":"up","held":"+"})",
                            }));
  configure("f13");
  window_.press_keycode(191);
  // An event counts against the state when the input thread handles it: let it do so before the
  // shortcut changes again.
  ASSERT_EQ(events_once(4).size(), 4u);
  configure("mouse4");
  xdotool({"click", "8"});
  xdotool({"click", "2"});  // not the shortcut: reaches the window
  EXPECT_EQ(events_once(6), (std::vector<std::string>{
                                R"(hotkey {"seq":1,"type":"down"})",
                                R"(hotkey {"seq":2,"type":"up","held":"+"})",
                                R"(hotkey {"seq":3,"type":"down"})",
                                R"(hotkey {"seq":4,"type":"up","held":"+"})",
                                R"(hotkey {"seq":5,"type":"down"})",
                                R"(hotkey {"seq":6,"type":"up","held":"+"})",
                            }));
  EXPECT_EQ(window_.received(), (std::vector<std::string>{"b2"}));
}

// A held shortcut swallows only its own press: keys and buttons pressed meanwhile reach the window.
TEST_F(HotkeyOnX11, HeldShortcutTakesOnlyItself) {
  configure("f8");
  xdotool({"keydown", "F8"});
  ASSERT_EQ(events_once(1).size(), 1u);
  xdotool({"key", "a"});
  xdotool({"keyup", "F8"});
  EXPECT_EQ(events_once(2).back(), R"(hotkey {"seq":2,"type":"up","held":"+"})");
  EXPECT_EQ(window_.received(), (std::vector<std::string>{"k38"}));

  configure("mouse4");
  xdotool({"mousedown", "8"});
  ASSERT_EQ(events_once(3).size(), 3u);
  xdotool({"click", "1"});
  xdotool({"key", "a"});
  xdotool({"mouseup", "8"});
  EXPECT_EQ(events_once(4).back(), R"(hotkey {"seq":4,"type":"up","held":"+"})");
  EXPECT_EQ(window_.received(), (std::vector<std::string>{"b1", "k38"}));
}

TEST_F(HotkeyOnX11, EscapeAndAltDigitsWhileActive) {
  configure("rightControl");
  ASSERT_TRUE(hotkey::hotkey_set_active(hotkey_, true, 3).ok());
  settle();
  xdotool({"key", "Escape"});
  xdotool({"key", "alt+3"});
  xdotool({"key", "alt+4"});  // only three choices: reaches the window
  xdotool({"key", "3"});      // a plain digit is typing, never a choice
  EXPECT_EQ(events_once(2), (std::vector<std::string>{
                                R"(hotkey {"seq":1,"type":"escape"})",
                                R"(hotkey {"seq":2,"type":"choose","index":2})",
                            }));
  EXPECT_EQ(window_.received(), (std::vector<std::string>{"k64", "k64", "k13", "k12"}));

  ASSERT_TRUE(hotkey::hotkey_set_active(hotkey_, false, 0).ok());
  settle();
  xdotool({"key", "Escape"});
  xdotool({"key", "alt+3"});
  EXPECT_EQ(window_.received(), (std::vector<std::string>{"k9", "k64", "k12"}));
  EXPECT_EQ(shell_->events().size(), 2u);
}

TEST_F(HotkeyOnX11, CaptureTakesTheNextSuitableKey) {
  ASSERT_TRUE(hotkey::hotkey_capture(hotkey_).ok());
  settle();
  xdotool({"key", "5"});  // not suitable: swallowed, the capture goes on
  xdotool({"key", "F7"});
  EXPECT_EQ(events_once(1),
            (std::vector<std::string>{R"(hotkey {"seq":1,"type":"capture","key":"f7"})"}));
  ASSERT_TRUE(hotkey::hotkey_capture(hotkey_).ok());
  settle();
  xdotool({"key", "Escape"});
  EXPECT_EQ(events_once(2).back(), R"(hotkey {"seq":2,"type":"capture","key":null})");
  ASSERT_TRUE(hotkey::hotkey_capture(hotkey_).ok());
  settle();
  xdotool({"click", "2"});
  EXPECT_EQ(events_once(3).back(), R"(hotkey {"seq":3,"type":"capture","key":"mouse3"})");
  // Nothing pressed during the captures reached the window; the keyboard is free again.
  EXPECT_EQ(window_.received(), std::vector<std::string>{});
  xdotool({"key", "F7"});
  EXPECT_EQ(window_.received(), (std::vector<std::string>{"k73"}));
}

TEST_F(HotkeyOnX11, CommandsAnswerOnceTheirGrabsAreInPlace) {
  // Each key goes out the moment the command has answered, with no wait for the input thread.
  ASSERT_TRUE(hotkey::hotkey_configure(hotkey_, "f8", true).ok());
  window_.press_keycode(74);  // F8
  ASSERT_EQ(events_once(2).size(), 2u);
  ASSERT_TRUE(hotkey::hotkey_set_active(hotkey_, true, 0).ok());
  window_.press_keycode(9);  // Escape
  ASSERT_EQ(events_once(3).size(), 3u);
  ASSERT_TRUE(hotkey::hotkey_capture(hotkey_).ok());
  window_.press_keycode(10);  // "1": swallowed while the capture is pending
  window_.press_keycode(73);  // F7 ends it
  EXPECT_EQ(events_once(4), (std::vector<std::string>{
                                R"(hotkey {"seq":1,"type":"down"})",
                                R"(hotkey {"seq":2,"type":"up","held":"+"})",
                                R"(hotkey {"seq":3,"type":"escape"})",
                                R"(hotkey {"seq":4,"type":"capture","key":"f7"})",
                            }));
  EXPECT_EQ(window_.received(), std::vector<std::string>{});
}

TEST_F(HotkeyOnX11, KeyGrabbedByAnotherProgramIsLoggedAndStillReported) {
  window_.grab_key(74);  // F8
  testing::internal::CaptureStderr();
  configure("f8");
  const auto log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("hotkey: f8 cannot be swallowed"), std::string::npos) << log;
  // Grabbed afresh later (as at every dictation), the same refusal is not said again.
  testing::internal::CaptureStderr();
  configure("f9");
  configure("f8");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  xdotool({"key", "F8"});
  EXPECT_EQ(events_once(2), (std::vector<std::string>{
                                R"(hotkey {"seq":1,"type":"down"})",
                                R"(hotkey {"seq":2,"type":"up","held":"+"})",
                            }));
}

TEST_F(HotkeyOnX11, OurOwnInjectedKeysPassUntouched) {
  configure("leftControl");
  // The program's paste chord: Control+V, recorded in the injection log before it is sent.
  window_.inject(injected_, {{37, true}, {55, true}, {55, false}, {37, false}});
  // The same key from the user still counts.
  xdotool({"key", "Control_L"});
  EXPECT_EQ(events_once(2), (std::vector<std::string>{
                                R"(hotkey {"seq":1,"type":"down"})",
                                R"(hotkey {"seq":2,"type":"up","held":"+"})",
                            }));
  EXPECT_EQ(window_.received(), (std::vector<std::string>{"k37", "k55", "k37"}));
}

}  // namespace
