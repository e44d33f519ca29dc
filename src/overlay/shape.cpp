/*
 * Turns rounded rectangles into lists of whole-pixel boxes that a window can be cut to. Surfaces
 * reported by the page and the fixed docking targets go through the same row-by-row conversion,
 * which rounds each row outward and clips it to the window. Boxes come out shape by shape, top to
 * bottom, and those of different shapes may overlap. No state is kept between calls.
 */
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
  // Finite inputs can still add up to an infinite edge, as a huge x plus a huge width does, so the
  // edges are tested here again.
  if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(right) ||
      !std::isfinite(bottom))
    return std::nullopt;
  // Rounding outward keeps partly covered pixels: 10.3 to 20.2 becomes 10 to 21, a width of 11.
  const double x0 = std::clamp(std::floor(left), 0.0, std::max(0.0, std::floor(limit_x)));
  const double y0 = std::clamp(std::floor(top), 0.0, std::max(0.0, std::floor(limit_y)));
  const double x1 = std::clamp(std::ceil(right), 0.0, std::max(0.0, std::ceil(limit_x)));
  const double y1 = std::clamp(std::ceil(bottom), 0.0, std::max(0.0, std::ceil(limit_y)));
  if (x1 <= x0 || y1 <= y0) return std::nullopt;
  return ShapeBox{static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0),
                  static_cast<std::int32_t>(x1 - x0), static_cast<std::int32_t>(y1 - y0)};
}

// A box with rounded corners, one box per pixel row (each row as wide as the shape reaches
// anywhere in it), rows of equal span merged.
void add_rounded(std::vector<ShapeBox>& out, double left, double top, double width, double height,
                 double radius, double limit_x, double limit_y) {
  const double right = left + width, bottom = top + height;
  // std::clamp needs an upper bound that is not below zero, so width and height must not be
  // negative. A radius of 100 on a 140 × 44 box counts as 22.
  const double r = std::clamp(radius, 0.0, std::min(width, height) / 2);
  const double middle = top + height / 2;
  const double rows = std::max(0.0, std::ceil(limit_y));
  // Clipping the rows first bounds the loop by the window's height, however tall the shape is.
  const auto first_row = static_cast<std::int32_t>(std::floor(std::clamp(top, 0.0, rows)));
  const auto end_row = static_cast<std::int32_t>(std::ceil(std::clamp(bottom, 0.0, rows)));
  std::optional<ShapeBox> run;
  for (std::int32_t row = first_row; row < end_row; ++row) {
    // The row's widest extent inside the shape: at its edge nearest the shape's middle row.
    const double nearest = std::clamp(middle, static_cast<double>(row), row + 1.0);
    const double into_corner = std::max({0.0, (top + r) - nearest, nearest - (bottom - r)});
    // Pythagoras on the corner circle: with r 23 and top 13, row 13 has nearest 14 and into_corner
    // 22, so the inset is 23 - √45, about 16.3.
    const double inset = r - std::sqrt(std::max(0.0, r * r - into_corner * into_corner));
    const std::optional<ShapeBox> box =
        whole_pixels(left + inset, std::max(top, static_cast<double>(row)), right - inset,
                     std::min(bottom, row + 1.0), limit_x, limit_y);
    if (!box) continue;
    if (run && run->x == box->x && run->width == box->width && run->y + run->height == box->y) {
      run->height += box->height;
      continue;
    }
    if (run) out.push_back(*run);
    run = box;
  }
  // The loop stores a run only when a different one follows, so the last is still pending here.
  if (run) out.push_back(*run);
}

}  // namespace

std::vector<ShapeBox> overlay_shape(const std::vector<Surface>& surfaces, double window_width,
                                    double window_height) {
  std::vector<ShapeBox> shape;
  for (const Surface& s : surfaces) {
    // The negated comparison also refuses a NaN size, which `s.width <= 0` would let past.
    if (!(s.width > 0) || !(s.height > 0) || !std::isfinite(s.x) || !std::isfinite(s.y) ||
        !std::isfinite(s.width) || !std::isfinite(s.height))
      continue;
    add_rounded(shape, s.x, s.y, s.width, s.height, std::isfinite(s.radius) ? s.radius : 0,
                window_width, window_height);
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
    // An empty `highlighted` equals no slot, so all targets then keep their plain size.
    const double grow = highlighted == t.slot ? kHighlightScale : 1.0;
    // The outline is added before scaling, so it grows too: a highlighted top target is 142 × 1.06
    // = 150.52 wide.
    const double width = ((side ? kTargetShort : kTargetLong) + 2 * kTargetBleed) * grow;
    const double height = ((side ? kTargetLong : kTargetShort) + 2 * kTargetBleed) * grow;
    add_rounded(shape, t.cx - width / 2, t.cy - height / 2, width, height,
                std::min(width, height) / 2, window_width, window_height);
  }
  return shape;
}

}  // namespace overlay
