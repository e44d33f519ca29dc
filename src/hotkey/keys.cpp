/*
 * Translates between X key or button codes and the names used for shortcuts, and turns raw input
 * into the events the state machine consumes. Fixed tables hold the pairs, and two small templates
 * search them in either direction. Modifiers have a table of their own because membership in it
 * decides how a key is classified. The tracker has to be fed each raw key event, as `classify_key`
 * reads from it whether Alt or Super is down.
 */
#include "hotkey/keys.hpp"

#include <array>

namespace hotkey {
namespace {

struct NamedCode {
  std::uint32_t code;
  std::string_view name;
};

constexpr std::array<NamedCode, 8> kModifierKeys{{
    {keycode::left_super, "leftCommand"},
    {keycode::right_super, "rightCommand"},
    {keycode::left_shift, "leftShift"},
    {keycode::right_shift, "rightShift"},
    {keycode::left_control, "leftControl"},
    {keycode::right_control, "rightControl"},
    {keycode::left_alt, "leftOption"},
    {keycode::right_alt, "rightOption"},
}};

// F1-F10 and F11-F12 sit apart; F13-F20 follow the evdev codes 183-190.
constexpr std::array<NamedCode, 30> kOtherKeys{{
    {9, "escape"}, {10, "1"},    {11, "2"},    {12, "3"},    {13, "4"},    {14, "5"},
    {15, "6"},     {16, "7"},    {17, "8"},    {18, "9"},    {67, "f1"},   {68, "f2"},
    {69, "f3"},    {70, "f4"},   {71, "f5"},   {72, "f6"},   {73, "f7"},   {74, "f8"},
    {75, "f9"},    {76, "f10"},  {95, "f11"},  {96, "f12"},  {191, "f13"}, {192, "f14"},
    {193, "f15"},  {194, "f16"}, {195, "f17"}, {196, "f18"}, {197, "f19"}, {198, "f20"},
}};

// Buttons left out here, such as left, right and the wheel, get no name, and `classify_button`
// then drops them.
constexpr std::array<NamedCode, 3> kMouseButtons{{
    {2, "mouse3"},
    {8, "mouse4"},
    {9, "mouse5"},
}};

// Each name also needs an entry in one of the three code tables above, or no event could match it.
// "escape" and the digits are absent, so they cannot become the shortcut.
constexpr std::array<std::string_view, 31> kShortcuts{
    "leftCommand", "rightCommand", "leftOption", "rightOption", "leftControl", "rightControl",
    "leftShift",   "rightShift",   "f1",         "f2",          "f3",          "f4",
    "f5",          "f6",           "f7",         "f8",          "f9",          "f10",
    "f11",         "f12",          "f13",        "f14",         "f15",         "f16",
    "f17",         "f18",          "f19",        "f20",         "mouse3",      "mouse4",
    "mouse5",
};

// The position in this array is the choice index, so the order matters.
constexpr std::array<std::string_view, 5> kChooseDigits{"1", "2", "3", "4", "5"};

template <std::size_t N>
std::optional<std::string_view> name_of(const std::array<NamedCode, N>& table, std::uint32_t code) {
  for (const auto& entry : table)
    if (entry.code == code) return entry.name;
  return std::nullopt;
}

// The comparison is exact and case-sensitive: "F1" finds nothing, "f1" gives 67.
template <std::size_t N>
std::optional<std::uint32_t> code_of(const std::array<NamedCode, N>& table, std::string_view name) {
  for (const auto& entry : table)
    if (entry.name == name) return entry.code;
  return std::nullopt;
}

}  // namespace

std::optional<std::string_view> modifier_key_name(std::uint32_t keycode) {
  return name_of(kModifierKeys, keycode);
}

std::optional<std::string_view> key_name(std::uint32_t keycode) {
  return name_of(kOtherKeys, keycode);
}

std::optional<std::string_view> mouse_button_name(std::uint32_t button) {
  return name_of(kMouseButtons, button);
}

// The two tables share no name, so the search order does not affect the answer. Mouse names give
// none.
std::optional<std::uint32_t> keycode_of_name(std::string_view name) {
  if (auto code = code_of(kModifierKeys, name)) return code;
  return code_of(kOtherKeys, name);
}

std::optional<std::uint32_t> button_of_name(std::string_view name) {
  return code_of(kMouseButtons, name);
}

// The returned view points into static text, not into the argument, so it may be stored after the
// caller's string is gone. `configure_hotkey` relies on this.
std::optional<std::string_view> accepted_shortcut(std::string_view name) {
  for (auto accepted : kShortcuts)
    if (accepted == name) return accepted;
  return std::nullopt;
}

bool is_modifier_shortcut(std::string_view name) {
  return code_of(kModifierKeys, name).has_value();
}

// The table lookup comes first, so a string that merely starts with "f", such as "f21", is
// refused.
bool is_function_key_name(std::string_view name) {
  auto code = code_of(kOtherKeys, name);
  return code && name.size() >= 2 && name[0] == 'f';
}

std::optional<std::uint64_t> choose_digit_index(std::string_view name) {
  for (std::size_t i = 0; i < kChooseDigits.size(); ++i)
    if (kChooseDigits[i] == name) return i;
  return std::nullopt;
}

// Left and right are kept apart so that releasing one Alt key while the other is still down leaves
// `alt_held` true.
void ModifierTracker::update(std::uint32_t keycode, bool press) {
  switch (keycode) {
    case keycode::left_alt:
      left_alt_ = press;
      break;
    case keycode::right_alt:
      right_alt_ = press;
      break;
    case keycode::left_super:
      left_super_ = press;
      break;
    case keycode::right_super:
      right_super_ = press;
      break;
    default:
      break;
  }
}

// For a key going down, `pressed` carries the Alt state instead of the direction, which `kind`
// already tells. Keycode 11 with Alt held becomes `key_down`, true, false, "2". A key without a
// name still yields an event, because it can form a chord with a held modifier shortcut.
KeyEvent classify_key(std::uint32_t keycode, bool press, const ModifierTracker& modifiers) {
  if (auto name = modifier_key_name(keycode)) return {KeyKind::modifier, press, false, name};
  if (press)
    return {KeyKind::key_down, modifiers.alt_held(), modifiers.super_held(), key_name(keycode)};
  return {KeyKind::key_up, false, false, key_name(keycode)};
}

std::optional<KeyEvent> classify_button(std::uint32_t button, bool press) {
  auto name = mouse_button_name(button);
  if (!name) return std::nullopt;
  return KeyEvent{KeyKind::mouse, press, false, name};
}

}  // namespace hotkey
