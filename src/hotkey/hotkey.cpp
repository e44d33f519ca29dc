#include "hotkey/hotkey.hpp"

#include "hotkey/commands.hpp"

namespace hotkey {
namespace {

// How long a command waits for the input thread to bring its grabs in line. It takes well under a
// millisecond on an idle desktop, but a loaded one can hold the thread off for longer than a key
// press takes to follow the answer; past this the X server is taken to be stuck.
constexpr std::chrono::milliseconds kGrabWait{2000};

// A key is swallowed only once its grab exists, so a command that changes what is swallowed
// answers after the input thread has brought its grabs in line: a key pressed after the answer is
// taken or let through as the new state says.
void apply_grabs(Hotkey& hotkey) {
  hotkey.input.request_grab_update();
  (void)hotkey.input.wait_for_grabs(kGrabWait);
}

}  // namespace

bool handle_key_event(Hotkey& hotkey, const KeyEvent& event) {
  return hotkey.state.with([&](HotkeyState& state) {
    const auto outcome = step_key_event(state, event, std::chrono::steady_clock::now());
    if (outcome.event && state.app) {
      const auto seq = hotkey.sent.fetch_add(1) + 1;
      // The shell only enqueues the event; a failed emission is not our concern.
      (void)state.app->emit_event("hotkey", hotkey_event_json(seq, *outcome.event));
    }
    return outcome.swallow;
  });
}

GrabInputs current_grab_inputs(Hotkey& hotkey) {
  return hotkey.state.with([](const HotkeyState& state) { return grab_inputs(state); });
}

shell::Answer hotkey_sent(Hotkey& hotkey) {
  return shell::Answer::value(hotkey.sent.load());
}

shell::Answer hotkey_start(Hotkey& hotkey, const shell::ShellHandlePtr& app) {
  hotkey.state.with([&](HotkeyState& state) { state.app = app; });
  if (!hotkey.input_started.exchange(true)) {
    hotkey.input.start(hotkey);
    // Observing has begun once the first grabs are applied.
    (void)hotkey.input.wait_for_grabs(kGrabWait);
  }
  return shell::Answer::value(true);
}

shell::Answer hotkey_configure(Hotkey& hotkey, std::string shortcut, bool enabled) {
  auto configured = hotkey.state.with(
      [&](HotkeyState& state) { return configure_hotkey(state, shortcut, enabled); });
  if (!configured) return shell::Answer::fail(configured.take_error());
  apply_grabs(hotkey);
  return shell::Answer::value();
}

shell::Answer hotkey_set_active(Hotkey& hotkey, bool escape, std::uint64_t chips) {
  hotkey.state.with([&](HotkeyState& state) { set_hotkey_active(state, escape, chips); });
  apply_grabs(hotkey);
  return shell::Answer::value();
}

shell::Answer hotkey_capture(Hotkey& hotkey) {
  hotkey.state.with([](HotkeyState& state) { begin_capture(state); });
  apply_grabs(hotkey);
  return shell::Answer::value();
}

}  // namespace hotkey
