// Bodies of the media pause and resume commands.
#pragma once

#include "shell/api.hpp"

namespace media {

shell::Answer media_pause();  // async
shell::Answer media_resume();

}  // namespace media
