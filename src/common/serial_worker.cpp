#include "common/serial_worker.hpp"

#include <pthread.h>

namespace common {

SerialWorker::SerialWorker(std::string name)
    : name_(std::move(name)), thread_([this] { loop(); }) {}

SerialWorker::~SerialWorker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void SerialWorker::post(Job job) {
  {
    std::lock_guard lock(mutex_);
    // Due at once: after everything already due, before anything delayed past now.
    jobs_.emplace(std::pair{Clock::now(), posted_++}, std::move(job));
  }
  wake_.notify_one();
}

void SerialWorker::post_after(std::chrono::milliseconds delay, Job job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.emplace(std::pair{Clock::now() + delay, posted_++}, std::move(job));
  }
  wake_.notify_one();
}

void SerialWorker::loop() {
  pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
  std::unique_lock lock(mutex_);
  for (;;) {
    if (stopping_) {
      auto dropped = std::move(jobs_);
      lock.unlock();  // their captures die outside the lock
      return;
    }
    if (jobs_.empty()) {
      wake_.wait(lock);
      continue;
    }
    auto first = jobs_.begin();
    if (first->first.first > Clock::now()) {
      wake_.wait_until(lock, first->first.first);
      continue;
    }
    Job job = std::move(first->second);
    jobs_.erase(first);
    lock.unlock();
    try {
      job();
    } catch (...) {
      // A job answers its own caller; an exception that escapes it has nobody left to tell.
    }
    job = nullptr;  // captures die outside the lock
    lock.lock();
  }
}

}  // namespace common
