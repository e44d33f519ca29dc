// Pausing other applications' media while the user records. No player can be reached here, so the
// pause step finds none and only the flags move.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/guarded.hpp"

namespace media {

// The player that a pause stopped, to be resumed later.
struct SavedPlayer {
  std::string id;
  std::uint64_t value = 0;
};

struct MediaState {
  std::optional<SavedPlayer> saved;
  bool paused = false;   // a pause was asked for and no resume since
  bool pausing = false;  // a pause step is running
};

// Pauses whatever plays and answers the player it paused. Blocking; here it finds none.
using PauseStep = std::function<std::optional<SavedPlayer>()>;
std::optional<SavedPlayer> pause_step();

// The media control of the process.
struct Media {
  common::Guarded<MediaState> state;  // MEDIA_STATE
  PauseStep pause = pause_step;
};

}  // namespace media
