#include "media/commands.hpp"

#include <future>
#include <memory>
#include <utility>

#include "media/state.hpp"
#include "shell/runtime.hpp"

namespace media {

MediaStateSlot& MEDIA_STATE() {
  static auto& slot = *new MediaStateSlot;
  return slot;
}

MediaState media_state_snapshot() {
  auto& slot = MEDIA_STATE();
  std::lock_guard lock(slot.mutex);
  return slot.state;
}

std::optional<SavedPlayer> pause_step() {
  return std::nullopt;
}

shell::Answer media_pause_with(const PauseStep& step) {
  auto& slot = MEDIA_STATE();
  {
    std::lock_guard lock(slot.mutex);
    slot.state.paused = true;
    // A player is already paused, or a pause step already runs.
    if (slot.state.saved || slot.state.pausing) return shell::Answer::value();
    slot.state.pausing = true;
  }
  auto found = std::make_shared<std::promise<std::optional<SavedPlayer>>>();
  auto player = found->get_future();
  shell::spawn_blocking_task([found, step] {
    std::optional<SavedPlayer> result;
    try {
      result = step();
    } catch (...) {
      // A failed step counts as finding no player.
    }
    found->set_value(std::move(result));
  });
  auto paused_player = player.get();
  std::optional<SavedPlayer> discarded;
  {
    std::lock_guard lock(slot.mutex);
    slot.state.pausing = false;
    // A resume that came in during the step wins: its player is not kept.
    if (paused_player && slot.state.paused) {
      discarded = std::exchange(slot.state.saved, std::move(paused_player));
    }
  }
  return shell::Answer::value();
}

shell::Answer media_pause() {
  return media_pause_with(pause_step);
}

shell::Answer media_resume() {
  std::optional<SavedPlayer> player;
  {
    auto& slot = MEDIA_STATE();
    std::lock_guard lock(slot.mutex);
    slot.state.paused = false;
    player = std::exchange(slot.state.saved, std::nullopt);
  }
  // Nothing to resume here: no pause step ever finds a player.
  return shell::Answer::value();
}

}  // namespace media
