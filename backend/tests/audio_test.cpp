#include <gtest/gtest.h>

#include <numeric>

#include "core/audio.hpp"

namespace backend {
namespace {

std::vector<std::int16_t> ramp(std::int16_t from, std::size_t count) {
  std::vector<std::int16_t> v(count);
  std::iota(v.begin(), v.end(), from);
  return v;
}

TEST(DictationAudio, CountsTheRunFromZeroAcrossGapsAndRewrites) {
  DictationAudio audio;
  ASSERT_TRUE(audio.write(800, ramp(800, 800)));
  EXPECT_EQ(audio.contiguous(), 0);  // the first frame is missing
  ASSERT_TRUE(audio.write(2400, ramp(2400, 800)));
  ASSERT_TRUE(audio.write(0, ramp(0, 800)));
  EXPECT_EQ(audio.contiguous(), 1600);
  ASSERT_TRUE(audio.write(1600, ramp(1600, 800)));
  EXPECT_EQ(audio.contiguous(), 3200);
  // A replay from 0 in one big chunk rewrites the same samples.
  ASSERT_TRUE(audio.write(0, ramp(0, 3200)));
  EXPECT_EQ(audio.contiguous(), 3200);
  const auto s = audio.samples();
  for (std::int16_t i = 0; i < 3200; ++i) ASSERT_EQ(s[static_cast<std::size_t>(i)], i);
}

TEST(DictationAudio, RefusesOffsetsOutsideTheLimitAndKeepsWhatItHad) {
  DictationAudio audio;
  ASSERT_TRUE(audio.write(0, ramp(1, 10)));
  EXPECT_FALSE(audio.write(-1, ramp(0, 10)));
  EXPECT_FALSE(audio.write(kMaxDictationSamples - 5, ramp(0, 10)));
  EXPECT_FALSE(audio.write(INT64_MAX - 2, ramp(0, 10)));
  EXPECT_TRUE(audio.write(kMaxDictationSamples - 10, {}));
  EXPECT_EQ(audio.contiguous(), 10);
  EXPECT_EQ(audio.samples()[9], 10);
}

}  // namespace
}  // namespace backend
