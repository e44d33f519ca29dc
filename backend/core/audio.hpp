#pragma once
// The samples of one dictation, stored by offset: a replayed chunk rewrites the same samples, and
// the count of samples received without a gap from offset 0 tells when a `finish` can be answered.
#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "core/result.hpp"

namespace backend {

// One hour at 16,000 samples per second: the most one dictation may hold.
constexpr std::int64_t kMaxDictationSamples = 57'600'000;
constexpr int kSampleRate = 16'000;

class DictationAudio {
 public:
  // Fails (and stores nothing) for a negative offset or one that runs past the limit.
  Result<bool> write(std::int64_t offset, std::span<const std::int16_t> samples);
  // One past the last sample of the run that starts at 0 with no gap.
  std::int64_t contiguous() const;
  std::span<const std::int16_t> samples() const { return samples_; }
  void release();

 private:
  std::vector<std::int16_t> samples_;
  std::map<std::int64_t, std::int64_t> received_;  // start → end of each received run, merged
};

}  // namespace backend
