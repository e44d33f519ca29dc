// A thread of its own that runs jobs one at a time in the order they were posted: the lane of the
// commands whose order matters (the paste commands, the recorder's start and stop). A job may block
// the lane, which no one else uses; it must never wait for a later job of the same lane.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace common {

class SerialWorker {
 public:
  using Job = std::function<void()>;
  using Clock = std::chrono::steady_clock;

  // `name` is the thread's name in thread tools (at most 15 bytes).
  explicit SerialWorker(std::string name);
  // Lets the running job finish, drops the rest and ends the thread. The program's lanes are never
  // destroyed.
  ~SerialWorker();
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  // Queues `job` behind every job posted before it.
  void post(Job job);
  // Queues `job` to run once `delay` has passed: after every job posted before it is due, and
  // before every job posted once it is due. The lane is free for other jobs during the delay.
  void post_after(std::chrono::milliseconds delay, Job job);

  bool on_worker_thread() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  void loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  // Ordered by when each job is due, then by when it was posted.
  std::map<std::pair<Clock::time_point, std::uint64_t>, Job> jobs_;
  std::uint64_t posted_ = 0;
  bool stopping_ = false;
  std::string name_;
  std::thread thread_;
};

}  // namespace common
