/*
 * Queues detached tasks on one of two fixed-size thread pools, each created on first use, and ends
 * the process if a task throws.
 */
#include "shell/runtime.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <cstdio>
#include <exception>

namespace shell {
namespace {

// Leaked: detached work may still run while the process exits.
boost::asio::thread_pool& async_pool() {
  static auto& pool = *new boost::asio::thread_pool(4);
  return pool;
}

// While 16 tasks block here, a 17th waits in the queue until one returns.
boost::asio::thread_pool& blocking_pool() {
  static auto& pool = *new boost::asio::thread_pool(16);
  return pool;
}

// An exception not derived from std::exception passes the handler and terminates through noexcept,
// with no message printed here.
void run_guarded(const std::function<void()>& task) noexcept {
  try {
    task();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "task failed: %s\n", e.what());
    std::terminate();
  }
}

}  // namespace

void spawn_async_task(std::function<void()> task) {
  boost::asio::post(async_pool(), [t = std::move(task)] { run_guarded(t); });
}

void spawn_blocking_task(std::function<void()> task) {
  boost::asio::post(blocking_pool(), [t = std::move(task)] { run_guarded(t); });
}

}  // namespace shell
