// Body of the feedback-sound command and its argument types.
#pragma once

#include <optional>

#include "shell/api.hpp"

namespace sound {

enum class Sound { begin, lock, confirm, cancel, error };
enum class Style { punt, tap };

// Variant names as the page sends them ("begin", …; "punt", "tap").
std::optional<Sound> read_sound(const shell::Json& value);
std::optional<Style> read_style(const shell::Json& value);

shell::Answer sound_play(Sound sound, Style style);

// Starts the sound engine; called once by the set-up hook.
void init_sound_engine();

}  // namespace sound
