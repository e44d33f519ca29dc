#include "shell/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

TEST(Runtime, RunsTasksOfBothPoolsConcurrently) {
  std::mutex m;
  std::condition_variable cv;
  int done = 0;
  // A blocking task that waits for an async one proves the pools don't starve each other.
  std::atomic<bool> async_ran{false};
  shell::spawn_blocking_task([&] {
    std::unique_lock lock(m);
    cv.wait_for(lock, std::chrono::seconds(5), [&] { return async_ran.load(); });
    ++done;
    cv.notify_all();
  });
  shell::spawn_async_task([&] {
    std::lock_guard lock(m);
    async_ran = true;
    ++done;
    cv.notify_all();
  });
  std::unique_lock lock(m);
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return done == 2; }));
}

}  // namespace
