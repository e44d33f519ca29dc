#include "overlay/overlay.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <utility>

namespace overlay {

std::int32_t to_pixel(double value) {
  // A plain cast is undefined outside the 32-bit range and for NaN; saturate instead.
  if (std::isnan(value)) return 0;
  const double rounded = std::round(value);
  constexpr auto lowest = std::numeric_limits<std::int32_t>::min();
  constexpr auto highest = std::numeric_limits<std::int32_t>::max();
  if (rounded <= static_cast<double>(lowest)) return lowest;
  if (rounded >= static_cast<double>(highest)) return highest;
  return static_cast<std::int32_t>(rounded);
}

PixelPoint docked_position(const MonitorInfo& monitor, Slot slot) {
  const double ax = monitor.work_area.x;
  const double ay = monitor.work_area.y;
  const double aw = monitor.work_area.width;
  const double ah = monitor.work_area.height;
  const double s = monitor.scale_factor;
  // Centred on the work area, then pushed to the edge so that it hangs over it by the overhang.
  const double cx = ax + (aw - kOverlayWidth * s) * 0.5;
  const double cy = ay + (ah - kOverlayHeight * s) * 0.5;
  double x = cx;
  double y = cy;
  switch (slot) {
    case Slot::top:
      y = ay - kOverhang * s;
      break;
    case Slot::bottom:
      y = (ay + ah) - (kOverlayHeight - kOverhang) * s;
      break;
    case Slot::left:
      x = ax - kOverhang * s;
      break;
    case Slot::right:
      x = (ax + aw) - (kOverlayWidth - kOverhang) * s;
      break;
  }
  const std::int32_t px = to_pixel(x);
  const std::int32_t py = to_pixel(y);
  return {px, py};
}

Slot nearest_overlay_edge(const MonitorInfo& monitor, double px, double py) {
  const double ax = monitor.work_area.x;
  const double ay = monitor.work_area.y;
  const double aw = monitor.work_area.width;
  const double ah = monitor.work_area.height;
  const double h = kAnchorInset * monitor.scale_factor;
  struct Anchor {
    Slot slot;
    double x, y;
  };
  const std::array<Anchor, 4> anchors{{
      {Slot::top, ax + aw * 0.5, ay + h},
      {Slot::bottom, ax + aw * 0.5, (ay + ah) - h},
      {Slot::left, ax + h, ay + ah * 0.5},
      {Slot::right, (ax + aw) - h, ay + ah * 0.5},
  }};
  Slot best = Slot::top;
  double best_distance = std::hypot(anchors[0].x - px, anchors[0].y - py);
  for (std::size_t i = 1; i < anchors.size(); ++i) {
    const double distance = std::hypot(anchors[i].x - px, anchors[i].y - py);
    if (distance < best_distance) {
      best = anchors[i].slot;
      best_distance = distance;
    }
  }
  return best;
}

bool rect_contains(const Rect& rect, double px, double py) {
  return rect.x <= px && px < rect.x + rect.width && rect.y <= py && py < rect.y + rect.height;
}

void HitRects::replace(std::vector<Rect> rects) {
  std::lock_guard lock(mutex_);
  rects_ = std::move(rects);
}

bool HitRects::any_contains(double px, double py) const {
  std::lock_guard lock(mutex_);
  for (const Rect& rect : rects_) {
    if (rect_contains(rect, px, py)) return true;
  }
  return false;
}

OverlayController::OverlayController(OverlayPlatform& platform, HitRects& hit_rects)
    : platform_(platform), hit_rects_(hit_rects) {}

common::Outcome OverlayController::start() {
  {
    std::lock_guard lock(state_mutex_);
    place_locked();
  }
  if (auto done = platform_.set_cursor_passthrough(Window::overlay, true); !done) return done;
  passthrough_ = true;
  ensure_hit_test();
  std::lock_guard lock(state_mutex_);
  // Nothing is painted until the page reports what it draws.
  send_shape_locked(Window::overlay, overlay_shape_, std::vector<ShapeBox>{});
  return {};
}

void OverlayController::surfaces_changed(const std::vector<Surface>& surfaces) {
  std::lock_guard lock(state_mutex_);
  if (!platform_.window_exists(Window::overlay)) return;
  send_shape_locked(Window::overlay, overlay_shape_,
                    overlay_shape(surfaces, kOverlayWidth, kOverlayHeight));
}

void OverlayController::reshape_guides_locked() {
  if (!guides_size_ || !platform_.window_exists(Window::guides)) return;
  send_shape_locked(Window::guides, guides_shape_,
                    guides_shape(guides_size_->first, guides_size_->second, guides_highlight_));
}

void OverlayController::send_shape_locked(Window window, SentShape& sent,
                                          std::vector<ShapeBox> shape) {
  if (sent.known && sent.shape == shape) return;
  // After a failed request the window's shape is unknown: the next change sends whatever it is.
  sent.known = static_cast<bool>(platform_.set_window_shape(window, shape));
  sent.shape = std::move(shape);
}

void OverlayController::emit_guides_locked(std::optional<Slot> slot) {
  platform_.emit_guides(slot);
  guides_highlight_ = slot;
  reshape_guides_locked();
}

OverlayState OverlayController::state() const {
  std::lock_guard lock(state_mutex_);
  return state_;
}

std::optional<MonitorInfo> OverlayController::docking_monitor_locked() {
  if (state_.monitor) return state_.monitor;
  return platform_.monitor_of_window(Window::overlay);
}

void OverlayController::place_locked() {
  const std::optional<MonitorInfo> monitor = docking_monitor_locked();
  if (!monitor) return;
  // A failed move leaves the window where it is; nobody could act on the error.
  (void)platform_.set_window_position(Window::overlay, docked_position(*monitor, state_.slot));
}

shell::Answer OverlayController::show(bool visible) {
  if (!platform_.window_exists(Window::overlay)) return shell::Answer::fail("no overlay");
  {
    std::lock_guard lock(state_mutex_);
    if (visible && !state_.visible) {
      // Coming on screen: it appears on the monitor the user is looking at, and stays there
      // until it next comes on screen.
      const common::Result<ScreenPoint> cursor = platform_.mouse_screen_position();
      state_.monitor = cursor ? platform_.monitor_at_point(*cursor) : std::optional<MonitorInfo>{};
    }
    state_.visible = visible;
    if (!state_.drag_offset) place_locked();
  }
  if (visible) {
    if (auto done = platform_.set_window_visible(Window::overlay, true); !done) {
      return shell::Answer::fail(done.error());
    }
    ensure_hit_test();
    return shell::Answer::value();
  }
  // Each hide waits on its own timer and decides at expiry, so a show inside the delay (or a
  // drag) keeps the window on screen without any cancelling.
  platform_.run_after(kHideDelay, [this] { hide_if_unwanted(); });
  return shell::Answer::value();
}

void OverlayController::hide_if_unwanted() {
  std::lock_guard lock(state_mutex_);
  if (state_.visible || state_.drag_offset) return;
  (void)platform_.set_window_visible(Window::overlay, false);
}

shell::Answer OverlayController::place(Slot slot) {
  if (!platform_.window_exists(Window::overlay)) return shell::Answer::fail("no overlay");
  std::lock_guard lock(state_mutex_);
  state_.slot = slot;
  if (!state_.drag_offset) place_locked();
  return shell::Answer::value();
}

common::Outcome OverlayController::prepare_guides_locked(const MonitorInfo& monitor) {
  if (!platform_.window_exists(Window::guides)) {
    if (auto done = platform_.build_guides_window(); !done) return done;
    if (auto done = platform_.set_cursor_passthrough(Window::guides, true); !done) return done;
  }
  const ScreenArea& area = monitor.work_area;
  if (auto done = platform_.set_window_position(Window::guides, {area.x, area.y}); !done)
    return done;
  if (auto done = platform_.set_window_size(Window::guides, area.width, area.height); !done) {
    return done;
  }
  const double scale = monitor.scale_factor > 0 ? monitor.scale_factor : 1.0;
  guides_size_ = {area.width / scale, area.height / scale};
  reshape_guides_locked();
  return platform_.set_window_visible(Window::guides, true);
}

shell::Answer OverlayController::drag() {
  if (!platform_.window_exists(Window::overlay)) return shell::Answer::fail("no overlay");
  const common::Result<ScreenPoint> cursor_query = platform_.mouse_screen_position();
  if (!cursor_query) return shell::Answer::fail(cursor_query.error());
  const ScreenPoint cursor = *cursor_query;

  std::lock_guard lock(state_mutex_);
  last_drag_step_ = platform_.now();
  const std::optional<MonitorInfo> monitor = docking_monitor_locked();
  if (!state_.drag_offset) {
    const common::Result<PixelPoint> origin = platform_.window_frame_origin(Window::overlay);
    if (!origin) return shell::Answer::fail(origin.error());
    state_.drag_offset = DragOffset{origin->x - cursor.x, origin->y - cursor.y};
    watch_drag(++drag_generation_, kSilentDragLimit);
    if (monitor) {
      // Guides are tried once per drag: a failure here is not retried by later steps.
      if (auto done = prepare_guides_locked(*monitor); !done)
        return shell::Answer::fail(done.error());
    }
  }

  const PixelPoint target{to_pixel(state_.drag_offset->x + cursor.x),
                          to_pixel(state_.drag_offset->y + cursor.y)};
  if (auto done = platform_.set_window_position(Window::overlay, target); !done) {
    return shell::Answer::fail(done.error());
  }
  emit_guides_locked(monitor
                         ? std::optional<Slot>(nearest_overlay_edge(*monitor, cursor.x, cursor.y))
                         : std::nullopt);
  return shell::Answer::value();
}

shell::Answer OverlayController::drop() {
  if (!platform_.window_exists(Window::overlay)) return shell::Answer::fail("no overlay");
  const common::Result<ScreenPoint> cursor = platform_.mouse_screen_position();

  std::lock_guard lock(state_mutex_);
  if (!cursor) {
    // Without a cursor there is no edge to choose, but the drag must still end: a running drag
    // keeps the whole transparent window taking the pointer over other applications.
    if (state_.drag_offset) end_silent_drag_locked();
    return shell::Answer::fail(cursor.error());
  }
  state_.drag_offset.reset();
  if (const std::optional<MonitorInfo> monitor = docking_monitor_locked()) {
    state_.slot = nearest_overlay_edge(*monitor, cursor->x, cursor->y);
  }
  emit_guides_locked(std::nullopt);
  if (platform_.window_exists(Window::guides)) {
    if (auto done = platform_.set_window_visible(Window::guides, false); !done) {
      return shell::Answer::fail(done.error());
    }
  }
  place_locked();
  if (!state_.visible) {
    // Nobody wants the overlay any more (the dictation ended during the drag); the delayed hide
    // left that decision to the drop.
    if (auto done = platform_.set_window_visible(Window::overlay, false); !done) {
      return shell::Answer::fail(done.error());
    }
  }
  return shell::Answer::value(slot_name(state_.slot));
}

// Ends a drag that gets no drop: back to the stored edge, guides away, hidden if unwanted.
void OverlayController::end_silent_drag_locked() {
  state_.drag_offset.reset();
  emit_guides_locked(std::nullopt);
  if (platform_.window_exists(Window::guides)) {
    (void)platform_.set_window_visible(Window::guides, false);
  }
  place_locked();
  if (!state_.visible) (void)platform_.set_window_visible(Window::overlay, false);
}

void OverlayController::watch_drag(std::uint64_t generation, std::chrono::milliseconds after) {
  platform_.run_after(after, [this, generation] { check_drag(generation); });
}

void OverlayController::check_drag(std::uint64_t generation) {
  std::lock_guard lock(state_mutex_);
  // A later drag has its own watch.
  if (!state_.drag_offset || generation != drag_generation_) return;
  const auto silent = platform_.now() - last_drag_step_;
  if (silent >= kSilentDragLimit) {
    end_silent_drag_locked();
    return;
  }
  const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(kSilentDragLimit - silent);
  watch_drag(generation, remaining);
}

void OverlayController::ensure_hit_test() {
  if (!hit_testing_.exchange(true)) schedule_hit_test();
}

void OverlayController::schedule_hit_test() {
  platform_.run_after(kHitTestInterval, [this] {
    if (hit_test_pass()) {
      schedule_hit_test();
      return;
    }
    hit_testing_ = false;
    // A show in between found the poll still running and left it to go on.
    const common::Result<bool> visible = platform_.is_window_visible(Window::overlay);
    if (visible && *visible) ensure_hit_test();
  });
}

bool OverlayController::hit_test_pass() {
  // Queries first, without any lock held. A hidden overlay needs no watching until it is shown
  // again: the poll rests instead of waking the UI loop 33 times a second for nothing.
  const common::Result<bool> visible = platform_.is_window_visible(Window::overlay);
  if (!visible) return true;
  if (!*visible) return false;
  const common::Result<ScreenPoint> cursor = platform_.mouse_screen_position();
  if (!cursor) return true;
  const common::Result<PixelPoint> origin = platform_.window_frame_origin(Window::overlay);
  if (!origin) return true;
  const common::Result<double> scale = platform_.window_scale_factor(Window::overlay);
  if (!scale) return true;

  bool dragging = false;
  {
    std::lock_guard lock(state_mutex_);
    dragging = state_.drag_offset.has_value();
  }
  if (dragging) {
    // The dragged overlay takes the pointer everywhere in its window.
    if (passthrough_) {
      passthrough_ = false;
      (void)platform_.set_cursor_passthrough(Window::overlay, false);
    }
    return true;
  }

  // The page measures in the window's own logical pixels.
  const double px = (cursor->x - origin->x) / *scale;
  const double py = (cursor->y - origin->y) / *scale;
  const bool hit = hit_rects_.any_contains(px, py);
  if (hit == passthrough_) {
    // Requested on a change only; a failed request is not repeated until the next change.
    passthrough_ = !hit;
    (void)platform_.set_cursor_passthrough(Window::overlay, passthrough_);
  }
  return true;
}

}  // namespace overlay
