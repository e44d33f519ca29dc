// The invoke handler for the program's own commands. The table of all of them, with their modes,
// argument keys, kinds and bodies, is in dispatcher.cpp.
#pragma once

#include <functional>
#include <string_view>

#include "app/services.hpp"
#include "shell/command.hpp"

namespace app {

// Where a command's body runs (the thread inventory is in shell/runtime.hpp):
// - sync: on the call, on the UI thread; for bodies that only touch memory or the windows.
// - async: a task of the shared runtime; the body must not block.
// - serial: the lane of its service, one at a time in call order; the body may block its lane.
// - blocking: the blocking pool; for bodies that wait (a device list, a watch, a sleep).
enum class Mode { sync, async, serial, blocking };
enum class Lane { none, paste, recorder };

// Runs a task where its mode and lane say. The program's runner uses the shared runtime, the
// blocking pool and the services' lanes; tests pass a queue.
using TaskRunner = std::function<void(Mode, Lane, std::function<void()>)>;

// True when `call` names one of the program's commands: the call has then been answered, or will
// be by the task it started, and its reply is used up. False for every other name, with the call
// untouched, so the shell answers its not-found error.
bool dispatch_command(Services& services, shell::CommandCall& call);
bool dispatch_command(Services& services, shell::CommandCall& call, const TaskRunner& run);

// Whether `name` is one of the program's commands (exact bytes).
bool is_program_command(std::string_view name);

}  // namespace app
