// Bodies of the media pause and resume commands.
#pragma once

#include "media/state.hpp"
#include "shell/api.hpp"

namespace media {

// Waits for the pause step: the program runs it on the blocking pool.
shell::Answer media_pause(Media& media);
shell::Answer media_resume(Media& media);

}  // namespace media
