/*
 * Decides what each classified input event means for the hot key. `step_key_event` drops events
 * while the hot key is off and no capture is pending, then hands the rest to one handler per kind.
 * The handlers share `held`, `press_started` and `capturing`: a press sets the first two, its
 * release consumes them, and a pending capture takes precedence over shortcut presses. The
 * remaining functions change the settings those handlers read and build the JSON for a reported
 * event. Nothing here locks, so the caller must serialize access to the state.
 */
#include "hotkey/state_machine.hpp"

namespace hotkey {
namespace {

using Type = HotkeyEventType;

KeyOutcome report(HotkeyEvent event, bool swallow) {
  return {event, swallow};
}
KeyOutcome quiet(bool swallow) {
  return {std::nullopt, swallow};
}

HotkeyEvent capture_of(std::optional<std::string_view> key) {
  return {Type::capture, 0, 0, key};
}

// `held` filters out auto-repeats, while the time is kept for the duration that `release_of`
// reports.
void start_press(HotkeyState& state, MonoTime now) {
  state.held = true;
  state.press_started = now;
}

// Seconds since the recorded press (0 when none was recorded); the record is used up.
double take_held_time(HotkeyState& state, MonoTime now) {
  if (!state.press_started) return 0;
  const auto elapsed = now - *state.press_started;
  state.press_started.reset();
  // Whole seconds and the remainder are converted separately and then added: 1.25 s becomes 1 +
  // 250000000 / 1e9.
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - whole);
  return static_cast<double>(whole.count()) + static_cast<double>(nanos.count()) / 1e9;
}

HotkeyEvent release_of(HotkeyState& state, MonoTime now) {
  state.held = false;
  return {Type::up, take_held_time(state, now), 0, std::nullopt};
}

KeyOutcome on_modifier(HotkeyState& state, const KeyEvent& event, bool is_shortcut, MonoTime now) {
  // Only a press ends the capture. A release falls through, so a shortcut that was already down
  // when the capture began still reports its "up".
  if (event.pressed && state.capturing) {
    state.capturing = false;
    return report(capture_of(event.name), true);
  }
  // Repeated presses find `held` set and stay quiet. Neither press nor release is swallowed, so
  // the modifier keeps working in applications.
  if (is_shortcut && event.pressed && !state.held) {
    start_press(state, now);
    return report({Type::down}, false);
  }
  if (is_shortcut && !event.pressed && state.held) return report(release_of(state, now), false);
  return quiet(false);
}

// Takes function keys as the answer and Escape as cancellation, reported with no key. Modifiers
// and mouse buttons end a capture in their own handlers.
KeyOutcome on_key_down_capturing(HotkeyState& state, const KeyEvent& event) {
  if (event.name && is_function_key_name(*event.name)) {
    state.capturing = false;
    return report(capture_of(event.name), true);
  }
  if (event.name == "escape") {
    state.capturing = false;
    return report(capture_of(std::nullopt), true);
  }
  return quiet(true);  // digits and unnamed keys wait for a suitable one
}

// The order of the checks is the priority: capture, Escape, Alt + digit, the shortcut itself, and
// last a chord.
KeyOutcome on_key_down(HotkeyState& state, const KeyEvent& event, bool is_shortcut, MonoTime now) {
  if (state.capturing) return on_key_down_capturing(state, event);
  if (event.name == "escape" && state.escape_active) return report({Type::escape}, true);
  if (event.name && event.pressed) {
    // `pressed` means Alt is held here. With three chips "3" has index 2 and is taken, while "4"
    // has index 3 and goes on to the checks below.
    if (auto index = choose_digit_index(*event.name); index && state.chips > *index)
      return report({Type::choose, 0, *index, std::nullopt}, true);
  }
  if (is_shortcut && state.held) return quiet(true);  // auto-repeat of a dedicated shortcut
  if (is_shortcut) {
    start_press(state, now);
    return report({Type::down}, true);
  }
  // Another key joined the held modifier, as in Ctrl+C. The key is passed on so the combination
  // still works, and `held` stays set, so the later release reports "up" as well. A held Super key
  // suppresses the chord.
  if (state.held && is_modifier_shortcut(state.shortcut) && !event.win)
    return report({Type::chord}, false);
  return quiet(false);
}

// `held` is not consulted: without a recorded press the "up" carries 0 seconds.
KeyOutcome on_key_up(HotkeyState& state, bool is_shortcut, MonoTime now) {
  if (is_shortcut) return report(release_of(state, now), true);
  return quiet(false);
}

KeyOutcome on_mouse(HotkeyState& state, const KeyEvent& event, bool is_shortcut, MonoTime now) {
  if (state.capturing) {
    // A button release during a capture is swallowed but does not end it; the next press does.
    if (!event.pressed) return quiet(true);
    state.capturing = false;
    return report(capture_of(event.name), true);
  }
  if (!is_shortcut) return quiet(false);
  if (event.pressed && !state.held) {
    start_press(state, now);
    return report({Type::down}, true);
  }
  if (!event.pressed && state.held) return report(release_of(state, now), true);
  // A repeated press, or a release whose press was not recorded as held, for instance because a
  // capture took it, is swallowed without a report.
  return quiet(true);
}

const char* type_text(Type type) {
  switch (type) {
    case Type::down:
      return "down";
    case Type::up:
      return "up";
    case Type::chord:
      return "chord";
    case Type::escape:
      return "escape";
    case Type::choose:
      return "choose";
    case Type::capture:
      return "capture";
  }
  return "down";
}

}  // namespace

KeyOutcome step_key_event(HotkeyState& state, const KeyEvent& event, MonoTime now) {
  if (!state.enabled && !state.capturing) return quiet(false);
  // Modifier names never reach key_down/key_up and mouse names never reach the keyboard kinds, so
  // a match on those kinds already means a dedicated shortcut.
  const bool is_shortcut = event.name && *event.name == state.shortcut;
  switch (event.kind) {
    case KeyKind::modifier:
      return on_modifier(state, event, is_shortcut, now);
    case KeyKind::key_down:
      return on_key_down(state, event, is_shortcut, now);
    case KeyKind::key_up:
      return on_key_up(state, is_shortcut, now);
    case KeyKind::mouse:
      return on_mouse(state, event, is_shortcut, now);
  }
  return quiet(false);
}

// The name is checked before anything is written, so a failure leaves the state as it was.
common::Outcome configure_hotkey(HotkeyState& state, std::string_view shortcut, bool enabled) {
  auto accepted = accepted_shortcut(shortcut);
  if (!accepted) return common::fail("unsupported shortcut " + std::string(shortcut));
  // After a change of shortcut or a switch-off, the old key's release would no longer be matched,
  // and `held` would stay set and block the next press. Configuring the same enabled shortcut
  // again keeps a press in progress.
  if (state.shortcut != *accepted || !enabled) state.held = false;
  state.shortcut = *accepted;
  state.enabled = enabled;
  return {};
}

// `chips` is stored uncapped; `grab_inputs` limits it for the grabs, and `choose_digit_index`
// knows only five digits.
void set_hotkey_active(HotkeyState& state, bool escape, std::uint64_t chips) {
  state.escape_active = escape;
  state.chips = chips;
}

// Stays pending until a handler accepts or cancels it, even while the hot key is disabled.
void begin_capture(HotkeyState& state) {
  state.capturing = true;
}

shell::OrderedJson hotkey_event_json(std::uint64_t seq, const HotkeyEvent& event) {
  shell::OrderedJson json = shell::OrderedJson::object();
  json["seq"] = seq;
  json["type"] = type_text(event.type);
  switch (event.type) {
    case Type::up:
      json["held"] = event.held;
      break;
    case Type::choose:
      json["index"] = event.index;
      break;
    // A cancelled capture still has the "key" member, set to null.
    case Type::capture:
      if (event.key)
        json["key"] = std::string(*event.key);
      else
        json["key"] = nullptr;
      break;
    default:
      break;
  }
  return json;
}

}  // namespace hotkey
