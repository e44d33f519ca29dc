// The overlay logic's platform over the shell's windows (UI thread).
#pragma once

#include <memory>

#include "overlay/platform.hpp"
#include "shell/api.hpp"
#include "shell/windows.hpp"

namespace overlay {

// The overlay window: built hidden at start-up, transparent and click-through, never focused.
shell::WindowSpec overlay_window_spec();

std::unique_ptr<OverlayPlatform> make_gtk_overlay_platform(shell::ShellHandlePtr app);

}  // namespace overlay
