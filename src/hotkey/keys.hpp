// Key names of the hot key and the classification of raw input into key events.
//
// Keys are named by X keycode (evdev code + 8): positional like a scan code, so a name means the
// same physical key whatever the keyboard layout, and F13 to F20 have names even where the keymap
// gives them other symbols.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace hotkey {

enum class KeyKind : std::uint8_t {
  modifier = 0,  // modifier key press or release (`pressed` tells which)
  key_down = 1,  // any other key down, auto-repeats included
  key_up = 2,    // any other key up
  mouse = 3,     // middle or extra mouse button press or release (`pressed` tells which)
};

struct KeyEvent {
  KeyKind kind = KeyKind::key_down;
  // modifier and mouse: the key or button went down; key_down: an Alt key is held; key_up: false.
  bool pressed = false;
  // key_down only: a Super key is held.
  bool win = false;
  // Static text from the tables below; none for a key without a name.
  std::optional<std::string_view> name;

  bool operator==(const KeyEvent&) const = default;
};

// X keycodes the classification and the grabs depend on.
namespace keycode {
inline constexpr std::uint32_t escape = 9;
inline constexpr std::uint32_t digit1 = 10;  // "1" to "9" are 10 to 18
inline constexpr std::uint32_t left_control = 37;
inline constexpr std::uint32_t left_shift = 50;
inline constexpr std::uint32_t right_shift = 62;
inline constexpr std::uint32_t left_alt = 64;
inline constexpr std::uint32_t right_control = 105;
inline constexpr std::uint32_t right_alt = 108;
inline constexpr std::uint32_t left_super = 133;
inline constexpr std::uint32_t right_super = 134;
}  // namespace keycode

// "leftCommand" ... "rightShift" for the eight modifier keycodes, none for every other keycode.
std::optional<std::string_view> modifier_key_name(std::uint32_t keycode);
// "escape", "1" to "9" (main block), "f1" to "f20"; none for every other keycode.
std::optional<std::string_view> key_name(std::uint32_t keycode);
// "mouse3" (middle, X button 2), "mouse4" (button 8), "mouse5" (button 9); none for the others.
std::optional<std::string_view> mouse_button_name(std::uint32_t button);

// The reverse lookups, for grabbing the key or button behind a name.
std::optional<std::uint32_t> keycode_of_name(std::string_view name);
std::optional<std::uint32_t> button_of_name(std::string_view name);

// The names accepted as a shortcut; answers the table's own text, or none when `name` is not
// exactly one of them.
std::optional<std::string_view> accepted_shortcut(std::string_view name);
// One of the eight modifier names (the shortcut then keeps working as a modifier).
bool is_modifier_shortcut(std::string_view name);
// "f1" to "f20".
bool is_function_key_name(std::string_view name);
// "1" to "5" give the choice index 0 to 4.
std::optional<std::uint64_t> choose_digit_index(std::string_view name);

// Which Alt and Super keys are down, kept from the raw key events themselves.
class ModifierTracker {
 public:
  void update(std::uint32_t keycode, bool press);
  bool alt_held() const { return left_alt_ || right_alt_; }
  bool super_held() const { return left_super_ || right_super_; }

 private:
  bool left_alt_ = false;
  bool right_alt_ = false;
  bool left_super_ = false;
  bool right_super_ = false;
};

// One raw key event as the state machine sees it.
KeyEvent classify_key(std::uint32_t keycode, bool press, const ModifierTracker& modifiers);
// One raw button event; none for buttons without a name (left, right, wheel, others).
std::optional<KeyEvent> classify_button(std::uint32_t button, bool press);

}  // namespace hotkey
