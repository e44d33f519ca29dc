// A shell handle that records the events emitted through it, for tests of the hot key.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "shell/api.hpp"

namespace hotkey_test {

class RecordingShell : public shell::ShellHandle {
 public:
  struct Event {
    std::string name;
    shell::Json payload;
  };

  bool emit_event(const std::string& name, const shell::Json& payload) override {
    {
      std::lock_guard lock(mutex_);
      events_.push_back({name, payload});
    }
    changed_.notify_all();
    return true;
  }
  bool emit_event_to(const std::string&, const std::string&, const shell::Json&) override {
    return true;
  }
  void run_on_ui_loop(std::function<void()> work) override { work(); }
  std::filesystem::path application_data_directory() const override { return {}; }
  void exit_app(int) override {}
  void restart_app() override {}

  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

  // The events once at least `count` have arrived, or what arrived within `timeout`.
  std::vector<Event> wait_for(std::size_t count,
                              std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return events_.size() >= count; });
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Event> events_;
};

}  // namespace hotkey_test
