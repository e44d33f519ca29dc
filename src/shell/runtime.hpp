// The async runtime shared by the asynchronous commands and the update job.
#pragma once

#include <functional>

namespace shell {

// Runs `task` on a worker of the shared runtime. Tasks must not throw; an escaping exception ends
// the process, as a crossing of a thread boundary would.
void spawn_async_task(std::function<void()> task);

// Runs `task` on the pool meant for calls that block for long (device lists, network, sleeps).
void spawn_blocking_task(std::function<void()> task);

}  // namespace shell
