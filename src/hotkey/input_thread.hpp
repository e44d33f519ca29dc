// The input thread: its own X display connection, XInput2 raw key and button events for observing,
// and grabs for swallowing what the hot key takes.
#pragma once

#include <chrono>

namespace hotkey {

// Starts the thread (not joined; it runs for the life of the process). The display is the one
// named by $DISPLAY. A thread that cannot be created ends the process.
void start_input_thread();

// Asks the input thread to bring its grabs in line with the hot-key state. Never blocks.
void request_grab_update();

// Waits until the input thread is observing and has applied the grabs for the state as it was at
// the time of the call. False on time-out, or when the thread has no display to work with.
bool wait_for_grabs(std::chrono::milliseconds timeout);

}  // namespace hotkey
