// The log of keys the program injects itself, as the input thread consumes it.
#include "common/injected_keys.hpp"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using common::consume_injected_key;
using common::InjectionClock;
using common::kInjectionDeadline;
using common::record_injected_key;

// The log is process-wide: each test works at its own time, far from the others, so records left
// by one have long expired for the next.
InjectionClock::time_point epoch(int test) {
  return InjectionClock::now() + test * 1h;
}

TEST(InjectionLog, EachRecordLetsExactlyOneMatchingEventPass) {
  const auto t = epoch(1);
  EXPECT_FALSE(consume_injected_key(37, true, t));
  // The paste chord: Control down, V down, V up, Control up.
  record_injected_key(37, true, t);
  record_injected_key(55, true, t);
  record_injected_key(55, false, t);
  record_injected_key(37, false, t);
  // A user's key in between is not ours and leaves the records alone.
  EXPECT_FALSE(consume_injected_key(38, true, t + 1ms));
  EXPECT_TRUE(consume_injected_key(37, true, t + 2ms));
  EXPECT_FALSE(consume_injected_key(37, true, t + 2ms));  // used up: a second press is the user's
  EXPECT_TRUE(consume_injected_key(55, true, t + 3ms));
  EXPECT_TRUE(consume_injected_key(55, false, t + 3ms));
  EXPECT_FALSE(consume_injected_key(37, true, t + 4ms));  // press and release are told apart
  EXPECT_TRUE(consume_injected_key(37, false, t + 4ms));
  EXPECT_FALSE(consume_injected_key(37, false, t + 5ms));
}

TEST(InjectionLog, RecordsExpireSoALostKeyCannotHideALaterRealOne) {
  const auto t = epoch(2);
  record_injected_key(36, true, t);  // Return, never seen (sent to a server that dropped it)
  EXPECT_FALSE(consume_injected_key(36, true, t + kInjectionDeadline + 1ms));
  record_injected_key(36, true, t + 1s);
  EXPECT_TRUE(consume_injected_key(36, true, t + 1s + kInjectionDeadline));  // just in time
}

TEST(InjectionLog, RepeatedInjectionsOfOneKeyAreCountedOneByOne) {
  const auto t = epoch(3);
  record_injected_key(36, true, t);
  record_injected_key(36, false, t);
  record_injected_key(36, true, t + 10ms);
  record_injected_key(36, false, t + 10ms);
  EXPECT_TRUE(consume_injected_key(36, true, t + 20ms));
  EXPECT_TRUE(consume_injected_key(36, false, t + 20ms));
  EXPECT_TRUE(consume_injected_key(36, true, t + 20ms));
  EXPECT_TRUE(consume_injected_key(36, false, t + 20ms));
  EXPECT_FALSE(consume_injected_key(36, true, t + 20ms));
}

}  // namespace
