// Bodies of the overlay commands.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "overlay/overlay.hpp"
#include "overlay/platform.hpp"
#include "overlay/types.hpp"
#include "shell/api.hpp"

namespace overlay {

shell::Answer overlay_show(Overlay& overlay, const shell::ShellHandlePtr& app, bool visible);
shell::Answer overlay_drag(Overlay& overlay, const shell::ShellHandlePtr& app);
shell::Answer overlay_drop(Overlay& overlay, const shell::ShellHandlePtr& app);
shell::Answer overlay_place(Overlay& overlay, const shell::ShellHandlePtr& app, Slot slot);
// The page's live rectangles and, when it sends them, the surfaces it paints.
shell::Answer overlay_hit_rects(Overlay& overlay, std::vector<Rect> rects,
                                const std::optional<std::vector<Surface>>& surfaces);

// Builds the overlay's controller over `platform` and starts it (see OverlayController::start).
// Until then the overlay commands answer "no overlay".
common::Outcome start_overlay(Overlay& overlay, std::unique_ptr<OverlayPlatform> platform);

}  // namespace overlay
