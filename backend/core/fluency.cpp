/*
 * Reduces 16-bit samples to one level per frame, then finds speaking time and long pauses from the
 * levels. Pieces may have any length, since add and addSilence continue the same unfinished frame;
 * pauses() leaves that frame out and changes nothing.
 */
#include "core/fluency.hpp"

#include <algorithm>
#include <cmath>

namespace backend {

void SpeechLevels::sample(double value) {
  sum_ += value * value;
  if (++inFrame_ < frame_) return;
  // The floor of 1.0 keeps the logarithm finite for pure silence, which comes out at about -90.3
  // dBFS.
  levels_.push_back(10 * std::log10(std::max(sum_ / double(frame_), 1.0) / (32768.0 * 32768.0)));
  sum_ = 0;
  inFrame_ = 0;
}

void SpeechLevels::add(std::span<const std::int16_t> samples) {
  if (frame_ == 0) return;
  for (const auto s : samples) sample(s);
}

void SpeechLevels::addSilence(std::int64_t count) {
  if (frame_ == 0) return;
  // The open frame is filled first, so that the whole frames after it can be appended without
  // looping over samples.
  for (; count > 0 && inFrame_ != 0; --count) sample(0);
  const auto frames = static_cast<std::size_t>(count) / frame_;
  levels_.insert(levels_.end(), frames, 10 * std::log10(1.0 / (32768.0 * 32768.0)));
  for (count -= static_cast<std::int64_t>(frames * frame_); count > 0; --count) sample(0);
}

SpeechPauses SpeechLevels::pauses() const {
  SpeechPauses out;
  if (levels_.empty()) return out;
  std::vector<double> sorted = levels_;
  std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 10, sorted.end());
  const double threshold = std::max(sorted[sorted.size() / 10] + 15, -50.0);
  const auto longGap = static_cast<std::size_t>(kLongPauseSeconds * 50);
  std::size_t first = levels_.size(), last = 0, gap = 0, paused = 0;
  for (std::size_t i = 0; i < levels_.size(); ++i) {
    if (levels_[i] < threshold) {
      ++gap;
      continue;
    }
    if (first == levels_.size()) {
      first = i;
    } else if (gap >= longGap) {
      ++out.longPauses;
      paused += gap;
    }
    last = i;
    gap = 0;
  }
  if (first == levels_.size()) return out;
  // Speech from frame 10 to 209 with one gap of 80 frames leaves 120 frames, or 2.4 seconds.
  out.speakingSeconds = double(last - first + 1 - paused) / 50.0;
  return out;
}

SpeechPauses speechPauses(std::span<const std::int16_t> samples, int sampleRate) {
  SpeechLevels levels(sampleRate);
  levels.add(samples);
  return levels.pauses();
}

}  // namespace backend
