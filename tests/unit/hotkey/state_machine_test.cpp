/*
 * Runs key and button events through step_key_event and checks what each step yields: the reported
 * event, whether the key is swallowed, and the changed HotkeyState. A table covers one step at a
 * time from a state built with S, while Machine carries one state and one sequence number through
 * several steps. Times are passed in as values, so held durations are exact and no test sleeps.
 * Events are compared as JSON text, which also fixes member order and number format. Further tests
 * cover configure_hotkey, set_hotkey_active and begin_capture, which change the same state between
 * events.
 */
#include "hotkey/state_machine.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hotkey {
namespace {

using namespace std::chrono_literals;

const MonoTime t0{};              // when the recorded press began
// The distance from t0 is what the table's releases report: held since t0 and released at now
// gives "held":0.5.
const MonoTime now = t0 + 500ms;  // when the event under test arrives

// A state written as the changes from the initial one.
struct S {
  // A default state has the hot key off, no capture and rightControl as its shortcut. Rows that
  // name no shortcut depend on this: S{}.on() reacts to rightControl.
  HotkeyState state;
  // Each setter returns the object itself, so a state can be written as one chain. The name must
  // be one that accepted_shortcut knows, because the result is dereferenced without a check.
  S& shortcut(std::string_view name) {
    state.shortcut = *accepted_shortcut(name);
    return *this;
  }
  S& on() {
    state.enabled = true;
    return *this;
  }
  S& capturing() {
    state.capturing = true;
    return *this;
  }
  // Sets the flag and the press time together, as a real press does. Passing now describes the
  // state just after the press under test; passing nullopt builds a held state with no time, whose
  // release reports 0.0.
  S& held(std::optional<MonoTime> since = t0) {
    state.held = true;
    state.press_started = since;
    return *this;
  }
  S& since(MonoTime at) {
    state.press_started = at;
    return *this;
  }
  S& escape() {
    state.escape_active = true;
    return *this;
  }
  S& chips(std::uint64_t count) {
    state.chips = count;
    return *this;
  }
};

KeyEvent modifier(std::string_view name, bool press) {
  return {KeyKind::modifier, press, false, name};
}
// The second member means Alt here, because the kind already says that the key went down. A name
// of nullopt stands for a key that has none, such as a letter, which can still make a chord.
KeyEvent down(std::optional<std::string_view> name, bool alt = false, bool win = false) {
  return {KeyKind::key_down, alt, win, name};
}
KeyEvent up(std::optional<std::string_view> name) {
  return {KeyKind::key_up, false, false, name};
}
KeyEvent mouse(std::string_view name, bool press) {
  return {KeyKind::mouse, press, false, name};
}

std::string text_of(const std::optional<HotkeyEvent>& event, std::uint64_t seq = 1) {
  return event ? hotkey_event_json(seq, *event).dump() : "none";
}

// Compares field by field so that a failure names the field that differs. press_started counts
// too: a release has to clear it along with held, or a later stray release could report an old
// press's time.
void expect_same_state(const HotkeyState& actual, const HotkeyState& expected) {
  EXPECT_EQ(actual.shortcut, expected.shortcut);
  EXPECT_EQ(actual.enabled, expected.enabled);
  EXPECT_EQ(actual.capturing, expected.capturing);
  EXPECT_EQ(actual.held, expected.held);
  EXPECT_EQ(actual.escape_active, expected.escape_active);
  EXPECT_EQ(actual.chips, expected.chips);
  EXPECT_EQ(actual.press_started, expected.press_started);
}

// The last member is the complete expected state and not a list of changes, so a row has to repeat
// whatever the step keeps.
struct Transition {
  const char* what;
  S before;
  KeyEvent event;
  const char* event_json;  // with seq 1; "none" for no event
  bool swallow;
  S after;
};

// clang-format off
const Transition kTransitions[] = {
  // Off and not capturing: everything passes untouched.
  {"disabled modifier shortcut", S{}, modifier("rightControl", true), "none", false, S{}},
  {"disabled dedicated shortcut", S{}.shortcut("f8"), down("f8"), "none", false, S{}.shortcut("f8")},
  {"disabled mouse shortcut", S{}.shortcut("mouse3"), mouse("mouse3", true), "none", false, S{}.shortcut("mouse3")},
  {"disabled escape", S{}.escape(), down("escape"), "none", false, S{}.escape()},

  // Kind 0: modifier keys.
  {"modifier press while capturing captures it", S{}.capturing(), modifier("leftShift", true),
   R"({"seq":1,"type":"capture","key":"leftShift"})", true, S{}},
  {"capture comes before the shortcut", S{}.on().capturing(), modifier("rightControl", true),
   R"({"seq":1,"type":"capture","key":"rightControl"})", true, S{}.on()},
  {"modifier release while capturing", S{}.capturing(), modifier("leftShift", false), "none", false, S{}.capturing()},
  {"shortcut press", S{}.on(), modifier("rightControl", true),
   R"({"seq":1,"type":"down"})", false, S{}.on().held(now)},
  {"shortcut repeat while held", S{}.on().held(), modifier("rightControl", true), "none", false, S{}.on().held()},
  {"shortcut release", S{}.on().held(), modifier("rightControl", false),
   R"({"seq":1,"type":"up","held":0.5})", false, S{}.on()},
  {"shortcut release without a press", S{}.on(), modifier("rightControl", false), "none", false, S{}.on()},
  {"other modifier", S{}.on(), modifier("leftControl", true), "none", false, S{}.on()},
  {"release of a held shortcut without press time", S{}.on().held(std::nullopt), modifier("rightControl", false),
   R"({"seq":1,"type":"up","held":0.0})", false, S{}.on()},

  // Kind 1 while capturing.
  {"F key captured", S{}.capturing(), down("f7"), R"({"seq":1,"type":"capture","key":"f7"})", true, S{}},
  {"F20 captured", S{}.capturing(), down("f20"), R"({"seq":1,"type":"capture","key":"f20"})", true, S{}},
  {"escape cancels the capture", S{}.capturing().on().escape(), down("escape"),
   R"({"seq":1,"type":"capture","key":null})", true, S{}.on().escape()},
  {"digit waits", S{}.capturing().on().chips(5), down("3", true), "none", true, S{}.capturing().on().chips(5)},
  {"unnamed key waits", S{}.capturing(), down(std::nullopt), "none", true, S{}.capturing()},

  // Kind 1, not capturing.
  {"escape while active", S{}.on().escape(), down("escape"), R"({"seq":1,"type":"escape"})", true, S{}.on().escape()},
  {"escape while inactive, shortcut held", S{}.on().held(), down("escape"), R"({"seq":1,"type":"chord"})", false, S{}.on().held()},
  {"escape while inactive", S{}.on(), down("escape"), "none", false, S{}.on()},
  {"Alt+3 with three chips", S{}.on().chips(3), down("3", true),
   R"({"seq":1,"type":"choose","index":2})", true, S{}.on().chips(3)},
  {"Alt+1 with one chip", S{}.on().chips(1), down("1", true),
   R"({"seq":1,"type":"choose","index":0})", true, S{}.on().chips(1)},
  {"Alt+3 with two chips", S{}.on().chips(2), down("3", true), "none", false, S{}.on().chips(2)},
  {"Alt+3 with two chips, shortcut held", S{}.on().chips(2).held(), down("3", true),
   R"({"seq":1,"type":"chord"})", false, S{}.on().chips(2).held()},
  {"3 without Alt", S{}.on().chips(5), down("3"), "none", false, S{}.on().chips(5)},
  {"Alt+6 is never a choice", S{}.on().chips(9), down("6", true), "none", false, S{}.on().chips(9)},
  {"dedicated shortcut press", S{}.shortcut("f8").on(), down("f8"),
   R"({"seq":1,"type":"down"})", true, S{}.shortcut("f8").on().held(now)},
  {"dedicated shortcut repeat", S{}.shortcut("f8").on().held(), down("f8"), "none", true, S{}.shortcut("f8").on().held()},
  {"dedicated shortcut with Alt", S{}.shortcut("f13").on(), down("f13", true),
   R"({"seq":1,"type":"down"})", true, S{}.shortcut("f13").on().held(now)},
  {"chord while a modifier shortcut is held", S{}.on().held(), down(std::nullopt),
   R"({"seq":1,"type":"chord"})", false, S{}.on().held()},
  {"no chord with a Super key held", S{}.shortcut("leftCommand").on().held(), down(std::nullopt, false, true),
   "none", false, S{}.shortcut("leftCommand").on().held()},
  {"no chord for a dedicated shortcut", S{}.shortcut("f8").on().held(), down(std::nullopt),
   "none", false, S{}.shortcut("f8").on().held()},
  {"no chord for a mouse shortcut", S{}.shortcut("mouse4").on().held(), down(std::nullopt),
   "none", false, S{}.shortcut("mouse4").on().held()},
  {"other F key", S{}.shortcut("f8").on(), down("f9"), "none", false, S{}.shortcut("f8").on()},

  // Kind 2.
  {"dedicated shortcut release", S{}.shortcut("f8").on().held(), up("f8"),
   R"({"seq":1,"type":"up","held":0.5})", true, S{}.shortcut("f8").on()},
  {"dedicated shortcut release without a press", S{}.shortcut("f8").on(), up("f8"),
   R"({"seq":1,"type":"up","held":0.0})", true, S{}.shortcut("f8").on()},
  {"dedicated shortcut release during a capture", S{}.shortcut("f8").on().capturing().held(), up("f8"),
   R"({"seq":1,"type":"up","held":0.5})", true, S{}.shortcut("f8").on().capturing()},
  {"escape release passes", S{}.on().escape(), up("escape"), "none", false, S{}.on().escape()},
  {"other key release", S{}.on().held(), up(std::nullopt), "none", false, S{}.on().held()},

  // Kind 3.
  {"mouse press captured", S{}.capturing(), mouse("mouse4", true),
   R"({"seq":1,"type":"capture","key":"mouse4"})", true, S{}},
  {"mouse release during a capture", S{}.capturing(), mouse("mouse4", false), "none", true, S{}.capturing()},
  {"mouse shortcut press", S{}.shortcut("mouse3").on(), mouse("mouse3", true),
   R"({"seq":1,"type":"down"})", true, S{}.shortcut("mouse3").on().held(now)},
  {"mouse shortcut release", S{}.shortcut("mouse3").on().held(), mouse("mouse3", false),
   R"({"seq":1,"type":"up","held":0.5})", true, S{}.shortcut("mouse3").on()},
  {"mouse shortcut press while held", S{}.shortcut("mouse5").on().held(), mouse("mouse5", true),
   "none", true, S{}.shortcut("mouse5").on().held()},
  {"mouse shortcut release while not held", S{}.shortcut("mouse5").on(), mouse("mouse5", false),
   "none", true, S{}.shortcut("mouse5").on()},
  {"other mouse button", S{}.shortcut("mouse3").on(), mouse("mouse4", true), "none", false, S{}.shortcut("mouse3").on()},
};
// clang-format on

TEST(HotkeyStateMachine, TransitionTable) {
  // To read a row, take "dedicated shortcut release": f8 is held since t0 and its release arrives
  // at now, so the step reports up with 0.5, swallows the key and clears held and press_started.
  // The same release of rightControl reports the same event but passes, so the focused application
  // still sees the modifier go up.
  for (const auto& row : kTransitions) {
    SCOPED_TRACE(row.what);
    HotkeyState state = row.before.state;
    const auto outcome = step_key_event(state, row.event, now);
    EXPECT_EQ(text_of(outcome.event), row.event_json);
    EXPECT_EQ(outcome.swallow, row.swallow);
    expect_same_state(state, row.after.state);
  }
}

// Runs events through the machine and numbers the reported events the way the emitter does.
struct Machine {
  HotkeyState state;
  std::uint64_t seq = 0;
  std::vector<std::string> sent;
  std::vector<bool> swallowed;

  void feed(const KeyEvent& event, MonoTime at) {
    auto outcome = step_key_event(state, event, at);
    // The number grows only for a reported event, so silent steps such as repeats leave no gap in
    // the sequence. The swallowed list, by contrast, gets one entry for every event fed.
    if (outcome.event) sent.push_back(text_of(outcome.event, ++seq));
    swallowed.push_back(outcome.swallow);
  }
};

TEST(HotkeyStateMachine, ModifierShortcutHoldWithChord) {
  Machine run;
  ASSERT_TRUE(configure_hotkey(run.state, "rightControl", true));
  // This press sets the press time and the repeat at 30 ms must not move it, so the release
  // reports the full 1.2 s and not 1.17.
  run.feed(modifier("rightControl", true), t0);
  run.feed(modifier("rightControl", true), t0 + 30ms);  // auto-repeat
  run.feed(down(std::nullopt), t0 + 100ms);             // "a"
  run.feed(up(std::nullopt), t0 + 150ms);
  run.feed(modifier("rightControl", false), t0 + 1200ms);
  // Five events give three reports, since the repeat and the unnamed key's release are silent.
  // None is swallowed: a chord is only reported, and its key still reaches the focused
  // application.
  EXPECT_EQ(run.sent,
            (std::vector<std::string>{R"({"seq":1,"type":"down"})", R"({"seq":2,"type":"chord"})",
                                      R"({"seq":3,"type":"up","held":1.2})"}));
  EXPECT_EQ(run.swallowed, (std::vector<bool>{false, false, false, false, false}));
}

TEST(HotkeyStateMachine, TapThenHandsFreeSecondPressAlternate) {
  // A short tap and a later press each give a down/up pair with their own held times; the web
  // side tells taps from holds by these.
  Machine run;
  ASSERT_TRUE(configure_hotkey(run.state, "f8", true));
  run.feed(down("f8"), t0);
  run.feed(up("f8"), t0 + 120ms);
  // The second press takes a new start time, so its release reports 2.3 s minus 2 s, which is 0.3,
  // and not the time since the first press. The repeat 40 ms later leaves that start alone.
  run.feed(down("f8"), t0 + 2s);
  run.feed(down("f8"), t0 + 2s + 40ms);  // repeat: swallowed silently
  run.feed(up("f8"), t0 + 2s + 300ms);
  run.feed(up("f8"), t0 + 3s);  // a stray release still reports "up", with no press time
  EXPECT_EQ(run.sent, (std::vector<std::string>{
                          R"({"seq":1,"type":"down"})", R"({"seq":2,"type":"up","held":0.12})",
                          R"({"seq":3,"type":"down"})", R"({"seq":4,"type":"up","held":0.3})",
                          R"({"seq":5,"type":"up","held":0.0})"}));
  EXPECT_EQ(run.swallowed, (std::vector<bool>{true, true, true, true, true, true}));
}

TEST(HotkeyStateMachine, HeldTimeKeepsWholeSecondsAndNanoseconds) {
  Machine run;
  ASSERT_TRUE(configure_hotkey(run.state, "mouse4", true));
  run.feed(mouse("mouse4", true), t0);
  // One nanosecond past three seconds shows whether the conversion to seconds drops anything:
  // rounding to milliseconds, or a float with its seven or so digits, would lose it, while a
  // double keeps it.
  run.feed(mouse("mouse4", false), t0 + 3s + 1ns);
  ASSERT_EQ(run.sent.size(), 2u);
  EXPECT_EQ(run.sent[1], R"({"seq":2,"type":"up","held":3.000000001})");
}

TEST(HotkeyStateMachine, CapturedShortcutKeyThenReleaseReportsUpWithoutTime) {
  Machine run;
  ASSERT_TRUE(configure_hotkey(run.state, "f8", true));
  // The capture is checked before the shortcut, so the press of f8 is reported as a capture and
  // never starts a hold. Its release comes after the capture has ended and still matches the
  // configured shortcut, which gives up with 0.0 because there is no press time.
  begin_capture(run.state);
  run.feed(down("f8"), t0);
  run.feed(up("f8"), t0 + 200ms);
  EXPECT_EQ(run.sent, (std::vector<std::string>{R"({"seq":1,"type":"capture","key":"f8"})",
                                                R"({"seq":2,"type":"up","held":0.0})"}));
  EXPECT_EQ(run.swallowed, (std::vector<bool>{true, true}));
}

TEST(HotkeyStateMachine, CaptureWaitsThroughDigitsAndUnnamedKeys) {
  Machine run;
  // The hot key stays off here, so once mouse5 has ended the capture nothing else can swallow its
  // release. Before that, the digit and the unnamed key cannot become a shortcut, so they report
  // nothing and leave capturing set.
  begin_capture(run.state);
  run.feed(down("4"), t0);
  run.feed(up("4"), t0);
  run.feed(down(std::nullopt), t0);
  run.feed(mouse("mouse5", true), t0);
  run.feed(mouse("mouse5", false), t0);
  EXPECT_EQ(run.sent, (std::vector<std::string>{R"({"seq":1,"type":"capture","key":"mouse5"})"}));
  // The digit's and the unnamed key's presses are swallowed and their releases pass. The capture
  // ends with the button's press, so its release is no longer the capture's to swallow.
  EXPECT_EQ(run.swallowed, (std::vector<bool>{true, false, true, true, false}));
  EXPECT_FALSE(run.state.capturing);
}

TEST(HotkeyStateMachine, ReconfiguringKeepsOrClearsHeld) {
  struct Case {
    const char* what;
    const char* shortcut;
    bool enabled;
    const char* release_reports;
  };
  // The expected text is what the old key's release reports when the change comes while it is
  // down: the first case keeps held and the press time and gives 0.5, the other two must stay
  // silent.
  const Case cases[] = {
      {"same shortcut, still enabled", "rightControl", true, R"({"seq":2,"type":"up","held":0.5})"},
      {"other shortcut", "leftControl", true, "none"},
      {"disabled", "rightControl", false, "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Machine run;
    ASSERT_TRUE(configure_hotkey(run.state, "rightControl", true));
    run.feed(modifier("rightControl", true), t0);
    ASSERT_TRUE(configure_hotkey(run.state, c.shortcut, c.enabled));
    run.feed(modifier("rightControl", false), now);
    // With only the down event sent, the size is 1 and the case reads as none.
    EXPECT_EQ(run.sent.size() == 2 ? run.sent[1] : "none", c.release_reports);
  }
}

TEST(HotkeyStateMachine, ConfigureAcceptsEachNameFamilyAndStoresTheTablesText) {
  const char* names[] = {"leftCommand",  "rightCommand", "leftOption", "rightOption", "leftControl",
                         "rightControl", "leftShift",    "rightShift", "f1",          "f12",
                         "f13",          "f20",          "mouse3",     "mouse4",      "mouse5"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    HotkeyState state;
    const std::string argument = name;  // storage that ends with this call
    ASSERT_TRUE(configure_hotkey(state, argument, true));
    EXPECT_EQ(state.shortcut, name);
    // Different addresses show that the state does not refer to the caller's string. That string
    // is destroyed at the end of each pass, before the state, so a view of it would dangle.
    EXPECT_NE(state.shortcut.data(), argument.data());
    EXPECT_TRUE(state.enabled);
  }
}

TEST(HotkeyStateMachine, ConfigureRefusesOtherNamesAndChangesNothing) {
  // Near misses stand beside plain strangers: f0 and f21 lie just outside the F keys, F5 and
  // rightcontrol differ only in case, one entry ends in a space, and escape and 3 name keys that
  // cannot be shortcuts.
  const char* names[] = {"fn",     "F5", "mouse1", "mouse2",       "f21",           "f0",
                         "escape", "3",  "",       "rightcontrol", "rightControl ", "leftAlt"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    HotkeyState state;
    ASSERT_TRUE(configure_hotkey(state, "f8", true));
    // Set by hand after the valid call, and the refused call asks for enabled to be false. A write
    // made before the name check would therefore show in one of the three fields tested below.
    state.held = true;
    EXPECT_EQ(configure_hotkey(state, name, false).error(),
              std::string("unsupported shortcut ") + name);
    EXPECT_EQ(state.shortcut, "f8");
    EXPECT_TRUE(state.enabled);
    EXPECT_TRUE(state.held);
  }
}

TEST(HotkeyStateMachine, SetActiveAndCaptureSetTheirFields) {
  HotkeyState state;
  set_hotkey_active(state, true, 4);
  EXPECT_TRUE(state.escape_active);
  EXPECT_EQ(state.chips, 4u);
  set_hotkey_active(state, false, 0);
  EXPECT_FALSE(state.escape_active);
  EXPECT_EQ(state.chips, 0u);
  begin_capture(state);
  EXPECT_TRUE(state.capturing);
  // A capture works with the hot key off.
  EXPECT_EQ(text_of(step_key_event(state, down("f3"), now).event),
            R"({"seq":1,"type":"capture","key":"f3"})");
}

TEST(HotkeyEventJson, MemberOrderAndNumbers) {
  using T = HotkeyEventType;
  struct Case {
    std::uint64_t seq;
    HotkeyEvent event;
    const char* text;
  };
  // The initialisers fill type, held, index and key in that order, but only the member belonging
  // to the type is printed: choose shows index and leaves out its held of 0. A capture prints key
  // even when it is empty, as null.
  const Case cases[] = {
      {7, {T::up, 0.42}, R"({"seq":7,"type":"up","held":0.42})"},
      {1, {T::up, 0.1 + 0.2}, R"({"seq":1,"type":"up","held":0.30000000000000004})"},
      {2, {T::up, 12.0}, R"({"seq":2,"type":"up","held":12.0})"},
      {3, {T::down}, R"({"seq":3,"type":"down"})"},
      {4, {T::chord}, R"({"seq":4,"type":"chord"})"},
      {5, {T::escape}, R"({"seq":5,"type":"escape"})"},
      {6, {T::choose, 0, 4}, R"({"seq":6,"type":"choose","index":4})"},
      {8, {T::capture, 0, 0, "mouse5"}, R"({"seq":8,"type":"capture","key":"mouse5"})"},
      {9, {T::capture}, R"({"seq":9,"type":"capture","key":null})"},
      {18446744073709551615u, {T::down}, R"({"seq":18446744073709551615,"type":"down"})"},
  };
  // Compares text because equal JSON values could still differ in member order or digits. 0.1 +
  // 0.2 must print as 0.30000000000000004, 12.0 must keep its fraction, and the largest 64-bit
  // number must not pass through a double, which would round it.
  for (const auto& c : cases) EXPECT_EQ(hotkey_event_json(c.seq, c.event).dump(), c.text);
}

}  // namespace
}  // namespace hotkey
