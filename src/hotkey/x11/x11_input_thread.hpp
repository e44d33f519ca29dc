// The input thread on X11: its own display connections, XInput2 raw key and button events for
// observing, and grabs for swallowing what the hot key takes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "common/injected_keys.hpp"
#include "hotkey/hotkey.hpp"

namespace hotkey {

class X11InputThread final : public InputThread {
 public:
  // Keys the program injects itself are looked up in `injected` and let pass.
  explicit X11InputThread(common::InjectedKeys& injected);
  X11InputThread(const X11InputThread&) = delete;
  X11InputThread& operator=(const X11InputThread&) = delete;

  // The thread is not joined: it runs for the life of the process on the display that $DISPLAY
  // names. A thread that cannot be created ends the process.
  void start(Hotkey& hotkey) override;
  void request_grab_update() override;
  bool wait_for_grabs(std::chrono::milliseconds timeout) override;

  // Grab requests from the command threads and the thread's progress on them.
  struct Requests {
    std::mutex mutex;
    std::condition_variable progressed;
    std::uint64_t requested = 0;
    std::uint64_t applied = 0;
    bool started = false;
    bool ended = false;  // the thread has stopped, or never had a display
    int wake_fd = -1;
  };

 private:
  common::InjectedKeys& injected_;
  Requests requests_;
};

}  // namespace hotkey
