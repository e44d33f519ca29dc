#pragma once
// What a dictation's audio says about its fluency: how long the speaker spoke, and how often they
// stopped mid-speech to search for a word.
#include <cstdint>
#include <span>

namespace backend {

struct SpeechPauses {
  double speakingSeconds = 0;  // from the first to the last speech, without the long pauses
  std::int64_t longPauses =
      0;  // silences of kLongPauseSeconds or more between two stretches of speech
};

inline constexpr double kLongPauseSeconds = 1.5;

// Speech is a 20 ms frame clearly above the recording's own quiet (its 10th percentile level plus
// 15 dB, and at least -50 dBFS).
SpeechPauses speechPauses(std::span<const std::int16_t> samples, int sampleRate);

}  // namespace backend
