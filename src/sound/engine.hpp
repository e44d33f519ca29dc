// The sound thread: it owns the render stream (paused while nothing plays), turns each request into
// a voice at the output's rate, and reopens the output after an error or a change of the default
// output device. The render callback mixes the voices.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/audio_backend.hpp"
#include "common/thread_channel.hpp"
#include "sound/synth.hpp"

namespace sound {

struct SoundRequest {
  std::vector<Tone> tones;
  Style style = Style::punt;
};

// What the sound thread and the render callback share.
struct SoundShared {
  std::mutex voices_mutex;  // SOUND_VOICES
  std::vector<Voice> voices;
  std::atomic<bool> output_failed{false};  // SOUND_OUTPUT_FAILED
};

class SoundEngine {
 public:
  // Starts the sound thread, which opens the output at once.
  explicit SoundEngine(std::shared_ptr<audio::AudioBackend> backend,
                       std::chrono::milliseconds poll = std::chrono::milliseconds(100));
  // Ends the sound thread and waits for it. The program's engine is never destroyed.
  ~SoundEngine();
  SoundEngine(const SoundEngine&) = delete;
  SoundEngine& operator=(const SoundEngine&) = delete;

  // Queues a sound; never waits for audio.
  void request(SoundRequest request);

  const std::shared_ptr<SoundShared>& shared() const { return shared_; }

 private:
  std::shared_ptr<SoundShared> shared_;
  common::ChannelSender<SoundRequest> requests_;
  std::thread thread_;
};

}  // namespace sound
