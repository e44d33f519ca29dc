/*
 * Checks DictationAudio by writing samples at chosen offsets and reading back the unbroken stretch
 * from 0, the count held and copies of ranges. The fixed cases cover gaps, rewrites, offsets at
 * the limit and release. The last test makes the same random writes to the class and to a plain
 * array, comparing the counts after each frame and the samples once per round. Its seed is fixed,
 * so a failing round and frame can be run again.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <random>

#include "core/audio.hpp"

namespace backend {
namespace {

// Written at an offset equal to `from`, each sample holds its own position, so a misplaced one
// shows as a wrong value. Sums must stay within 32,767.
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
  // Filling 0 to 799 joins the frame at 800, but the one at 2400 still waits behind the gap from
  // 1600.
  EXPECT_EQ(audio.contiguous(), 1600);
  ASSERT_TRUE(audio.write(1600, ramp(1600, 800)));
  EXPECT_EQ(audio.contiguous(), 3200);
  // A replay from 0 in one big chunk rewrites the same samples.
  ASSERT_TRUE(audio.write(0, ramp(0, 3200)));
  EXPECT_EQ(audio.contiguous(), 3200);
  // Rewritten samples count once: 7,200 were passed in, 3,200 positions are held.
  EXPECT_EQ(audio.held(), 3200);
  EXPECT_EQ(audio.copy(0, 3200), ramp(0, 3200));
}

TEST(DictationAudio, RefusesOffsetsOutsideTheLimitAndKeepsWhatItHad) {
  DictationAudio audio;
  ASSERT_TRUE(audio.write(0, ramp(1, 10)));
  EXPECT_FALSE(audio.write(-1, ramp(0, 10)));
  EXPECT_FALSE(audio.write(kMaxDictationSamples - 5, ramp(0, 10)));
  // Offset plus length would overflow a signed 64-bit sum here, so the limit has to be tested
  // without forming it.
  EXPECT_FALSE(audio.write(INT64_MAX - 2, ramp(0, 10)));
  // An empty write inside the limit succeeds and changes neither count.
  EXPECT_TRUE(audio.write(kMaxDictationSamples - 10, {}));
  EXPECT_EQ(audio.contiguous(), 10);
  EXPECT_EQ(audio.held(), 10);
  EXPECT_EQ(audio.copy(9, 10), std::vector<std::int16_t>{10});
}

TEST(DictationAudio, HoldsWhatArrivedNotTheGapBeforeIt) {
  DictationAudio audio;
  ASSERT_TRUE(audio.write(kMaxDictationSamples - 2, std::vector<std::int16_t>{7, 8}));
  EXPECT_EQ(audio.held(), 2);
  EXPECT_EQ(audio.contiguous(), 0);
  // The gap reads as silence only when asked for.
  EXPECT_EQ(audio.copy(kMaxDictationSamples - 4, kMaxDictationSamples),
            (std::vector<std::int16_t>{0, 0, 7, 8}));
  audio.release();
  EXPECT_EQ(audio.held(), 0);
  EXPECT_EQ(audio.copy(kMaxDictationSamples - 2, kMaxDictationSamples),
            (std::vector<std::int16_t>{0, 0}));
}

// Frames in any order, of any length, overlapping or not, against a plain array of the same
// writes: the samples, the silence between them, the stretch from 0 and what is held agree.
TEST(DictationAudio, AgreesWithAPlainArrayUnderWritesInAnyOrder) {
  constexpr std::int64_t kLength = 4000;
  std::mt19937 random(30);
  for (int round = 0; round < 200; ++round) {
    DictationAudio audio;
    std::vector<std::int16_t> expected(kLength, 0);
    std::vector<bool> written(kLength, false);
    for (int frame = 0; frame < 40; ++frame) {
      const std::int64_t offset = random() % kLength;
      // At least one sample and at most 900, clipped to end at kLength; offset is below kLength,
      // so the clip leaves one or more.
      const std::int64_t count = std::min<std::int64_t>(1 + random() % 900, kLength - offset);
      const auto samples = ramp(static_cast<std::int16_t>(random() % 20000), count);
      ASSERT_TRUE(audio.write(offset, samples));
      for (std::int64_t i = 0; i < count; ++i) {
        expected[offset + i] = samples[i];
        written[offset + i] = true;
      }
      // With no unwritten sample left, find answers the end and this becomes kLength.
      const auto contiguous = std::find(written.begin(), written.end(), false) - written.begin();
      ASSERT_EQ(audio.contiguous(), contiguous) << "round " << round << " frame " << frame;
      ASSERT_EQ(audio.held(), std::count(written.begin(), written.end(), true));
    }
    ASSERT_EQ(audio.copy(0, kLength), expected) << "round " << round;
    // The divisor is at least 1 because from is below kLength; to may equal from, which asks for
    // an empty copy.
    const std::int64_t from = random() % kLength, to = from + random() % (kLength - from);
    ASSERT_EQ(audio.copy(from, to), std::vector(expected.begin() + from, expected.begin() + to));

    // The runs cover exactly what was written up to the cut, in order and apart.
    std::vector<std::int16_t> laid(kLength, 0);
    std::int64_t last = -1, covered = 0;
    const std::int64_t cut = random() % kLength;
    audio.eachRun(cut, [&](std::int64_t start, std::span<const std::int16_t> samples) {
      // A failed ASSERT leaves just this lambda, not the test. Starting exactly where the last run
      // ended is allowed.
      ASSERT_GE(start, last);
      ASSERT_LE(start + static_cast<std::int64_t>(samples.size()), cut);
      std::copy(samples.begin(), samples.end(), laid.begin() + start);
      last = start + static_cast<std::int64_t>(samples.size());
      covered += static_cast<std::int64_t>(samples.size());
    });
    // As runs cannot overlap, an equal count means no written sample before the cut was left out.
    ASSERT_EQ(covered, std::count(written.begin(), written.begin() + cut, true));
    ASSERT_TRUE(std::equal(laid.begin(), laid.begin() + cut, expected.begin()));
  }
}

}  // namespace
}  // namespace backend
