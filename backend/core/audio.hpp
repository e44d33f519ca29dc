#pragma once
// The samples of one dictation, stored by offset: a replayed chunk rewrites the same samples, and
// the count of samples received without a gap from offset 0 tells when a `finish` can be answered.
// Only what arrived is kept, as runs: a frame far past the others costs its own samples, not the
// gap before it. A gap reads as silence.
#include <cstdint>
#include <functional>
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
  std::int64_t contiguous() const { return contiguous_; }
  // Samples [from, to), silence where none arrived.
  std::vector<std::int16_t> copy(std::int64_t from, std::int64_t to) const;
  // Each stored stretch that starts before `end`, in order, cut at `end`.
  void eachRun(std::int64_t end,
               const std::function<void(std::int64_t, std::span<const std::int16_t>)>& visit) const;
  // The number of samples stored (what memory holds, however far apart they are).
  std::int64_t held() const { return held_; }
  void release();

 private:
  // Start → samples; runs never overlap, though one may end where the next starts.
  std::map<std::int64_t, std::vector<std::int16_t>> runs_;
  std::int64_t contiguous_ = 0;
  std::int64_t held_ = 0;
};

}  // namespace backend
