#include "recorder/commands.hpp"

#include <future>
#include <memory>
#include <utility>

#include "audio/pulse/pulse_audio.hpp"
#include "recorder/recorder.hpp"
#include "recorder/report.hpp"
#include "shell/runtime.hpp"

namespace recorder {
namespace {

// RECORDER: created by the first command that needs it, never destroyed (its threads outlive exit).
Recorder& recorder_service() {
  static Recorder& service =
      *new Recorder(RecorderEnv{audio::pulse_audio_backend(), RecorderTimings{},
                                report_recorder_problem, log_recorder_error});
  return service;
}

}  // namespace

shell::Answer recorder_start(double after, shell::UiChannelPtr channel) {
  return recorder_service().start(after, std::move(channel));
}

shell::Answer recorder_stop() {
  return recorder_service().stop();
}

shell::Answer recorder_mute(double seconds) {
  recorder_service().mute(seconds);
  return shell::Answer::value(nullptr);
}

shell::Answer recorder_keep_ready(bool ready) {
  recorder_service().keep_ready(ready);
  return shell::Answer::value(nullptr);
}

shell::Answer recorder_microphone(std::string id) {
  recorder_service().select_microphone(std::move(id));
  return shell::Answer::value(nullptr);
}

shell::Answer recorder_microphones() {
  // The listing talks to the sound server, so it runs on the pool meant for blocking calls.
  auto listed = std::make_shared<std::promise<shell::OrderedJson>>();
  auto list = listed->get_future();
  shell::spawn_blocking_task([listed] {
    try {
      listed->set_value(list_microphones(*audio::pulse_audio_backend()));
    } catch (...) {
      listed->set_value(shell::OrderedJson::array());
    }
  });
  return shell::Answer::value(list.get());
}

}  // namespace recorder
