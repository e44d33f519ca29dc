// Pausing other applications' media while the user records. No player can be reached here, so the
// pause step finds none and only the flags move.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "shell/api.hpp"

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

struct MediaStateSlot {
  std::mutex mutex;
  MediaState state;
};
MediaStateSlot& MEDIA_STATE();

MediaState media_state_snapshot();

// Pauses whatever plays and answers the player it paused. Blocking; here it finds none.
using PauseStep = std::function<std::optional<SavedPlayer>()>;
std::optional<SavedPlayer> pause_step();

// The body of media_pause with the pause step given, run on the blocking pool.
shell::Answer media_pause_with(const PauseStep& step);

}  // namespace media
