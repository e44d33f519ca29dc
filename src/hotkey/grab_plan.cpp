/*
 * Turns the hot-key state into the set of X grabs that swallow its keys. The state is first cut
 * down to comparable inputs, then expanded with the Alt mask into sorted lists, which the input
 * thread diffs against the grabs it holds. The last two functions answer whether a given press
 * would fall to such a plan.
 */
#include "hotkey/grab_plan.hpp"

#include <algorithm>

namespace hotkey {
namespace {

constexpr std::uint64_t kMaxChoices = 5;

// Sorting comes first because `std::unique` drops only neighbouring duplicates; the input thread's
// `std::set_difference` needs the order too.
template <typename T>
void sort_unique(std::vector<T>& items) {
  std::sort(items.begin(), items.end());
  items.erase(std::unique(items.begin(), items.end()), items.end());
}

// The event state also carries pointer-button bits above the low eight, so they are cut off: 0x108
// matches a grab of 0x08.
bool matches(std::uint32_t grabbed, std::uint32_t modifiers) {
  return grabbed == modmask::any || grabbed == (modifiers & modmask::all);
}

}  // namespace

GrabInputs grab_inputs(const HotkeyState& state) {
  return {state.shortcut, std::min(state.chips, kMaxChoices), state.enabled, state.capturing,
          state.escape_active};
}

GrabPlan grab_plan(const GrabInputs& inputs, std::uint32_t alt_mask) {
  GrabPlan plan;
  // A modifier shortcut gets no grab, since its presses are passed on to the application.
  if (inputs.enabled && !is_modifier_shortcut(inputs.shortcut)) {
    if (auto code = keycode_of_name(inputs.shortcut)) plan.keys.push_back({*code, modmask::any});
    if (auto button = button_of_name(inputs.shortcut))
      plan.buttons.push_back({*button, modmask::any});
  }
  if (inputs.enabled && inputs.escape_active) plan.keys.push_back({keycode::escape, modmask::any});
  if (inputs.enabled && (alt_mask & modmask::all) != 0) {
    for (std::uint64_t choice = 0; choice < inputs.choices; ++choice) {
      const auto code = keycode::digit1 + static_cast<std::uint32_t>(choice);
      // Exact masks leave the plain digit alone. With Alt on 0x08, 128 of the 256 masks qualify,
      // so three choices give 384 grabs on keycodes 10 to 12.
      for (std::uint32_t mask = 0; mask <= modmask::all; ++mask)
        if (mask & alt_mask) plan.keys.push_back({code, mask});
    }
  }
  // Independent of `enabled`: a capture also works while the hot key is off. A mouse shortcut is
  // then listed twice until `sort_unique`.
  if (inputs.capturing) {
    plan.keyboard = true;
    for (auto button : kCaptureButtons) plan.buttons.push_back({button, modmask::any});
  }
  sort_unique(plan.keys);
  sort_unique(plan.buttons);
  return plan;
}

bool plan_takes_key(const GrabPlan& plan, std::uint32_t keycode, std::uint32_t modifiers) {
  if (plan.keyboard) return true;
  return std::any_of(plan.keys.begin(), plan.keys.end(), [&](const KeyGrab& grab) {
    return grab.keycode == keycode && matches(grab.modifiers, modifiers);
  });
}

bool plan_takes_button(const GrabPlan& plan, std::uint32_t button, std::uint32_t modifiers) {
  return std::any_of(plan.buttons.begin(), plan.buttons.end(), [&](const ButtonGrab& grab) {
    return grab.button == button && matches(grab.modifiers, modifiers);
  });
}

}  // namespace hotkey
