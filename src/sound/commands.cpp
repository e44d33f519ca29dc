#include "sound/commands.hpp"

#include <string>
#include <vector>

#include "audio/pulse/pulse_audio.hpp"
#include "sound/engine.hpp"
#include "sound/synth.hpp"
#include "sound/system_bell.hpp"

namespace sound {
namespace {

// SOUND_REQUESTS with its thread: started once, never destroyed.
SoundEngine& sound_engine() {
  static SoundEngine& engine = *new SoundEngine(audio::pulse_audio_backend());
  return engine;
}

void play_sound(Sound sound, Style style) {
  if (sound == Sound::error) {
    ring_system_bell();
    return;
  }
  auto tones = tones_of(sound);
  sound_engine().request(SoundRequest{std::vector<Tone>(tones.begin(), tones.end()), style});
}

}  // namespace

std::optional<Sound> read_sound(const shell::Json& value) {
  if (!value.is_string()) return std::nullopt;
  const auto& name = value.get_ref<const std::string&>();
  if (name == "begin") return Sound::begin;
  if (name == "lock") return Sound::lock;
  if (name == "confirm") return Sound::confirm;
  if (name == "cancel") return Sound::cancel;
  if (name == "error") return Sound::error;
  return std::nullopt;
}

std::optional<Style> read_style(const shell::Json& value) {
  if (!value.is_string()) return std::nullopt;
  const auto& name = value.get_ref<const std::string&>();
  if (name == "punt") return Style::punt;
  if (name == "tap") return Style::tap;
  return std::nullopt;
}

shell::Answer sound_play(Sound sound, Style style) {
  play_sound(sound, style);
  return shell::Answer::value(nullptr);
}

void init_sound_engine() {
  sound_engine();
}

}  // namespace sound
