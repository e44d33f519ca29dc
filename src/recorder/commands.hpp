// Bodies of the recorder commands. recorder_start and recorder_stop run on the recorder's lane, one
// at a time in call order; recorder_microphones waits on the sound server, on the blocking pool.
#pragma once

#include <chrono>
#include <string>

#include "audio/audio_backend.hpp"
#include "recorder/recorder.hpp"
#include "shell/api.hpp"

namespace recorder {

// `called`: when the command arrived, before it waited for an earlier start or stop.
shell::Answer recorder_start(Recorder& recorder, Clock::time_point called, double after,
                             shell::UiChannelPtr channel);
shell::Answer recorder_stop(Recorder& recorder);
shell::Answer recorder_mute(Recorder& recorder, double seconds);
shell::Answer recorder_keep_ready(Recorder& recorder, bool ready);
shell::Answer recorder_microphone(Recorder& recorder, std::string id);
shell::Answer recorder_microphones(audio::AudioBackend& backend);

}  // namespace recorder
