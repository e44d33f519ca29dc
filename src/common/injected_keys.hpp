// Keys the program synthesizes itself, so its own input observer lets them pass untouched.
// X11 gives synthesized events no marker of their origin, so the sender records each key event it
// is about to inject and the observer consumes the matching record. Records expire, so a key that
// never arrives cannot hide a later real press of the same key.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>

#include "common/guarded.hpp"

namespace common {

// How long a record waits for its event.
inline constexpr std::chrono::milliseconds kInjectionDeadline{500};

// The log the key sender and the input observer share.
class InjectedKeys {
 public:
  using Clock = std::chrono::steady_clock;

  // Records one key event (X keycode, press or release) that is about to be injected.
  void record(std::uint32_t keycode, bool press, Clock::time_point now = Clock::now());

  // True (and the record is used up) when an observed event matches a pending injected one.
  bool consume(std::uint32_t keycode, bool press, Clock::time_point now = Clock::now());

 private:
  struct Pending {
    std::uint32_t keycode;
    bool press;
    Clock::time_point deadline;
  };
  Guarded<std::deque<Pending>> pending_;
};

}  // namespace common
