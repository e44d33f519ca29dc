// The one thread on which the paste commands read and write the clipboard and send their keys, one
// job at a time in the order the jobs were posted. None of this may run on the UI thread: while we
// wait for the owner of the clipboard to answer, that owner may be our own web view, and GTK
// answers for it only from the UI thread.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <type_traits>

namespace paste {

// Queues `job` behind every job posted before it. A job must not wait for a later job.
void post_paste_job(std::function<void()> job);

// Whether the calling thread is the paste thread.
bool on_paste_thread();

// Runs `work` as the next paste job and waits for its result. Never call it from a paste job (it
// would wait for itself) or from the UI thread.
template <class Work>
auto run_as_paste_job(Work work) -> std::invoke_result_t<Work> {
  using Result = std::invoke_result_t<Work>;
  auto task = std::make_shared<std::packaged_task<Result()>>(std::move(work));
  auto result = task->get_future();
  post_paste_job([task] { (*task)(); });
  return result.get();
}

}  // namespace paste
