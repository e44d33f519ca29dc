// What the overlay and guides windows paint when no compositing manager blends them with the
// desktop: their transparent pixels would show as opaque black, so each window is cut to the
// shapes it draws.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "overlay/types.hpp"

namespace overlay {

// A box of whole logical pixels from the window's top-left.
struct ShapeBox {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ShapeBox&) const = default;
};

// The overlay: each reported rectangle grown outward to whole pixels and clipped to the window;
// rectangles that are empty, outside the window or not finite are left out.
std::vector<ShapeBox> overlay_shape(const std::vector<Rect>& rects, double window_width,
                                    double window_height);

// The guides' four docking targets as the guides page draws them in a window of that logical
// size: pills of 140 × 44 (44 × 140 at the sides, each with 1 px of outline around it) centred
// 36 px inside each edge, the highlighted one grown to 1.06. Each pill is a run of rows that follow
// its rounded ends.
std::vector<ShapeBox> guides_shape(double window_width, double window_height,
                                   std::optional<Slot> highlighted);

}  // namespace overlay
