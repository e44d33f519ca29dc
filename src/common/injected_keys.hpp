// Keys the program synthesizes itself, so its own input observer lets them pass untouched.
// X11 gives synthesized events no marker of their origin, so the sender records each key event it
// is about to inject and the observer consumes the matching record. Records expire, so a key that
// never arrives cannot hide a later real press of the same key.
#pragma once

#include <chrono>
#include <cstdint>

namespace common {

using InjectionClock = std::chrono::steady_clock;

// Record one key event (X keycode, press or release) that is about to be injected.
void record_injected_key(std::uint32_t keycode, bool press,
                         InjectionClock::time_point now = InjectionClock::now());

// True (and the record is used up) when an observed event matches a pending injected one.
bool consume_injected_key(std::uint32_t keycode, bool press,
                          InjectionClock::time_point now = InjectionClock::now());

// How long a record waits for its event.
inline constexpr std::chrono::milliseconds kInjectionDeadline{500};

}  // namespace common
