// The invoke handler for the program's own commands. The table of all of them, with their argument
// keys, kinds and bodies, is in dispatcher.cpp.
#pragma once

#include <functional>
#include <string_view>

#include "shell/command.hpp"

namespace app {

// Runs a command's task when it is not answered on the call. In the program, asynchronous
// commands run on the shared runtime and the paste commands as paste jobs; tests pass a queue.
using TaskSpawner = std::function<void(std::function<void()>)>;

// True when `call` names one of the program's commands: the call has then been answered, or will
// be by the task it started, and its reply is used up. False for every other name, with the call
// untouched, so the shell answers its not-found error.
bool dispatch_command(shell::CommandCall& call);
// Every task, asynchronous or paste job, goes to `spawn`.
bool dispatch_command(shell::CommandCall& call, const TaskSpawner& spawn);

// Whether `name` is one of the program's commands (exact bytes).
bool is_program_command(std::string_view name);

}  // namespace app
