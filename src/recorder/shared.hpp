// The one record the recorder thread, the recorder commands and the capture callbacks share.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "recorder/resampler.hpp"
#include "shell/api.hpp"

namespace recorder {

using Clock = std::chrono::steady_clock;

// Guarded by `mutex` as a whole (the recorder mutex).
struct RecorderShared {
  std::mutex mutex;

  // Mono samples at 16 kHz not yet sent (recording) or kept as pre-roll (idle).
  std::vector<float> out;
  // Resampler state: input samples waiting, kernel table, read position and step.
  Resampler resampler;

  std::string microphone_id;  // empty: the default input
  std::optional<Clock::time_point> start_at;
  std::optional<Clock::time_point> stop_at;
  shell::UiChannelPtr channel;  // set while recording
  std::uint64_t mute_samples = 0;
  std::uint64_t sent_samples = 0;
  std::uint64_t generation = 0;
  bool stop_reached = false;
  bool stream_failed = false;
  bool picked_missing = false;
  bool picked_failed = false;
  bool stream_open = false;
  bool keep_ready = false;
  // Signalled when a waiting stop may end: the stop instant was captured, or the stream failed or
  // closed. The stop then answers at once instead of at its next poll.
  std::condition_variable stop_wake;

  // Scratch for one buffer's resampled output, reused so the capture callback does not allocate.
  std::vector<float> batch;
};

}  // namespace recorder
