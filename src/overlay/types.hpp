// The overlay's values: docking edges, the page's hit rectangles, monitors and points on the
// screen, and the readers of the two that arrive as command arguments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "shell/api.hpp"

namespace overlay {

enum class Slot { top = 0, bottom = 1, left = 2, right = 3 };

// One pointer-sensitive rectangle, logical pixels relative to the overlay window.
struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
};

// One opaque surface the page paints (a pill, card or chip): a box with rounded corners, logical
// pixels relative to the window.
struct Surface {
  double x = 0, y = 0, width = 0, height = 0;
  double radius = 0;  // of every corner; at most half the shorter side counts
};

// A rectangle on the screen in physical pixels.
struct ScreenArea {
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
};

struct MonitorInfo {
  std::optional<std::string> name;
  ScreenArea bounds;          // the whole monitor
  ScreenArea work_area;       // less the panels and task bars
  double scale_factor = 1.0;  // physical pixels per logical pixel
};

struct ScreenPoint {
  double x = 0, y = 0;
};

struct PixelPoint {
  std::int32_t x = 0, y = 0;
  bool operator==(const PixelPoint&) const = default;
};

enum class Window { overlay, guides };

const char* slot_name(Slot slot);
std::optional<Slot> read_slot(const shell::Json& value);

// Reads a list of rectangles, each an array of four numbers or an object with x, y, width,
// height; the error says why not, as the page should hear it.
common::Result<std::vector<Rect>> read_rects(const shell::Json& value);
// Reads a list of surfaces, each an object with x, y, width, height and an optional radius.
common::Result<std::vector<Surface>> read_surfaces(const shell::Json& value);

}  // namespace overlay
