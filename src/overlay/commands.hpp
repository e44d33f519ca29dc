// Bodies of the overlay commands.
#pragma once

#include <memory>
#include <vector>

#include "overlay/platform.hpp"
#include "overlay/types.hpp"
#include "shell/api.hpp"

namespace overlay {

shell::Answer overlay_show(const shell::ShellHandlePtr& app, bool visible);
shell::Answer overlay_drag(const shell::ShellHandlePtr& app);
shell::Answer overlay_drop(const shell::ShellHandlePtr& app);
shell::Answer overlay_place(const shell::ShellHandlePtr& app, Slot slot);
shell::Answer overlay_hit_rects(std::vector<Rect> rects);

// Builds the process's overlay controller over `platform` and starts it (see
// OverlayController::start). Until then the overlay commands answer "no overlay".
RequestError start_overlay(std::unique_ptr<OverlayPlatform> platform);

}  // namespace overlay
