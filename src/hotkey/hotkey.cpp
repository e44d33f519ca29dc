#include "hotkey/hotkey.hpp"

#include <mutex>

#include "hotkey/commands.hpp"
#include "hotkey/input_thread.hpp"
#include "hotkey/state_machine.hpp"

namespace hotkey {
namespace {

struct GuardedState {
  std::mutex mutex;
  HotkeyState state;
};

// HOTKEY_STATE: the hot-key state and its lock, for the life of the process.
GuardedState& hotkey_state() {
  static auto& state = *new GuardedState;
  return state;
}

// How long a command waits for the input thread to bring its grabs in line; it takes well under a
// millisecond unless the X server is stuck.
constexpr std::chrono::milliseconds kGrabWait{250};

// A key is swallowed only once its grab exists, so a command that changes what is swallowed
// answers after the input thread has brought its grabs in line: a key pressed after the answer is
// taken or let through as the new state says.
void apply_grabs() {
  request_grab_update();
  (void)wait_for_grabs(kGrabWait);
}

}  // namespace

std::atomic<std::uint64_t>& HOTKEY_SENT() {
  static auto& sent = *new std::atomic<std::uint64_t>(0);
  return sent;
}

std::atomic<bool>& HOOK_THREAD_STARTED() {
  static auto& started = *new std::atomic<bool>(false);
  return started;
}

bool handle_key_event(const KeyEvent& event) {
  auto& guarded = hotkey_state();
  std::lock_guard lock(guarded.mutex);
  auto& state = guarded.state;
  const auto outcome = step_key_event(state, event, std::chrono::steady_clock::now());
  if (outcome.event && state.app) {
    const auto seq = HOTKEY_SENT().fetch_add(1) + 1;
    // The shell only enqueues the event; a failed emission is not our concern.
    (void)state.app->emit_event("hotkey", hotkey_event_json(seq, *outcome.event));
  }
  return outcome.swallow;
}

GrabInputs current_grab_inputs() {
  auto& guarded = hotkey_state();
  std::lock_guard lock(guarded.mutex);
  return grab_inputs(guarded.state);
}

shell::Answer hotkey_sent() {
  return shell::Answer::value(HOTKEY_SENT().load());
}

shell::Answer hotkey_start(const shell::ShellHandlePtr& app) {
  {
    auto& guarded = hotkey_state();
    std::lock_guard lock(guarded.mutex);
    guarded.state.app = app;
  }
  if (!HOOK_THREAD_STARTED().exchange(true)) {
    start_input_thread();
    (void)wait_for_grabs(kGrabWait);  // observing has begun once the first grabs are applied
  }
  return shell::Answer::value(true);
}

shell::Answer hotkey_configure(std::string shortcut, bool enabled) {
  std::optional<std::string> error;
  {
    auto& guarded = hotkey_state();
    std::lock_guard lock(guarded.mutex);
    error = configure_hotkey(guarded.state, shortcut, enabled);
  }
  if (error) return shell::Answer::fail(std::move(*error));
  apply_grabs();
  return shell::Answer::value();
}

shell::Answer hotkey_set_active(bool escape, std::uint64_t chips) {
  {
    auto& guarded = hotkey_state();
    std::lock_guard lock(guarded.mutex);
    set_hotkey_active(guarded.state, escape, chips);
  }
  apply_grabs();
  return shell::Answer::value();
}

shell::Answer hotkey_capture() {
  {
    auto& guarded = hotkey_state();
    std::lock_guard lock(guarded.mutex);
    begin_capture(guarded.state);
  }
  apply_grabs();
  return shell::Answer::value();
}

}  // namespace hotkey
