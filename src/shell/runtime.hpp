// The async runtime shared by the asynchronous commands and the update job.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <type_traits>

namespace shell {

// Runs `task` on a worker of the shared runtime. Tasks are detached: nobody waits for them. Tasks
// must not throw; an escaping exception ends the process, as a crossing of a thread boundary would.
void spawn_async_task(std::function<void()> task);

// Runs `task` on the pool meant for calls that block for long (device lists, network, sleeps).
void spawn_blocking_task(std::function<void()> task);

// Runs `work` on the shared runtime and waits for its result. Never call it from a runtime worker
// (it could wait for itself) or from the UI thread (it would stall every window).
template <class Work>
auto block_on_shared_runtime(Work work) -> std::invoke_result_t<Work> {
  using Result = std::invoke_result_t<Work>;
  auto promise = std::make_shared<std::promise<Result>>();
  auto future = promise->get_future();
  spawn_async_task([promise, work = std::move(work)]() mutable {
    if constexpr (std::is_void_v<Result>) {
      work();
      promise->set_value();
    } else {
      promise->set_value(work());
    }
  });
  return future.get();
}

}  // namespace shell
