// The overlay window's docking, delayed hide, drag with guides and pointer hit-testing.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "overlay/platform.hpp"
#include "overlay/shape.hpp"
#include "overlay/types.hpp"
#include "shell/api.hpp"

namespace overlay {

// The overlay's inner size and how far it hangs over the edge it docks to, in logical pixels.
inline constexpr double kOverlayWidth = 520;
inline constexpr double kOverlayHeight = 340;
inline constexpr double kOverhang = 12;
// The nearest-edge anchors sit this far inside each edge, logical pixels.
inline constexpr double kAnchorInset = 24;

inline constexpr std::chrono::milliseconds kHideDelay{500};
inline constexpr std::chrono::milliseconds kHitTestInterval{30};
// The page sends a drag step for every pointer move; a drag with no step for this long lost its
// page (reload, crash) or its drop, and is ended so the overlay stops taking the pointer.
inline constexpr std::chrono::milliseconds kSilentDragLimit{5000};

// Rounds to the nearest integer, halves away from zero, saturating at the 32-bit range; NaN is 0.
std::int32_t to_pixel(double value);

// The overlay's outer top-left corner when docked at `slot` of the monitor's work area.
PixelPoint docked_position(const MonitorInfo& monitor, Slot slot);

// The edge whose anchor is nearest to the point; ties go to top, bottom, left, right in order.
Slot nearest_overlay_edge(const MonitorInfo& monitor, double px, double py);

// Left and top edges inside, right and bottom outside; nothing contains a NaN point.
bool rect_contains(const Rect& rect, double px, double py);

// The live rectangles the overlay page reported, replaced whole by each report.
class HitRects {
 public:
  void replace(std::vector<Rect> rects);
  bool any_contains(double px, double py) const;

 private:
  mutable std::mutex mutex_;
  std::vector<Rect> rects_;
};

struct DragOffset {
  double x = 0, y = 0;
};

struct OverlayState {
  std::optional<DragOffset> drag_offset;  // present while a drag runs
  std::optional<MonitorInfo> monitor;     // under the cursor when the overlay last came on screen
  bool visible = false;                   // whether the page wants the overlay on screen
  Slot slot = Slot::bottom;
};

// Owns OVERLAY_STATE and runs every overlay rule against the platform. Every step that reads or
// writes the state holds its mutex for the whole step, window requests included.
class OverlayController {
 public:
  OverlayController(OverlayPlatform& platform, HitRects& hit_rects);
  OverlayController(const OverlayController&) = delete;
  OverlayController& operator=(const OverlayController&) = delete;

  // Start-up: docks the overlay at the initial edge on the monitor that holds it, makes it
  // click-through and starts the hit-test poll, which runs while the overlay shows. An error means
  // the overlay is unusable.
  common::Outcome start();

  shell::Answer show(bool visible);
  shell::Answer place(Slot slot);
  shell::Answer drag();
  shell::Answer drop();

  // The page reported what it paints now: the overlay window is cut to it.
  void surfaces_changed(const std::vector<Surface>& surfaces);

  OverlayState state() const;

 private:
  std::optional<MonitorInfo> docking_monitor_locked();
  void place_locked();
  common::Outcome prepare_guides_locked(const MonitorInfo& monitor);
  void end_silent_drag_locked();
  void hide_if_unwanted();
  void watch_drag(std::uint64_t generation, std::chrono::milliseconds after);
  void check_drag(std::uint64_t generation);
  void ensure_hit_test();
  void schedule_hit_test();
  // One pass of the poll; answers whether to go on (false once the overlay is hidden).
  bool hit_test_pass();
  void emit_guides_locked(std::optional<Slot> slot);
  void reshape_guides_locked();

  OverlayPlatform& platform_;
  HitRects& hit_rects_;

  mutable std::mutex state_mutex_;  // OVERLAY_STATE
  OverlayState state_;
  std::uint64_t drag_generation_ = 0;
  std::chrono::steady_clock::time_point last_drag_step_{};

  // Each window is cut to what it draws; the last shape asked for, so that an unchanged one is
  // not sent again.
  struct SentShape {
    bool known = false;  // false until the first request succeeds, and after a failed one
    std::vector<ShapeBox> shape;
  };
  void send_shape_locked(Window window, SentShape& sent, std::vector<ShapeBox> shape);
  SentShape overlay_shape_;
  SentShape guides_shape_;
  std::optional<std::pair<double, double>> guides_size_;  // logical, once the guides were fitted
  std::optional<Slot> guides_highlight_;                  // the edge last sent in "guides"

  // The click-through state last requested by the hit-test poll; only the poll touches it.
  bool passthrough_ = true;
  std::atomic<bool> hit_testing_{false};  // a pass of the poll is pending
};

// The overlay of the process: the page's rectangles, and the controller once start-up built it.
struct Overlay {
  HitRects hit_rects;                                   // HIT_RECTS
  std::atomic<OverlayController*> controller{nullptr};  // never freed: timers refer to it
};

}  // namespace overlay
