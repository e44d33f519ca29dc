// Which keys and buttons the X11 input thread grabs, derived from the hot-key state.
//
// X delivers an event to whoever grabbed it and to nobody else, so a key the hot key is to swallow
// must be grabbed before it is pressed. The plan holds exactly the keys that the state machine
// would swallow on press; the input thread lets each grab go once its press has arrived, so the
// release reaches the focused application.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "hotkey/state_machine.hpp"

namespace hotkey {

// X's modifier bits as they appear in a core event's state and in a grab.
namespace modmask {
inline constexpr std::uint32_t shift = 1u << 0;
inline constexpr std::uint32_t lock = 1u << 1;
inline constexpr std::uint32_t control = 1u << 2;
inline constexpr std::uint32_t mod1 = 1u << 3;
inline constexpr std::uint32_t mod2 = 1u << 4;  // usually NumLock
inline constexpr std::uint32_t mod4 = 1u << 6;  // usually Super
inline constexpr std::uint32_t all = 0xffu;
inline constexpr std::uint32_t any = 1u << 15;  // AnyModifier
}  // namespace modmask

inline constexpr std::uint32_t kCaptureButtons[] = {2, 8, 9};

struct KeyGrab {
  std::uint32_t keycode;
  std::uint32_t modifiers;  // an exact mask, or modmask::any
  auto operator<=>(const KeyGrab&) const = default;
};

struct ButtonGrab {
  std::uint32_t button;
  std::uint32_t modifiers;
  auto operator<=>(const ButtonGrab&) const = default;
};

struct GrabPlan {
  bool keyboard = false;            // the whole keyboard (a capture is pending)
  std::vector<KeyGrab> keys;        // sorted, no duplicates
  std::vector<ButtonGrab> buttons;  // sorted, no duplicates
  bool operator==(const GrabPlan&) const = default;
};

// The part of the state the grabs depend on; the plan is recomputed only when this changes.
struct GrabInputs {
  std::string_view shortcut;
  std::uint64_t choices = 0;  // chips, at most the five that Alt + digit can choose
  bool enabled = false;
  bool capturing = false;
  bool escape_active = false;
  bool operator==(const GrabInputs&) const = default;
};

GrabInputs grab_inputs(const HotkeyState& state);

// `alt_mask`: the modifier bits that the Alt keys set in the current modifier map (Mod1 on usual
// layouts). Digits are grabbed with every mask that includes one of them, never without.
GrabPlan grab_plan(const GrabInputs& inputs, std::uint32_t alt_mask);

// Whether X sends a press of `keycode` with the core `modifiers` state to the plan's grabs.
bool plan_takes_key(const GrabPlan& plan, std::uint32_t keycode, std::uint32_t modifiers);
bool plan_takes_button(const GrabPlan& plan, std::uint32_t button, std::uint32_t modifiers);

}  // namespace hotkey
