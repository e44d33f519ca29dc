#include "paste/paste_worker.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace paste {
namespace {

class PasteWorker {
 public:
  PasteWorker() : thread_([this] { loop(); }) {}

  void post(std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
  }

  bool is_current() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  [[noreturn]] void loop() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return !jobs_.empty(); });
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      try {
        job();
      } catch (...) {
        // A job answers its own caller; an exception that escapes it has nobody left to tell.
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::thread thread_;
};

// Started on first use and never stopped: detached work may still post to it at exit.
PasteWorker& paste_worker() {
  static auto& worker = *new PasteWorker;
  return worker;
}

}  // namespace

void post_paste_job(std::function<void()> job) {
  paste_worker().post(std::move(job));
}

bool on_paste_thread() {
  return paste_worker().is_current();
}

}  // namespace paste
