// A windowing system in memory: monitors, a cursor, the two overlay windows, a request log, chosen
// failures, and a virtual clock that runs the UI-loop timers when the test advances it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "overlay/platform.hpp"

namespace overlay::testing {

inline MonitorInfo make_monitor(ScreenArea bounds, ScreenArea work_area, double scale) {
  return MonitorInfo{std::nullopt, bounds, work_area, scale};
}

// A desk of three: the primary at scale 1 with a bottom panel, a 1.5 monitor to its right and a
// 1.25 monitor up and to the left (negative origin).
inline std::vector<MonitorInfo> three_monitors() {
  // The work areas begin at the same corner as the bounds and are 40 px shorter. The order
  // matters: tests name a monitor by its index here, with the primary at 0.
  return {
      make_monitor({0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0),
      make_monitor({1920, 0, 2880, 1800}, {1920, 0, 2880, 1760}, 1.5),
      make_monitor({-1600, -1081, 1600, 900}, {-1600, -1081, 1600, 860}, 1.25),
  };
}

// The defaults describe a window not built yet: hidden, taking the pointer, and on no monitor.
struct FakeWindow {
  bool exists = false;
  bool visible = false;
  PixelPoint position;
  std::uint32_t width = 0, height = 0;
  bool passthrough = false;
  double scale = 1.0;
  std::optional<std::size_t> monitor;  // index into the monitors, for monitor_of_window
};

class FakePlatform : public OverlayPlatform {
 public:
  std::vector<MonitorInfo> monitors;
  ScreenPoint cursor;
  // The overlay exists from the start, on the first monitor; the guides have to be built.
  FakeWindow overlay_window{.exists = true, .monitor = 0};
  FakeWindow guides_window;
  // Operation name (see `fails`) → the error text it answers.
  std::map<std::string, std::string> failures;
  // Every request, in order, as "<window> <what>".
  std::vector<std::string> log;
  // Kept apart from the log, so comparing the log does not show these events.
  std::vector<std::optional<Slot>> guides_events;
  // Counts successful builds; a failed one is still logged.
  int guides_builds = 0;
  // Each window's last shape (absent: never cut) and how many requests were made.
  std::map<Window, std::vector<ShapeBox>> shapes;
  // Counts failed requests too. Shape requests are counted here and not logged.
  int shape_requests = 0;

  // ---- the virtual clock ----
  std::chrono::steady_clock::time_point clock{};

  // Runs due timers one at a time, earliest first, and searches again after each, so work queued
  // by a timer also runs if it falls inside the span: a timer that renews itself each 30 ms runs
  // ten times in 300 ms.
  void advance(std::chrono::milliseconds by) {
    const auto until = clock + by;
    for (;;) {
      auto next =
          std::min_element(timers_.begin(), timers_.end(), [](const auto& a, const auto& b) {
            // Timers due at the same moment run in the order they were queued.
            return a.due != b.due ? a.due < b.due : a.order < b.order;
          });
      // A timer due exactly at the end still runs.
      if (next == timers_.end() || next->due > until) break;
      // Set before the work runs, so now() and new delays count from the due time, not from the
      // end of the span.
      clock = next->due;
      // The work is moved out and its entry erased before the call, because the work may queue a
      // timer, and growing the vector would invalidate the iterator.
      std::function<void()> work = std::move(next->work);
      timers_.erase(next);
      work();
    }
    // The clock covers the whole span even if no timer was due.
    clock = until;
  }

  std::size_t pending_timers() const { return timers_.size(); }

  FakeWindow& window(Window w) { return w == Window::overlay ? overlay_window : guides_window; }

  // ---- OverlayPlatform ----
  bool window_exists(Window w) override { return window(w).exists; }

  common::Outcome build_guides_window() override {
    log.push_back("guides build");
    // The request is logged before the failure check, so a test sees attempts that failed, while
    // the window and the count stay as they were.
    if (auto error = fails("build guides")) return common::fail(*error);
    ++guides_builds;
    // A fresh window replaces the old one, so it starts hidden and without click-through.
    guides_window = FakeWindow{.exists = true};
    return {};
  }

  common::Outcome set_window_visible(Window w, bool visible) override {
    // The failure key holds the direction, so "overlay show" and "overlay hide" can fail
    // separately.
    const std::string what = name(w) + (visible ? " show" : " hide");
    log.push_back(what);
    if (auto error = fails(what)) return common::fail(*error);
    window(w).visible = visible;
    return {};
  }

  common::Outcome set_window_position(Window w, PixelPoint p) override {
    log.push_back(name(w) + " move " + std::to_string(p.x) + "," + std::to_string(p.y));
    // The key leaves out the coordinates, so one entry fails each move of that window.
    if (auto error = fails(name(w) + " move")) return common::fail(*error);
    window(w).position = p;
    return {};
  }

  common::Outcome set_window_size(Window w, std::uint32_t width, std::uint32_t height) override {
    log.push_back(name(w) + " size " + std::to_string(width) + "x" + std::to_string(height));
    if (auto error = fails(name(w) + " size")) return common::fail(*error);
    window(w).width = width;
    window(w).height = height;
    return {};
  }

  common::Outcome set_cursor_passthrough(Window w, bool on) override {
    log.push_back(name(w) + " passthrough " + (on ? "on" : "off"));
    if (auto error = fails(name(w) + " passthrough")) return common::fail(*error);
    window(w).passthrough = on;
    return {};
  }

  common::Outcome set_window_shape(Window w, const std::vector<ShapeBox>& shape) override {
    ++shape_requests;
    if (auto error = fails(name(w) + " shape")) return common::fail(*error);
    shapes[w] = shape;
    return {};
  }

  common::Result<bool> is_window_visible(Window w) override {
    // Queries can fail but are not logged.
    if (auto error = fails(name(w) + " visible?")) return common::fail(*error);
    return window(w).visible;
  }

  common::Result<PixelPoint> window_frame_origin(Window w) override {
    if (auto error = fails(name(w) + " origin")) return common::fail(*error);
    return window(w).position;
  }

  common::Result<double> window_scale_factor(Window w) override {
    if (auto error = fails(name(w) + " scale")) return common::fail(*error);
    return window(w).scale;
  }

  std::optional<MonitorInfo> monitor_of_window(Window w) override {
    // There is no error to answer here, so a chosen failure looks the same as a window on no
    // monitor.
    if (fails("monitor of window") || !window(w).monitor) return std::nullopt;
    return monitors.at(*window(w).monitor);
  }

  common::Result<ScreenPoint> mouse_screen_position() override {
    if (auto error = fails("cursor")) return common::fail(*error);
    return cursor;
  }

  std::optional<MonitorInfo> monitor_at_point(ScreenPoint p) override {
    for (const MonitorInfo& m : monitors) {
      const ScreenArea& b = m.bounds;
      // Right and bottom edges are outside: x = 1920 belongs to the second monitor, not the
      // primary. Adding as double keeps negative sums right: -1081 + 900 = -181.
      if (p.x >= b.x && p.x < double(b.x) + b.width && p.y >= b.y && p.y < double(b.y) + b.height) {
        return m;
      }
    }
    return std::nullopt;
  }

  void emit_guides(std::optional<Slot> slot) override { guides_events.push_back(slot); }

  void run_after(std::chrono::milliseconds delay, std::function<void()> work) override {
    // The work waits for advance(), even with a delay of zero.
    timers_.push_back({clock + delay, next_order_++, std::move(work)});
  }

  std::chrono::steady_clock::time_point now() override { return clock; }

 private:
  struct Timer {
    std::chrono::steady_clock::time_point due;
    std::uint64_t order;
    std::function<void()> work;
  };

  static std::string name(Window w) { return w == Window::overlay ? "overlay" : "guides"; }

  // Looks for the exact key. The failure lasts until the test removes it, and an empty error text
  // still counts as one.
  std::optional<std::string> fails(const std::string& operation) const {
    const auto found = failures.find(operation);
    if (found == failures.end()) return std::nullopt;
    return found->second;
  }

  std::vector<Timer> timers_;
  std::uint64_t next_order_ = 0;
};

}  // namespace overlay::testing
