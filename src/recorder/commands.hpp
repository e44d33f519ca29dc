// Bodies of the recorder commands. The asynchronous ones block their runtime task until done.
#pragma once

#include <string>

#include "shell/api.hpp"

namespace recorder {

shell::Answer recorder_start(double after, shell::UiChannelPtr channel);  // async
shell::Answer recorder_stop();                                             // async
shell::Answer recorder_mute(double seconds);
shell::Answer recorder_keep_ready(bool ready);
shell::Answer recorder_microphone(std::string id);
shell::Answer recorder_microphones();  // async

}  // namespace recorder
