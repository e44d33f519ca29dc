// What the overlay logic needs from the windowing system: monitors, the cursor, requests on the
// "overlay" and "guides" windows, the "guides" event, timers on the UI loop and a clock. The GTK
// adapter implements it over the shell; unit tests use a fake with several monitors.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include <vector>

#include "overlay/shape.hpp"
#include "overlay/types.hpp"

namespace overlay {

// Called on the UI loop: the overlay commands are synchronous and timers run there. Some calls
// are made while OVERLAY_STATE is held, so an implementation must never wait for a thread that
// could itself be waiting for that lock.
class OverlayPlatform {
 public:
  virtual ~OverlayPlatform() = default;

  virtual bool window_exists(Window window) = 0;
  // Builds the hidden, transparent, undecorated guides window ("Quillo guides").
  virtual common::Outcome build_guides_window() = 0;

  virtual common::Outcome set_window_visible(Window window, bool visible) = 0;
  // Outer top-left corner and size, physical pixels.
  virtual common::Outcome set_window_position(Window window, PixelPoint position) = 0;
  virtual common::Outcome set_window_size(Window window, std::uint32_t width,
                                          std::uint32_t height) = 0;
  virtual common::Outcome set_cursor_passthrough(Window window, bool passthrough) = 0;
  // Cuts the window to `shape` (logical pixels from its top-left): only those pixels show.
  virtual common::Outcome set_window_shape(Window window, const std::vector<ShapeBox>& shape) = 0;

  virtual common::Result<bool> is_window_visible(Window window) = 0;
  virtual common::Result<PixelPoint> window_frame_origin(Window window) = 0;
  virtual common::Result<double> window_scale_factor(Window window) = 0;
  // None when the query fails or the window is on no monitor.
  virtual std::optional<MonitorInfo> monitor_of_window(Window window) = 0;

  virtual common::Result<ScreenPoint> mouse_screen_position() = 0;
  // None when no monitor contains the point.
  virtual std::optional<MonitorInfo> monitor_at_point(ScreenPoint point) = 0;

  // The "guides" event to the guides window: an edge name or null. Failures are dropped.
  virtual void emit_guides(std::optional<Slot> slot) = 0;

  // Runs `work` once on the UI loop after `delay`.
  virtual void run_after(std::chrono::milliseconds delay, std::function<void()> work) = 0;
  virtual std::chrono::steady_clock::time_point now() = 0;
};

}  // namespace overlay
