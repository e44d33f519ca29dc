// What the overlay and guides windows show of themselves. The pages paint into a buffer that is
// never cleared between frames, so whatever moved or faded leaves pixels behind; each window is cut
// to the shapes it draws now, which also keeps a desktop without a compositing manager from showing
// the windows' transparent pixels as opaque black.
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

// The overlay: every pixel each surface touches, rounded corners followed row by row, clipped to
// the window; surfaces that are empty, outside the window or not finite are left out.
std::vector<ShapeBox> overlay_shape(const std::vector<Surface>& surfaces, double window_width,
                                    double window_height);

// The guides' four docking targets as the guides page draws them in a window of that logical
// size: pills of 140 × 44 (44 × 140 at the sides, each with 1 px of outline around it) centred
// 36 px inside each edge, the highlighted one grown to 1.06.
std::vector<ShapeBox> guides_shape(double window_width, double window_height,
                                   std::optional<Slot> highlighted);

}  // namespace overlay
