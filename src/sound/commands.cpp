/*
 * Reads the page's sound and style names and plays what they ask for. The error sound goes to the
 * bell hook without touching the engine, while the others become tones queued on an engine started
 * on first need.
 */
#include "sound/commands.hpp"

#include <string>
#include <vector>

#include "sound/engine.hpp"
#include "sound/synth.hpp"

namespace sound {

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

void init_sound_engine(Sounds& sounds) {
  // If the set-up hook and a first sound arrive together, one builds the engine and the other
  // waits here, so the pointer is set for both afterwards.
  std::call_once(sounds.started, [&] { sounds.engine = new SoundEngine(sounds.output); });
}

shell::Answer sound_play(Sounds& sounds, Sound sound, Style style) {
  if (sound == Sound::error) {
    sounds.ring_bell();
  } else {
    init_sound_engine(sounds);
    auto tones = tones_of(sound);
    sounds.engine->request(SoundRequest{std::vector<Tone>(tones.begin(), tones.end()), style});
  }
  return shell::Answer::value(nullptr);
}

}  // namespace sound
