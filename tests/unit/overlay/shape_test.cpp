// What the overlay and guides windows show of themselves: the shapes from the page's surfaces and
// the guides' targets, and when the controller cuts each window.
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

TEST(OverlayShape, SquareSurfacesGrowToWholePixelsInsideTheWindow) {
  const struct {
    const char* what;
    std::vector<Surface> surfaces;
    Boxes want;
  } cases[] = {
      {"whole pixels stay", {{10, 20, 30, 40}}, {{10, 20, 30, 40}}},
      {"fractions grow outward", {{10.5, 20.25, 30, 40}}, {{10, 20, 31, 41}}},
      {"clipped at the window's edges", {{-5, 330, 540, 20}}, {{0, 330, 520, 10}}},
      {"outside the window", {{600, 10, 20, 20}, {10, -50, 20, 20}}, {}},
      {"far outside the window", {{1e300, 1e300, 1e300, 1e300}, {-1e300, -1e300, 5, 5}}, {}},
      {"empty or negative", {{10, 10, 0, 20}, {10, 10, 20, -1}}, {}},
      {"not finite", {{kNaN, 0, 10, 10}, {0, 0, kInf, 10}, {0, 0, 10, kNaN}}, {}},
      {"a radius that is not finite counts as none", {{0, 0, 10, 10, kNaN}}, {{0, 0, 10, 10}}},
      {"kept in order", {{0, 0, 10, 10}, {100, 100, 5, 5}}, {{0, 0, 10, 10}, {100, 100, 5, 5}}},
  };
  for (const auto& c : cases) EXPECT_EQ(overlay_shape(c.surfaces, 520, 340), c.want) << c.what;
}

// The union of the boxes as a set of pixels, for checking pills point by point.
bool covers(const Boxes& boxes, int x, int y) {
  for (const ShapeBox& b : boxes)
    if (x >= b.x && x < b.x + b.width && y >= b.y && y < b.y + b.height) return true;
  return false;
}

TEST(OverlayShape, FollowsRoundedCornersRowByRow) {
  // The level pill: 150 × 32 with fully rounded ends (a radius far past half its height).
  const Boxes pill = overlay_shape({{185, 280, 150, 32, 999}}, 520, 340);
  for (auto [x, y] : {std::pair{260, 296}, {185, 296}, {334, 296}, {201, 280}, {318, 311}})
    EXPECT_TRUE(covers(pill, x, y)) << x << "," << y;
  // The bounding box's corners, and the pixels just outside it.
  for (auto [x, y] :
       {std::pair{185, 280}, {334, 280}, {185, 311}, {334, 311}, {184, 296}, {335, 296}})
    EXPECT_FALSE(covers(pill, x, y)) << x << "," << y;
  // A card with 16 px corners: a pixel 3 px in from a corner is out, 16 px in along an edge is in.
  const Boxes card = overlay_shape({{100, 100, 300, 120, 16}}, 520, 340);
  EXPECT_FALSE(covers(card, 102, 102));
  EXPECT_TRUE(covers(card, 116, 100));
  EXPECT_TRUE(covers(card, 100, 116));
  EXPECT_TRUE(covers(card, 250, 160));
  // Every row of one rounded box is a single run: a row never opens a hole in the middle.
  for (const ShapeBox& b : card) EXPECT_GT(b.width, 0);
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

// A started overlay on the fake desk.
struct Rig {
  testing::FakePlatform platform;
  HitRects rects;
  OverlayController overlay{platform, rects};

  Rig() {
    platform.monitors = testing::three_monitors();
    platform.cursor = {100, 100};
    EXPECT_TRUE(overlay.start());
  }
  Boxes shape(Window w) { return platform.shapes.at(w); }
};

TEST(OverlayShapes, TheOverlayShowsOnlyTheSurfacesThePageReports) {
  Rig rig;
  EXPECT_EQ(rig.shape(Window::overlay), Boxes{});  // nothing reported yet: nothing shows
  rig.overlay.surfaces_changed({{100.5, 280, 320, 48}});
  EXPECT_EQ(rig.shape(Window::overlay), (Boxes{{100, 280, 321, 48}}));
  const int sent = rig.platform.shape_requests;
  rig.overlay.surfaces_changed({{100.5, 280, 320, 48}});
  EXPECT_EQ(rig.platform.shape_requests, sent) << "an unchanged shape was sent again";
  rig.overlay.surfaces_changed({});
  EXPECT_EQ(rig.shape(Window::overlay), Boxes{});
}

TEST(OverlayShapes, TheGuidesShowOnlyTheirTargetsAndFollowTheHighlight) {
  Rig rig;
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
}

TEST(OverlayShapes, GuidesOnAScaledMonitorAreCutInItsLogicalPixels) {
  Rig rig;
  rig.platform.cursor = {2500, 500};  // the 1.5 monitor, work area 2880 × 1760
  ASSERT_TRUE(rig.overlay.show(true).ok());
  ASSERT_TRUE(rig.overlay.drag().ok());
  const auto& events = rig.platform.guides_events;
  EXPECT_EQ(rig.shape(Window::guides), guides_shape(1920, 1760 / 1.5, events.back()));
}

TEST(OverlayShapes, AFailedShapeIsSentAgainWithTheNextChange) {
  Rig rig;
  rig.platform.failures["overlay shape"] = "gone";
  rig.overlay.surfaces_changed({{0, 0, 10, 10}});
  rig.platform.failures.clear();
  rig.overlay.surfaces_changed({{0, 0, 10, 10}});
  EXPECT_EQ(rig.shape(Window::overlay), (Boxes{{0, 0, 10, 10}}));
}

}  // namespace
}  // namespace overlay
