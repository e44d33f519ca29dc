// The log of keys the program injects itself, as the input thread consumes it.
#include "common/injected_keys.hpp"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using common::kInjectionDeadline;
using Clock = common::InjectedKeys::Clock;

TEST(InjectionLog, EachRecordLetsExactlyOneMatchingEventPass) {
  common::InjectedKeys keys;
  const auto t = Clock::now();
  EXPECT_FALSE(keys.consume(37, true, t));
  // The paste chord: Control down, V down, V up, Control up.
  keys.record(37, true, t);
  keys.record(55, true, t);
  keys.record(55, false, t);
  keys.record(37, false, t);
  // A user's key in between is not ours and leaves the records alone.
  EXPECT_FALSE(keys.consume(38, true, t + 1ms));
  EXPECT_TRUE(keys.consume(37, true, t + 2ms));
  EXPECT_FALSE(keys.consume(37, true, t + 2ms));  // used up: a second press is the user's
  EXPECT_TRUE(keys.consume(55, true, t + 3ms));
  EXPECT_TRUE(keys.consume(55, false, t + 3ms));
  EXPECT_FALSE(keys.consume(37, true, t + 4ms));  // press and release are told apart
  EXPECT_TRUE(keys.consume(37, false, t + 4ms));
  EXPECT_FALSE(keys.consume(37, false, t + 5ms));
}

TEST(InjectionLog, RecordsExpireSoALostKeyCannotHideALaterRealOne) {
  common::InjectedKeys keys;
  const auto t = Clock::now();
  keys.record(36, true, t);  // Return, never seen (sent to a server that dropped it)
  EXPECT_FALSE(keys.consume(36, true, t + kInjectionDeadline + 1ms));
  keys.record(36, true, t + 1s);
  EXPECT_TRUE(keys.consume(36, true, t + 1s + kInjectionDeadline));  // just in time
}

TEST(InjectionLog, RepeatedInjectionsOfOneKeyAreCountedOneByOne) {
  common::InjectedKeys keys;
  const auto t = Clock::now();
  keys.record(36, true, t);
  keys.record(36, false, t);
  keys.record(36, true, t + 10ms);
  keys.record(36, false, t + 10ms);
  EXPECT_TRUE(keys.consume(36, true, t + 20ms));
  EXPECT_TRUE(keys.consume(36, false, t + 20ms));
  EXPECT_TRUE(keys.consume(36, true, t + 20ms));
  EXPECT_TRUE(keys.consume(36, false, t + 20ms));
  EXPECT_FALSE(keys.consume(36, true, t + 20ms));
}

}  // namespace
