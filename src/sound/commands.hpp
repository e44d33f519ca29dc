// Body of the feedback-sound command, its argument types and the sound service.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "audio/audio_backend.hpp"
#include "shell/api.hpp"

namespace sound {

enum class Sound { begin, lock, confirm, cancel, error };
enum class Style { punt, tap };

// Variant names as the page sends them ("begin", …; "punt", "tap").
std::optional<Sound> read_sound(const shell::Json& value);
std::optional<Style> read_style(const shell::Json& value);

class SoundEngine;

// The feedback sounds: the output the tones go to and the desktop's own alert for "error".
struct Sounds {
  Sounds(std::shared_ptr<audio::AudioBackend> output, std::function<void()> ring_bell)
      : output(std::move(output)), ring_bell(std::move(ring_bell)) {}
  Sounds(const Sounds&) = delete;
  Sounds& operator=(const Sounds&) = delete;

  std::shared_ptr<audio::AudioBackend> output;
  std::function<void()> ring_bell;
  std::once_flag started;
  SoundEngine* engine = nullptr;  // SOUND_REQUESTS with its thread; never destroyed
};

shell::Answer sound_play(Sounds& sounds, Sound sound, Style style);

// Starts the sound engine once; the set-up hook calls it, and the first sound if it comes first.
void init_sound_engine(Sounds& sounds);

}  // namespace sound
