// The invoke handler for the program's own commands. The table of all of them, with their argument
// keys, kinds and bodies, is in dispatcher.cpp.
#pragma once

#include <functional>
#include <string_view>

#include "shell/command.hpp"

namespace lib {

// Runs an asynchronous command's task; the shared runtime in the program, a queue in tests.
using TaskSpawner = std::function<void(std::function<void()>)>;

// True when `call` names one of the program's commands: the call has then been answered, or will
// be by the task it started, and its reply is used up. False for every other name, with the call
// untouched, so the shell answers its not-found error.
bool dispatch_command(shell::CommandCall& call);
bool dispatch_command(shell::CommandCall& call, const TaskSpawner& spawn);

// Whether `name` is one of the program's commands (exact bytes).
bool is_program_command(std::string_view name);

}  // namespace lib
