// The push-to-talk state machine: what each key event means for the hot key, which "hotkey" event
// it reports and whether the input event is swallowed. Pure: the clock reading comes in as an
// argument.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "hotkey/keys.hpp"
#include "shell/api.hpp"

namespace hotkey {

using MonoTime = std::chrono::steady_clock::time_point;

struct HotkeyState {
  shell::ShellHandlePtr app;                   // where "hotkey" goes; set by hotkey_start
  std::optional<MonoTime> press_started;       // when the shortcut went down
  std::string_view shortcut = "rightControl";  // always a name from the shortcut table
  std::uint64_t chips = 0;                     // numbered choices on screen now
  bool enabled = false;
  bool capturing = false;      // report the next suitable key as "capture"
  bool held = false;           // the shortcut is down as far as we know
  bool escape_active = false;  // Escape is reported as "escape" and swallowed
};

enum class HotkeyEventType { down, up, chord, escape, choose, capture };

struct HotkeyEvent {
  HotkeyEventType type = HotkeyEventType::down;
  double held = 0;                      // up: seconds the shortcut was down
  std::uint64_t index = 0;              // choose: index of the choice
  std::optional<std::string_view> key;  // capture: the key's name, none when cancelled

  bool operator==(const HotkeyEvent&) const = default;
};

struct KeyOutcome {
  std::optional<HotkeyEvent> event;
  bool swallow = false;

  bool operator==(const KeyOutcome&) const = default;
};

// One input event through the state machine: updates `state`, answers the event to report (if
// any) and whether the input event is to be swallowed. `state.app` is neither read nor changed.
KeyOutcome step_key_event(HotkeyState& state, const KeyEvent& event, MonoTime now);

// The command bodies' effects on the state. `configure_hotkey` fails when the name is not an
// accepted shortcut, and then changes nothing.
common::Outcome configure_hotkey(HotkeyState& state, std::string_view shortcut, bool enabled);
void set_hotkey_active(HotkeyState& state, bool escape, std::uint64_t chips);
void begin_capture(HotkeyState& state);

// The payload of "hotkey": "seq", "type", then the type's own member.
shell::OrderedJson hotkey_event_json(std::uint64_t seq, const HotkeyEvent& event);

}  // namespace hotkey
