/*
 * Thin adapters that turn each recorder command into one call and wrap the outcome as an answer.
 * Start and stop pass on the recorder's own answer, while the setters answer null once their call
 * returns.
 */
#include "recorder/commands.hpp"

#include <utility>

namespace recorder {

shell::Answer recorder_start(Recorder& recorder, Clock::time_point called, double after,
                             shell::UiChannelPtr channel) {
  return recorder.start(after, std::move(channel), called);
}

shell::Answer recorder_stop(Recorder& recorder) {
  return recorder.stop();
}

shell::Answer recorder_mute(Recorder& recorder, double seconds) {
  recorder.mute(seconds);
  return shell::Answer::value(nullptr);
}

shell::Answer recorder_keep_ready(Recorder& recorder, bool ready) {
  recorder.keep_ready(ready);
  return shell::Answer::value(nullptr);
}

shell::Answer recorder_microphone(Recorder& recorder, std::string id) {
  recorder.select_microphone(std::move(id));
  return shell::Answer::value(nullptr);
}

shell::Answer recorder_microphones(audio::AudioBackend& backend) {
  // Every exception ends here, so the caller cannot tell a failed listing from a machine without
  // microphones.
  try {
    return shell::Answer::value(list_microphones(backend));
  } catch (...) {
    return shell::Answer::value(shell::OrderedJson::array());  // a failed listing lists nothing
  }
}

}  // namespace recorder
