/*
 * Checks the tables that turn X keycodes and button numbers into named key events and back.
 * classify_key and classify_button produce the KeyEvent, and a ModifierTracker fed with the keys
 * supplies the Alt and Super flags. Events are turned into short text so that tables can list the
 * expected results; a dash stands for a key without a name.
 */
#include "hotkey/keys.hpp"

#include <gtest/gtest.h>

#include <string>

namespace hotkey {
namespace {

// The kind is printed as its number: 0 for a modifier, 1 for a key press, 2 for a key release, 3
// for a mouse button. The word "pressed" depends on the kind: for 0 and 3 it is a press, for 1 it
// means that Alt is held, so "1 pressed 3" is Alt+3.
std::string describe(const KeyEvent& event) {
  std::string text = std::to_string(static_cast<int>(event.kind));
  text += event.pressed ? " pressed" : "";
  text += event.win ? " win" : "";
  text += " " + (event.name ? std::string(*event.name) : "-");
  return text;
}

TEST(HotkeyKeys, KeycodeTable) {
  struct Row {
    std::uint32_t keycode;
    const char* press;  // classify_key with no Alt or Super held
  };
  const Row rows[] = {
      {9, "1 escape"},
      {10, "1 1"},
      {14, "1 5"},
      {18, "1 9"},
      {19, "1 -"},  // "0" has no name
      {67, "1 f1"},
      {76, "1 f10"},
      {95, "1 f11"},
      {96, "1 f12"},
      {191, "1 f13"},
      {198, "1 f20"},
      {199, "1 -"},  // F21
      {79, "1 -"},
      {87, "1 -"},
      {90, "1 -"},  // keypad digits
      {38, "1 -"},  // a letter
      {37, "0 pressed leftControl"},
      {105, "0 pressed rightControl"},
      {50, "0 pressed leftShift"},
      {62, "0 pressed rightShift"},
      {64, "0 pressed leftOption"},
      {108, "0 pressed rightOption"},
      {133, "0 pressed leftCommand"},
      {134, "0 pressed rightCommand"},
  };
  const ModifierTracker nothing_held;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.keycode);
    EXPECT_EQ(describe(classify_key(row.keycode, true, nothing_held)), row.press);
  }
}

TEST(HotkeyKeys, NamesLeadBackToTheirKeycodes) {
  const char* names[] = {
      "leftCommand", "rightCommand", "leftOption", "rightOption", "leftControl", "rightControl",
      "leftShift",   "rightShift",   "escape",     "1",           "9",           "f1",
      "f10",         "f11",          "f12",        "f13",         "f20"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    auto code = keycode_of_name(name);
    ASSERT_TRUE(code);
    // The modifier names are tried first and other keys fall through to key_name, so one loop
    // covers both groups.
    auto back = modifier_key_name(*code) ? modifier_key_name(*code) : key_name(*code);
    EXPECT_EQ(back, name);
  }
  for (int n = 1; n <= 20; ++n) EXPECT_TRUE(keycode_of_name("f" + std::to_string(n)));
  EXPECT_FALSE(keycode_of_name("f21"));
  EXPECT_FALSE(keycode_of_name("mouse3"));
}

TEST(HotkeyKeys, MouseButtons) {
  EXPECT_EQ(describe(*classify_button(2, true)), "3 pressed mouse3");
  EXPECT_EQ(describe(*classify_button(8, false)), "3 mouse4");
  EXPECT_EQ(describe(*classify_button(9, true)), "3 pressed mouse5");
  // X reports wheel movement as buttons 4 to 7, so the buttons named mouse4 and mouse5 are 8 and
  // 9, and the digit in a name cannot serve as the button number.
  for (std::uint32_t button : {1u, 3u, 4u, 5u, 6u, 7u, 10u}) {
    SCOPED_TRACE(button);
    EXPECT_FALSE(classify_button(button, true));
  }
  EXPECT_EQ(button_of_name("mouse3"), 2u);
  EXPECT_EQ(button_of_name("mouse4"), 8u);
  EXPECT_EQ(button_of_name("mouse5"), 9u);
  EXPECT_FALSE(button_of_name("mouse1"));
}

TEST(HotkeyKeys, AltAndSuperFollowTheirKeys) {
  struct Step {
    std::uint32_t keycode;
    bool press;
    const char* event;
  };
  const Step steps[] = {
      {64, true, "0 pressed leftOption"},  // a lone Alt press
      {12, true, "1 pressed 3"},           // Alt+3
      {12, true, "1 pressed 3"},           // its auto-repeat
      {12, false, "2 3"},                  // releases carry neither flag
      {64, false, "0 leftOption"},
      {12, true, "1 3"},
      {12, false, "2 3"},
      {108, true, "0 pressed rightOption"},
      {134, true, "0 pressed rightCommand"},
      {38, true, "1 pressed win -"},
      {108, false, "0 rightOption"},
      {38, true, "1 win -"},
      {134, false, "0 rightCommand"},
      {38, true, "1 -"},
  };
  // One tracker runs through the whole table, so the rows depend on their order: after 108 is
  // released, Super from 134 is still down and keycode 38 shows win alone.
  ModifierTracker tracker;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.event);
    tracker.update(step.keycode, step.press);
    EXPECT_EQ(describe(classify_key(step.keycode, step.press, tracker)), step.event);
  }
}

TEST(HotkeyKeys, ChooseDigitsAndShortcutFamilies) {
  // The index counts from zero, so "1" gives 0 and "5" gives 4.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(choose_digit_index(std::to_string(i + 1)), i);
  EXPECT_FALSE(choose_digit_index("6"));
  EXPECT_FALSE(choose_digit_index("0"));
  EXPECT_TRUE(is_modifier_shortcut("leftShift"));
  EXPECT_FALSE(is_modifier_shortcut("f1"));
  EXPECT_FALSE(is_modifier_shortcut("mouse3"));
  EXPECT_TRUE(is_function_key_name("f20"));
  EXPECT_FALSE(is_function_key_name("escape"));
  EXPECT_FALSE(is_function_key_name("f21"));
  EXPECT_FALSE(is_function_key_name("3"));
}

}  // namespace
}  // namespace hotkey
