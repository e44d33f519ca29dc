// The process-wide hot-key state and what the input thread calls for each input event.
#pragma once

#include <atomic>

#include "hotkey/grab_plan.hpp"
#include "hotkey/keys.hpp"

namespace hotkey {

// Set once the input thread has been started; it is never started twice.
std::atomic<bool>& HOOK_THREAD_STARTED();

// Runs one input event through the state machine under the state's lock and emits the resulting
// "hotkey" event (while still holding the lock, so events leave in the order the state changed).
// Answers whether the event is to be swallowed.
bool handle_key_event(const KeyEvent& event);

// What the grabs depend on, read under the state's lock.
GrabInputs current_grab_inputs();

}  // namespace hotkey
