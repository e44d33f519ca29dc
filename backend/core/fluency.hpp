#pragma once
// What a dictation's audio says about its fluency: how long the speaker spoke, and how often they
// stopped mid-speech to search for a word.
#include <cstdint>
#include <span>
#include <vector>

namespace backend {

struct SpeechPauses {
  double speakingSeconds = 0;  // from the first to the last speech, without the long pauses
  std::int64_t longPauses =
      0;  // silences of kLongPauseSeconds or more between two stretches of speech
};

inline constexpr double kLongPauseSeconds = 1.5;

// The level of each 20 ms frame of a recording fed in pieces, in order. Speech is a frame clearly
// above the recording's own quiet (its 10th percentile level plus 15 dB, and at least -50 dBFS).
class SpeechLevels {
 public:
  explicit SpeechLevels(int sampleRate) : frame_(static_cast<std::size_t>(sampleRate) / 50) {}
  void add(std::span<const std::int16_t> samples);
  void addSilence(std::int64_t count);  // samples that never arrived
  SpeechPauses pauses() const;

 private:
  void sample(double value);
  std::size_t frame_;
  std::size_t inFrame_ = 0;
  double sum_ = 0;
  std::vector<double> levels_;  // dBFS per frame
};

SpeechPauses speechPauses(std::span<const std::int16_t> samples, int sampleRate);

}  // namespace backend
