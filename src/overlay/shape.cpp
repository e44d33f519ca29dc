#include "overlay/shape.hpp"

#include <algorithm>
#include <cmath>

namespace overlay {
namespace {

// Where the guides page draws its targets, logical pixels.
constexpr double kTargetInset = 36;
constexpr double kTargetLong = 140;
constexpr double kTargetShort = 44;
constexpr double kHighlightScale = 1.06;
// The fill and the dashed outline reach this far past the pill's edge.
constexpr double kTargetBleed = 1;

// Outward to whole pixels, inside [0, limit]; nothing when empty or not finite.
std::optional<ShapeBox> whole_pixels(double left, double top, double right, double bottom,
                                     double limit_x, double limit_y) {
  if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(right) ||
      !std::isfinite(bottom))
    return std::nullopt;
  const double x0 = std::clamp(std::floor(left), 0.0, std::max(0.0, std::floor(limit_x)));
  const double y0 = std::clamp(std::floor(top), 0.0, std::max(0.0, std::floor(limit_y)));
  const double x1 = std::clamp(std::ceil(right), 0.0, std::max(0.0, std::ceil(limit_x)));
  const double y1 = std::clamp(std::ceil(bottom), 0.0, std::max(0.0, std::ceil(limit_y)));
  if (x1 <= x0 || y1 <= y0) return std::nullopt;
  return ShapeBox{static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0),
                  static_cast<std::int32_t>(x1 - x0), static_cast<std::int32_t>(y1 - y0)};
}

// A fully rounded pill centred at (cx, cy), one box per pixel row, rows of equal span merged.
void add_pill(std::vector<ShapeBox>& out, double cx, double cy, double width, double height,
              double limit_x, double limit_y) {
  const double left = cx - width / 2, right = cx + width / 2;
  const double top = cy - height / 2, bottom = cy + height / 2;
  const double radius = std::min(width, height) / 2;
  const auto first_row = static_cast<std::int32_t>(std::floor(top));
  const auto end_row = static_cast<std::int32_t>(std::ceil(bottom));
  std::optional<ShapeBox> run;
  for (std::int32_t row = first_row; row < end_row; ++row) {
    // The row's widest extent inside the pill: at its edge nearest the pill's middle row.
    const double nearest = std::clamp(cy, static_cast<double>(row), row + 1.0);
    const double into_corner =
        std::max({0.0, (top + radius) - nearest, nearest - (bottom - radius)});
    const double inset =
        radius - std::sqrt(std::max(0.0, radius * radius - into_corner * into_corner));
    const std::optional<ShapeBox> box =
        whole_pixels(left + inset, row, right - inset, row + 1.0, limit_x, limit_y);
    if (!box) continue;
    if (run && run->x == box->x && run->width == box->width && run->y + run->height == box->y) {
      ++run->height;
      continue;
    }
    if (run) out.push_back(*run);
    run = box;
  }
  if (run) out.push_back(*run);
}

}  // namespace

std::vector<ShapeBox> overlay_shape(const std::vector<Rect>& rects, double window_width,
                                    double window_height) {
  std::vector<ShapeBox> shape;
  for (const Rect& r : rects) {
    if (!(r.width > 0) || !(r.height > 0)) continue;
    if (auto box =
            whole_pixels(r.x, r.y, r.x + r.width, r.y + r.height, window_width, window_height))
      shape.push_back(*box);
  }
  return shape;
}

std::vector<ShapeBox> guides_shape(double window_width, double window_height,
                                   std::optional<Slot> highlighted) {
  struct Target {
    Slot slot;
    double cx, cy;
  };
  const Target targets[] = {
      {Slot::top, window_width / 2, kTargetInset},
      {Slot::bottom, window_width / 2, window_height - kTargetInset},
      {Slot::left, kTargetInset, window_height / 2},
      {Slot::right, window_width - kTargetInset, window_height / 2},
  };
  std::vector<ShapeBox> shape;
  for (const Target& t : targets) {
    const bool side = t.slot == Slot::left || t.slot == Slot::right;
    const double grow = highlighted == t.slot ? kHighlightScale : 1.0;
    const double width = ((side ? kTargetShort : kTargetLong) + 2 * kTargetBleed) * grow;
    const double height = ((side ? kTargetLong : kTargetShort) + 2 * kTargetBleed) * grow;
    add_pill(shape, t.cx, t.cy, width, height, window_width, window_height);
  }
  return shape;
}

}  // namespace overlay
