#include "media/commands.hpp"

#include <utility>

namespace media {

std::optional<SavedPlayer> pause_step() {
  return std::nullopt;
}

shell::Answer media_pause(Media& media) {
  bool run_step = media.state.with([](MediaState& state) {
    state.paused = true;
    // A player is already paused, or a pause step already runs.
    if (state.saved || state.pausing) return false;
    state.pausing = true;
    return true;
  });
  if (!run_step) return shell::Answer::value();
  std::optional<SavedPlayer> paused_player;
  try {
    paused_player = media.pause();
  } catch (...) {
    // A failed step counts as finding no player.
  }
  std::optional<SavedPlayer> discarded;
  media.state.with([&](MediaState& state) {
    state.pausing = false;
    // A resume that came in during the step wins: its player is not kept.
    if (paused_player && state.paused)
      discarded = std::exchange(state.saved, std::move(paused_player));
  });
  return shell::Answer::value();
}

shell::Answer media_resume(Media& media) {
  // Nothing to resume here: no pause step ever finds a player.
  std::optional<SavedPlayer> player = media.state.with([](MediaState& state) {
    state.paused = false;
    return std::exchange(state.saved, std::nullopt);
  });
  return shell::Answer::value();
}

}  // namespace media
