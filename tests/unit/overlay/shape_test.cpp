// What the overlay and guides windows paint without a compositor: the shapes from the page's
// rectangles and the guides' targets, and when the controller cuts or restores each window.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "overlay/fake_platform.hpp"
#include "overlay/overlay.hpp"
#include "overlay/shape.hpp"

namespace overlay {
namespace {

using namespace std::chrono_literals;
using Boxes = std::vector<ShapeBox>;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(OverlayShape, GrowsEachRectangleToWholePixelsInsideTheWindow) {
  const struct {
    const char* what;
    std::vector<Rect> rects;
    Boxes want;
  } cases[] = {
      {"whole pixels stay", {{10, 20, 30, 40}}, {{10, 20, 30, 40}}},
      {"fractions grow outward", {{10.5, 20.25, 30, 40}}, {{10, 20, 31, 41}}},
      {"clipped at the window's edges", {{-5, 330, 540, 20}}, {{0, 330, 520, 10}}},
      {"outside the window", {{600, 10, 20, 20}, {10, -50, 20, 20}}, {}},
      {"empty or negative", {{10, 10, 0, 20}, {10, 10, 20, -1}}, {}},
      {"not finite", {{kNaN, 0, 10, 10}, {0, 0, kInf, 10}, {0, 0, 10, kNaN}}, {}},
      {"kept in order", {{0, 0, 10, 10}, {100, 100, 5, 5}}, {{0, 0, 10, 10}, {100, 100, 5, 5}}},
  };
  for (const auto& c : cases) EXPECT_EQ(overlay_shape(c.rects, 520, 340), c.want) << c.what;
}

// The union of the boxes as a set of pixels, for checking pills point by point.
bool covers(const Boxes& boxes, int x, int y) {
  for (const ShapeBox& b : boxes)
    if (x >= b.x && x < b.x + b.width && y >= b.y && y < b.y + b.height) return true;
  return false;
}

TEST(GuidesShape, IsTheFourRoundedTargetsWhereThePageDrawsThem) {
  const Boxes shape = guides_shape(1920, 1040, std::nullopt);
  // The targets' centres and the middles of their long edges (outline included) are in.
  for (auto [x, y] : {std::pair{960, 36},
                      {960, 1004},
                      {36, 520},
                      {1884, 520},
                      {960, 14},
                      {960, 57},
                      {14, 520},
                      {57, 520}})
    EXPECT_TRUE(covers(shape, x, y)) << x << "," << y;
  // The middle of the screen, the space between targets, and just past each end are out.
  for (auto [x, y] : {std::pair{960, 520},
                      {960, 12},
                      {960, 60},
                      {888, 36},
                      {1032, 36},
                      {36, 448},
                      {36, 592},
                      {100, 100}})
    EXPECT_FALSE(covers(shape, x, y)) << x << "," << y;
  // Rounded ends: the corner of the top target's bounding box is out, its end's middle in.
  EXPECT_FALSE(covers(shape, 889, 14));
  EXPECT_TRUE(covers(shape, 889, 36));
}

TEST(GuidesShape, TheHighlightedTargetGrowsAndTheOthersKeepTheirSize) {
  const Boxes plain = guides_shape(1920, 1040, std::nullopt);
  const Boxes left = guides_shape(1920, 1040, Slot::left);
  // The left pill's far ends, 142 × 1.06 / 2 ≈ 75 px from its centre, only when highlighted.
  EXPECT_FALSE(covers(plain, 36, 520 - 73));
  EXPECT_TRUE(covers(left, 36, 520 - 73));
  EXPECT_TRUE(covers(left, 36, 520 + 72));
  EXPECT_FALSE(covers(left, 888, 36));  // the top one as before
}

// A started overlay with no compositor on the fake desk.
struct Rig {
  testing::FakePlatform platform;
  HitRects rects;
  OverlayController overlay{platform, rects};

  explicit Rig(bool composited) {
    platform.monitors = testing::three_monitors();
    platform.cursor = {100, 100};
    platform.composited = composited;
    EXPECT_TRUE(overlay.start());
  }
  void report(std::vector<Rect> r) {
    rects.replace(std::move(r));
    overlay.rects_changed();
  }
  std::optional<Boxes> shape(Window w) { return platform.shapes.at(w); }
};

TEST(OverlayShapes, WithoutACompositorTheOverlayPaintsOnlyTheReportedRectangles) {
  Rig rig(false);
  EXPECT_EQ(rig.shape(Window::overlay), Boxes{});  // nothing reported yet: nothing painted
  rig.report({{100.5, 280, 320, 48}});
  EXPECT_EQ(rig.shape(Window::overlay), (Boxes{{100, 280, 321, 48}}));
  const int sent = rig.platform.shape_requests;
  rig.report({{100.5, 280, 320, 48}});
  EXPECT_EQ(rig.platform.shape_requests, sent) << "an unchanged shape was sent again";

  // A compositor starts: the whole window again; it stops: cut again.
  rig.platform.set_composited(true);
  EXPECT_EQ(rig.shape(Window::overlay), std::nullopt);
  rig.report({{0, 0, 10, 10}});
  EXPECT_EQ(rig.shape(Window::overlay), std::nullopt);
  rig.platform.set_composited(false);
  EXPECT_EQ(rig.shape(Window::overlay), (Boxes{{0, 0, 10, 10}}));
}

TEST(OverlayShapes, WithACompositorNoWindowIsEverCut) {
  Rig rig(true);
  rig.report({{0, 0, 10, 10}});
  ASSERT_TRUE(rig.overlay.show(true).ok());
  ASSERT_TRUE(rig.overlay.drag().ok());
  rig.platform.cursor = {300, 520};
  ASSERT_TRUE(rig.overlay.drag().ok());
  ASSERT_TRUE(rig.overlay.drop().ok());
  EXPECT_EQ(rig.platform.shape_requests, 0);
}

TEST(OverlayShapes, WithoutACompositorTheGuidesPaintOnlyTheirTargetsAndFollowTheHighlight) {
  Rig rig(false);
  ASSERT_TRUE(rig.overlay.show(true).ok());
  rig.platform.cursor = {800, 800};
  ASSERT_TRUE(rig.overlay.drag().ok());
  // Cut before it is first shown, to the work area of the primary (1920 × 1040 at scale 1).
  EXPECT_EQ(rig.shape(Window::guides), guides_shape(1920, 1040, Slot::bottom));
  rig.platform.cursor = {300, 520};
  ASSERT_TRUE(rig.overlay.drag().ok());
  EXPECT_EQ(rig.shape(Window::guides), guides_shape(1920, 1040, Slot::left));
  const int sent = rig.platform.shape_requests;
  ASSERT_TRUE(rig.overlay.drag().ok());
  EXPECT_EQ(rig.platform.shape_requests, sent);
  ASSERT_TRUE(rig.overlay.drop().ok());
  EXPECT_EQ(rig.shape(Window::guides), guides_shape(1920, 1040, std::nullopt));

  rig.platform.set_composited(true);
  EXPECT_EQ(rig.shape(Window::guides), std::nullopt);
}

TEST(OverlayShapes, GuidesOnAScaledMonitorAreCutInItsLogicalPixels) {
  Rig rig(false);
  rig.platform.cursor = {2500, 500};  // the 1.5 monitor, work area 2880 × 1760
  ASSERT_TRUE(rig.overlay.show(true).ok());
  ASSERT_TRUE(rig.overlay.drag().ok());
  const auto& events = rig.platform.guides_events;
  EXPECT_EQ(rig.shape(Window::guides), guides_shape(1920, 1760 / 1.5, events.back()));
}

TEST(OverlayShapes, AFailedShapeIsSentAgainWithTheNextChange) {
  Rig rig(false);
  rig.platform.failures["overlay shape"] = "gone";
  rig.report({{0, 0, 10, 10}});
  rig.platform.failures.clear();
  rig.report({{0, 0, 10, 10}});
  EXPECT_EQ(rig.shape(Window::overlay), (Boxes{{0, 0, 10, 10}}));
}

}  // namespace
}  // namespace overlay
