// The hot key's state and what the input thread calls for each input event. The input thread is
// the platform's (hotkey/x11); the logic here only asks it to bring its grabs in line.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "common/guarded.hpp"
#include "hotkey/grab_plan.hpp"
#include "hotkey/keys.hpp"
#include "hotkey/state_machine.hpp"

namespace hotkey {

struct Hotkey;

// The thread that observes every key and button press and holds the grabs that swallow them.
class InputThread {
 public:
  virtual ~InputThread() = default;
  // Starts the thread, which feeds `hotkey` its events for the life of the process. Called once.
  virtual void start(Hotkey& hotkey) = 0;
  // Asks the thread to bring its grabs in line with the hot-key state. Never blocks.
  virtual void request_grab_update() = 0;
  // Waits until the thread is observing and has applied the grabs for the state as it was at the
  // time of the call. False on time-out, or when the thread has no display to work with.
  virtual bool wait_for_grabs(std::chrono::milliseconds timeout) = 0;
};

// The hot key of the process.
struct Hotkey {
  explicit Hotkey(InputThread& input) : input(input) {}
  Hotkey(const Hotkey&) = delete;
  Hotkey& operator=(const Hotkey&) = delete;

  InputThread& input;
  common::Guarded<HotkeyState> state;      // HOTKEY_STATE
  std::atomic<std::uint64_t> sent{0};      // HOTKEY_SENT: "hotkey" events emitted, never reset
  std::atomic<bool> input_started{false};  // the input thread is never started twice
};

// Runs one input event through the state machine under the state's lock and emits the resulting
// "hotkey" event (while still holding the lock, so events leave in the order the state changed).
// Answers whether the event is to be swallowed.
bool handle_key_event(Hotkey& hotkey, const KeyEvent& event);

// What the grabs depend on, read under the state's lock.
GrabInputs current_grab_inputs(Hotkey& hotkey);

}  // namespace hotkey
