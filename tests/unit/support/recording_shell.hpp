// A shell handle that records the events emitted through it, for tests of modules that emit.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "shell/api.hpp"

namespace testsupport {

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
    return emit_succeeds;
  }
  bool emit_event_to(const std::string&, const std::string& name,
                     const shell::Json& payload) override {
    return emit_event(name, payload);
  }
  void run_on_ui_loop(std::function<void()> work) override { work(); }
  std::filesystem::path application_data_directory() const override { return "/tmp"; }
  void exit_app(int code) override { exits.push_back(code); }
  void restart_app() override { ++restarts; }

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
  // Whether `count` events arrived within `limit`.
  bool wait_for_events(std::size_t count, std::chrono::seconds limit = std::chrono::seconds(20)) {
    return wait_for(count, limit).size() >= count;
  }

  bool emit_succeeds = true;
  std::vector<int> exits;
  int restarts = 0;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Event> events_;
};

}  // namespace testsupport
