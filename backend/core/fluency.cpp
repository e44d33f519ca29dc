#include "core/fluency.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace backend {

SpeechPauses speechPauses(std::span<const std::int16_t> samples, int sampleRate) {
  const std::size_t frame = static_cast<std::size_t>(sampleRate) / 50;
  SpeechPauses out;
  if (frame == 0 || samples.size() < frame) return out;
  std::vector<double> levels;
  for (std::size_t at = 0; at + frame <= samples.size(); at += frame) {
    double sum = 0;
    for (std::size_t i = at; i < at + frame; ++i) sum += double(samples[i]) * samples[i];
    levels.push_back(10 * std::log10(std::max(sum / double(frame), 1.0) / (32768.0 * 32768.0)));
  }
  std::vector<double> sorted = levels;
  std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 10, sorted.end());
  const double threshold = std::max(sorted[sorted.size() / 10] + 15, -50.0);
  const auto longGap = static_cast<std::size_t>(kLongPauseSeconds * 50);
  std::size_t first = levels.size(), last = 0, gap = 0, paused = 0;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    if (levels[i] < threshold) {
      ++gap;
      continue;
    }
    if (first == levels.size()) {
      first = i;
    } else if (gap >= longGap) {
      ++out.longPauses;
      paused += gap;
    }
    last = i;
    gap = 0;
  }
  if (first == levels.size()) return out;
  out.speakingSeconds = double(last - first + 1 - paused) / 50.0;
  return out;
}

}  // namespace backend
