/*
 * Checks that the X grabs chosen by grab_plan match what the hot key's state machine swallows. The
 * first tests compare a plan with short text or with single keycode and mask pairs. The later ones
 * put the same key or button through both sides, the plan and step_key_event, over many
 * combinations of settings. The plan is made from the state before the event, as grabs have to be
 * in place before a key goes down.
 */
#include "hotkey/grab_plan.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace hotkey {
namespace {

using namespace std::chrono_literals;

// Goes through a HotkeyState and grab_inputs, so a row describes only inputs that a state can
// give. The shortcut must be an accepted name, as the result is dereferenced unchecked.
GrabInputs inputs(std::string_view shortcut, bool enabled, bool escape = false,
                  std::uint64_t chips = 0, bool capturing = false) {
  HotkeyState state;
  state.shortcut = *accepted_shortcut(shortcut);
  state.enabled = enabled;
  state.escape_active = escape;
  state.chips = chips;
  state.capturing = capturing;
  return grab_inputs(state);
}

// A plan in short: keyboard, then each key grab as keycode/mask (masks of digits summed up as the
// number of masks per keycode), then buttons.
std::string describe(const GrabPlan& plan) {
  std::string text = plan.keyboard ? "keyboard" : "";
  // Ordered by keycode and counted, because a digit has a separate grab for each exact mask and
  // 128 of them would be unreadable in a row.
  std::map<std::uint32_t, int> exact_masks;
  for (const auto& grab : plan.keys) {
    if (grab.modifiers == modmask::any)
      text += " key" + std::to_string(grab.keycode) + "/any";
    else
      ++exact_masks[grab.keycode];
  }
  for (auto [code, count] : exact_masks)
    text += " key" + std::to_string(code) + "x" + std::to_string(count);
  for (const auto& grab : plan.buttons)
    text += " button" + std::to_string(grab.button) +
            (grab.modifiers == modmask::any ? "/any" : "/" + std::to_string(grab.modifiers));
  return text.empty() ? "nothing" : text;
}

TEST(HotkeyGrabPlan, Table) {
  struct Row {
    const char* what;
    GrabInputs inputs;
    std::uint32_t alt_mask;
    const char* plan;
  };
  const auto mod1 = modmask::mod1;
  // The digit counts follow from the masks: eight modifier bits make 256 masks, and half of them,
  // 128, contain mod1. If Alt sits on two bits, the 64 masks with neither bit are left out, which
  // gives 192. With no Alt bit no mask qualifies.
  const Row rows[] = {
      {"off", inputs("f8", false, true, 5), mod1, "nothing"},
      {"modifier shortcut is never grabbed", inputs("rightControl", true), mod1, "nothing"},
      {"F key", inputs("f8", true), mod1, " key74/any"},
      {"F13", inputs("f13", true), mod1, " key191/any"},
      {"mouse button", inputs("mouse4", true), mod1, " button8/any"},
      {"escape while active", inputs("rightControl", true, true), mod1, " key9/any"},
      {"Alt + digits for three choices", inputs("leftShift", true, false, 3), mod1,
       " key10x128 key11x128 key12x128"},
      {"at most five choices", inputs("leftShift", true, false, 9), mod1,
       " key10x128 key11x128 key12x128 key13x128 key14x128"},
      {"Alt on two modifier bits", inputs("leftShift", true, false, 1), mod1 | (1u << 7),
       " key10x192"},
      {"no modifier carries Alt", inputs("leftShift", true, false, 3), 0, "nothing"},
      {"capture with the hot key off", inputs("f8", false, false, 0, true), mod1,
       "keyboard button2/any button8/any button9/any"},
      {"capture with a mouse shortcut", inputs("mouse5", true, true, 1, true), mod1,
       "keyboard key9/any key10x128 button2/any button8/any button9/any"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(describe(grab_plan(row.inputs, row.alt_mask)), row.plan);
  }
}

TEST(HotkeyGrabPlan, DigitsAreTakenOnlyWithAlt) {
  // Five chips claim digits 1 to 5 and no more, so the key after them stays free even with Alt.
  const auto plan = grab_plan(inputs("rightControl", true, false, 5), modmask::mod1);
  for (std::uint32_t mask = 0; mask <= modmask::all; ++mask) {
    for (std::uint32_t code = keycode::digit1; code < keycode::digit1 + 5; ++code)
      EXPECT_EQ(plan_takes_key(plan, code, mask), (mask & modmask::mod1) != 0) << mask;
    EXPECT_FALSE(plan_takes_key(plan, keycode::digit1 + 5, mask | modmask::mod1));  // "6"
  }
}

// Swallowing by grabs must agree with what the state machine decides: the grabs are set before a
// key is pressed and the machine runs after, so any difference leaks a key to the focused
// application or eats one it should have had. The one accepted difference: the input thread lets a
// grab go as soon as its press arrives, so X takes no release at all, where the machine would
// swallow a dedicated shortcut's release.
TEST(HotkeyGrabPlan, TakesExactlyWhatTheStateMachineSwallows) {
  // Keys that can be grabbed stand beside ones that must stay free: digits 1 to 5 beside 6, 9 and
  // 0, F8 beside F9, F13 beside F20, then modifiers, a letter and a keypad digit.
  const std::uint32_t keycodes[] = {9,  10,  11,  12, 13, 14,  15,  18, 19, 37,
                                    64, 105, 133, 74, 75, 191, 198, 38, 87};
  // X counts Caps Lock, and usually Num Lock, among the modifier bits, so Alt with a digit must be
  // recognised with those bits set too.
  const std::uint32_t masks[] = {
      0,
      modmask::shift,
      modmask::lock,
      modmask::control,
      modmask::mod2,
      modmask::mod4,
      modmask::mod1,
      modmask::mod1 | modmask::mod2,
      modmask::mod1 | modmask::lock | modmask::mod2,
      modmask::mod1 | modmask::shift | modmask::control,
      modmask::mod1 | modmask::mod4,
  };
  const char* shortcuts[] = {"rightControl", "leftCommand", "leftOption", "f8", "f13", "mouse3"};
  std::set<std::uint32_t> release_differences;
  int checked = 0;
  for (const char* shortcut : shortcuts)
    for (bool enabled : {false, true})
      for (bool escape : {false, true})
        for (std::uint64_t chips : {0, 1, 3, 5, 7})
          for (bool held : {false, true}) {
            HotkeyState state;
            ASSERT_TRUE(configure_hotkey(state, shortcut, enabled));
            set_hotkey_active(state, escape, chips);
            // Holding the shortcut must make no difference: a repeat is swallowed just like the
            // first press, so the plan has to agree for both values.
            state.held = held;
            const auto plan = grab_plan(grab_inputs(state), modmask::mod1);
            for (auto code : keycodes)
              for (auto mask : masks) {
                SCOPED_TRACE(std::string(shortcut) + " enabled=" + std::to_string(enabled) +
                             " escape=" + std::to_string(escape) +
                             " chips=" + std::to_string(chips) + " held=" + std::to_string(held) +
                             " keycode=" + std::to_string(code) + " mask=" + std::to_string(mask));
                ModifierTracker modifiers;
                // The machine learns of Alt and Super from key updates and the plan from mask
                // bits, so the tracker is given the same two modifiers.
                if (mask & modmask::mod1) modifiers.update(keycode::left_alt, true);
                if (mask & modmask::mod4) modifiers.update(keycode::left_super, true);
                const bool grabbed = plan_takes_key(plan, code, mask);

                HotkeyState on_press = state;
                const auto press =
                    step_key_event(on_press, classify_key(code, true, modifiers), {});
                EXPECT_EQ(press.swallow, grabbed);

                HotkeyState on_release = state;
                const auto release =
                    step_key_event(on_release, classify_key(code, false, modifiers), {});
                // For releases the agreement runs one way only: a grabbed Escape or digit has a
                // release that the machine lets pass.
                if (release.swallow) {
                  EXPECT_TRUE(grabbed);
                  release_differences.insert(code);
                }
                ++checked;
              }
          }
  EXPECT_EQ(release_differences, (std::set<std::uint32_t>{74, 191}));  // F8 and F13
  // Six shortcuts with 40 settings each give 240 states, and 19 keycodes under 11 masks bring that
  // to 50160 checks; the bound guards against loops that hardly run.
  EXPECT_GT(checked, 10000);
}

TEST(HotkeyGrabPlan, TakesExactlyTheMouseButtonsTheStateMachineSwallows) {
  for (const char* shortcut : {"mouse3", "mouse4", "mouse5", "f8", "rightControl"})
    for (bool enabled : {false, true})
      for (bool capturing : {false, true})
        for (bool held : {false, true})
          for (std::uint32_t button : {1u, 2u, 3u, 8u, 9u})
            for (bool press : {false, true}) {
              SCOPED_TRACE(std::string(shortcut) + " enabled=" + std::to_string(enabled) +
                           " capturing=" + std::to_string(capturing) +
                           " held=" + std::to_string(held) + " button=" + std::to_string(button) +
                           " press=" + std::to_string(press));
              HotkeyState state;
              ASSERT_TRUE(configure_hotkey(state, shortcut, enabled));
              state.capturing = capturing;
              state.held = held;
              // Taken before the step below, which changes state: a captured press clears
              // capturing, and a plan made afterwards would lack the capture's buttons.
              const auto plan = grab_plan(grab_inputs(state), modmask::mod1);
              auto event = classify_button(button, press);
              // Buttons 1 and 3 give no event and count as not swallowed, so the plan must leave
              // them alone.
              const bool swallowed = event && step_key_event(state, *event, {}).swallow;
              EXPECT_EQ(plan_takes_button(plan, button, modmask::lock), swallowed);
            }
}

TEST(HotkeyGrabPlan, CaptureTakesEveryKeyTheStateMachineSwallows) {
  HotkeyState state;
  begin_capture(state);
  const auto plan = grab_plan(grab_inputs(state), modmask::mod1);
  const ModifierTracker nothing_held;
  for (std::uint32_t code = 8; code < 256; ++code) {
    for (bool press : {false, true}) {
      // A fresh copy for each event, since the first captured key ends the capture and later
      // keycodes would then pass.
      HotkeyState copy = state;
      if (step_key_event(copy, classify_key(code, press, nothing_held), {}).swallow) {
        EXPECT_TRUE(plan_takes_key(plan, code, 0)) << code;
      }
    }
  }
}

}  // namespace
}  // namespace hotkey
