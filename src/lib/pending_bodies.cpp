// Stand-ins for command bodies whose modules are not in this build yet. Each block belongs to one
// module and is deleted when that module arrives; until then its commands answer that they are not
// available, so the dispatcher and the front end can already be exercised end to end.

#include "shell/api.hpp"

namespace {
shell::Answer not_available() {
  return shell::Answer::fail("not available in this build yet");
}
}  // namespace

// ---- recorder ----
#include "recorder/commands.hpp"
namespace recorder {
shell::Answer recorder_start(double, shell::UiChannelPtr) {
  return not_available();
}
shell::Answer recorder_stop() {
  return not_available();
}
shell::Answer recorder_mute(double) {
  return not_available();
}
shell::Answer recorder_keep_ready(bool) {
  return not_available();
}
shell::Answer recorder_microphone(std::string) {
  return not_available();
}
shell::Answer recorder_microphones() {
  return not_available();
}
}  // namespace recorder

// ---- sound ----
#include "sound/commands.hpp"
namespace sound {
std::optional<Sound> read_sound(const shell::Json&) {
  return Sound::begin;
}
std::optional<Style> read_style(const shell::Json&) {
  return Style::punt;
}
shell::Answer sound_play(Sound, Style) {
  return not_available();
}
void init_sound_engine() {}
}  // namespace sound

