// The overlay's pure rules: pixel conversion, docking maths, nearest edge, hit rectangles and the
// readers of the command arguments.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "overlay/fake_platform.hpp"
#include "overlay/overlay.hpp"

namespace overlay {
namespace {

using testing::make_monitor;
// NaN compares false with every number, so the rules need a set answer for it: to_pixel and the
// docking maths give 0, the edge search gives top, and a hit test gives no hit.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The ends of the 32-bit pixel range. Results beyond them must stop at the end and not wrap round
// to the other side of the desktop.
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// Rounding and the limits meet near the ends of the range: 2147483646.5 reaches kMax by rounding
// alone, 2147483647.4 rounds down to kMax, and 2147483648.0 has to be held there. A plain cast
// would not do, since converting an out-of-range or NaN double to an integer is undefined
// behaviour in C++.
TEST(ToPixel, RoundsHalvesAwayFromZeroAndSaturates) {
  const struct {
    double value;
    std::int32_t pixel;
  } cases[] = {
      {0.0, 0},
      {0.5, 1},
      {-0.5, -1},
      {1.49, 1},
      {-217.5, -218},
      {2147483646.5, kMax},
      {2147483647.4, kMax},
      {2147483648.0, kMax},
      {1e300, kMax},
      {std::numeric_limits<double>::infinity(), kMax},
      {-2147483648.4, kMin},
      {-2147483649.0, kMin},
      {-1e300, kMin},
      {-std::numeric_limits<double>::infinity(), kMin},
      {kNaN, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(to_pixel(c.value), c.pixel) << c.value;
}

// The expected numbers follow from a window of 520 by 340 and an overhang of 12, all multiplied by
// the scale. At scale 1 on a 1920 by 1040 work area, top is x = (1920 - 520) / 2 = 700 and y =
// -12, bottom is y = 1040 - 340 + 12 = 712, and right is x = 1920 - 520 + 12 = 1412.
TEST(DockedPosition, MiddleOfEachEdgeWithTheOverhangAtTheTargetScale) {
  const MonitorInfo plain = make_monitor({0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0);
  // Scale 1.25 makes the window 650 by 425 and the overhang 15. The height left over is odd, so
  // the left and right slots land on half a pixel: (728 - 425) / 2 = 151.5, which becomes 152.
  const MonitorInfo odd_125 = make_monitor({0, 0, 1366, 768}, {0, 0, 1366, 728}, 1.25);
  // The half is rounded after the origin is added: -1081 + 217.5 = -863.5 becomes -864. Rounding
  // the offset first would give -1081 + 218 = -863, one pixel off.
  const MonitorInfo above_left =
      make_monitor({-1600, -1081, 1600, 900}, {-1600, -1081, 1600, 860}, 1.25);
  const MonitorInfo hidpi_15 = make_monitor({0, 0, 2880, 1800}, {0, 0, 2880, 1800}, 1.5);
  // The work area starts 40 px below the monitor's top, which shows that docking uses the work
  // area and not the whole monitor. At scale 2 the overhang is 24, so top is y = 40 - 24 = 16;
  // measured from the monitor it would be -24.
  const MonitorInfo panel_on_top = make_monitor({3840, 0, 3840, 2160}, {3840, 40, 3840, 2120}, 2.0);
  // Origin plus width is already past 32 bits here, so the sum has to be made in a wider type and
  // cut to kMax at the end. The y of -120 is (100 - 340) / 2: a window taller than the work area
  // is still centred, sticking out on both sides.
  const MonitorInfo far_right =
      make_monitor({2147483000, 0, 4294967295, 100}, {2147483000, 0, 4294967295, 100}, 1.0);
  const MonitorInfo far_left = make_monitor({kMin, 0, 10, 10}, {kMin, 0, 10, 10}, 1.0);
  // A NaN scale spoils both coordinates, and each then turns into 0 as in to_pixel.
  const MonitorInfo no_scale = make_monitor({0, 0, 1920, 1080}, {0, 0, 1920, 1040}, kNaN);

  const struct {
    const char* what;
    // The rows hold references, so the monitors have to be named locals that live as long as the
    // table.
    const MonitorInfo& monitor;
    Slot slot;
    PixelPoint position;
  } cases[] = {
      {"scale 1 top", plain, Slot::top, {700, -12}},
      {"scale 1 bottom", plain, Slot::bottom, {700, 712}},
      {"scale 1 left", plain, Slot::left, {-12, 350}},
      {"scale 1 right", plain, Slot::right, {1412, 350}},
      {"scale 1.25 top", odd_125, Slot::top, {358, -15}},
      {"scale 1.25 bottom", odd_125, Slot::bottom, {358, 318}},
      {"scale 1.25 left, half rounds up", odd_125, Slot::left, {-15, 152}},
      {"scale 1.25 right", odd_125, Slot::right, {731, 152}},
      {"negative origin top", above_left, Slot::top, {-1125, -1096}},
      {"negative origin bottom", above_left, Slot::bottom, {-1125, -631}},
      {"negative origin left, half rounds down", above_left, Slot::left, {-1615, -864}},
      {"negative origin right", above_left, Slot::right, {-635, -864}},
      {"scale 1.5 top", hidpi_15, Slot::top, {1050, -18}},
      {"scale 1.5 bottom", hidpi_15, Slot::bottom, {1050, 1308}},
      {"scale 1.5 left", hidpi_15, Slot::left, {-18, 645}},
      {"scale 1.5 right", hidpi_15, Slot::right, {2118, 645}},
      {"scale 2 top, work area below a panel", panel_on_top, Slot::top, {5240, 16}},
      {"scale 2 bottom", panel_on_top, Slot::bottom, {5240, 1504}},
      {"scale 2 left", panel_on_top, Slot::left, {3816, 760}},
      {"scale 2 right", panel_on_top, Slot::right, {6664, 760}},
      {"beyond the 32-bit range to the right", far_right, Slot::right, {kMax, -120}},
      {"beyond the 32-bit range to the left", far_left, Slot::left, {kMin, -165}},
      {"NaN scale", no_scale, Slot::bottom, {0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(docked_position(c.monitor, c.slot), c.position) << c.what;
  }
}

// Distance counts in both directions, not only towards an edge. At (492, 272) the top anchor (960,
// 24) and the left anchor (24, 520) are both 468 across and 248 down or up, and top wins because
// it comes first in the order top, bottom, left, right. The same tie between bottom and right goes
// to bottom.
TEST(NearestOverlayEdge, ChoosesTheClosestAnchorWithTiesInEdgeOrder) {
  // At scale 1 the anchors lie 24 px inside the work area: top (960, 24), bottom (960, 1016), left
  // (24, 520) and right (1896, 520).
  const MonitorInfo plain = make_monitor({0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0);
  // Anchors at scale 1.5, 36 px inside: top (-1440, -164), bottom (-1440, 1564),
  // left (-2844, 700), right (-36, 700).
  const MonitorInfo scaled =
      make_monitor({-2880, -200, 2880, 1800}, {-2880, -200, 2880, 1800}, 1.5);
  const struct {
    const char* what;
    const MonitorInfo& monitor;
    // The cursor may lie outside the monitor and still gets an edge. A NaN coordinate makes no
    // anchor closer than another, and the answer is then the first edge, top.
    double x, y;
    Slot slot;
  } cases[] = {
      {"low in the middle", plain, 1000, 900, Slot::bottom},
      {"at the left anchor's height", plain, 300, 520, Slot::left},
      {"on the top anchor", plain, 960, 24, Slot::top},
      {"on the right anchor", plain, 1896, 520, Slot::right},
      {"midway top and left", plain, 492, 272, Slot::top},
      {"midway bottom and right", plain, 1428, 768, Slot::bottom},
      {"far right of the monitor", plain, 5000, 500, Slot::right},
      {"far above the monitor", plain, 960, -5000, Slot::top},
      {"left of the monitor", plain, -300, 520, Slot::left},
      {"NaN cursor", plain, kNaN, 0, Slot::top},
      {"scaled, near the right", scaled, -100, 650, Slot::right},
      {"scaled, near the top", scaled, -1440, -150, Slot::top},
      {"scaled, near the left", scaled, -2800, 800, Slot::left},
      {"scaled, near the bottom", scaled, -1440, 1500, Slot::bottom},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(nearest_overlay_edge(c.monitor, c.x, c.y), c.slot) << c.what;
  }
}

// The range is half open, so two rectangles that share an edge never both claim a point on it.
// With x = 60 and width 40 the right edge is 100, and a point at x = 100 is outside. It also
// follows that an empty rectangle holds nothing, not even its own corner.
TEST(RectContains, LeftAndTopEdgesInsideRightAndBottomOutside) {
  const struct {
    Rect rect;
    double x, y;
    bool hit;
  } cases[] = {
      {{98, 38, 40, 30}, 100, 40, true},   {{100.5, 38, 40, 30}, 100, 40, false},
      {{60, 38, 40, 30}, 100, 40, false},  // right edge at 100
      {{98, 10, 40, 30}, 100, 40, false},  // bottom edge at 40
      {{100, 40, 1, 1}, 100, 40, true},    {{kNaN, 38, 40, 30}, 100, 40, false},
      {{98, 38, 40, 30}, kNaN, 40, false}, {{0, 0, 0, 0}, 0, 0, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rect_contains(c.rect, c.x, c.y), c.hit)
        << c.rect.x << "," << c.rect.y << " " << c.rect.width << "x" << c.rect.height;
  }
}

// The tagged form is an object with exactly one known name whose value is null. Names are
// case-sensitive, and a number is refused even where it could be an index into the slots.
TEST(ReadSlot, TakesANameOrATaggedNameOnly) {
  const struct {
    const char* json;
    std::optional<Slot> slot;
  } cases[] = {
      {R"("top")", Slot::top},
      {R"("bottom")", Slot::bottom},
      {R"("left")", Slot::left},
      {R"("right")", Slot::right},
      {R"({"left": null})", Slot::left},
      {R"("middle")", std::nullopt},
      {R"("Top")", std::nullopt},
      {R"(2)", std::nullopt},
      {R"(null)", std::nullopt},
      {R"(true)", std::nullopt},
      {R"(["left"])", std::nullopt},
      {R"({})", std::nullopt},
      {R"({"left": 1})", std::nullopt},
      {R"({"middle": null})", std::nullopt},
      {R"({"left": null, "top": null})", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_slot(shell::Json::parse(c.json)), c.slot) << c.json;
  }
  // The name written for a slot must be read back as the same slot, so a renamed slot has to
  // change on both sides.
  for (Slot slot : {Slot::top, Slot::bottom, Slot::left, Slot::right}) {
    EXPECT_EQ(read_slot(slot_name(slot)), slot);
  }
}

// An array is read by position as x, y, width, height, while an object is read by key and an
// unknown key such as "z" is ignored. Both forms may stand in one list.
TEST(ReadRects, ArraysOfFourNumbersAndObjectsInAnyKeyOrder) {
  const auto rects = read_rects(shell::Json::parse(
      R"([[0, 0, 10, 10], {"y": 1, "x": 2, "height": 3, "width": 4, "z": 9},
          [-1.5, 1e308, 18446744073709551615, -9223372036854775808]])"));
  ASSERT_TRUE(rects);
  ASSERT_EQ(rects->size(), 3u);
  EXPECT_EQ((*rects)[0].width, 10);
  EXPECT_EQ((*rects)[1].x, 2);
  EXPECT_EQ((*rects)[1].y, 1);
  EXPECT_EQ((*rects)[1].width, 4);
  EXPECT_EQ((*rects)[1].height, 3);
  EXPECT_EQ((*rects)[2].x, -1.5);
  EXPECT_EQ((*rects)[2].y, 1e308);
  // The largest unsigned 64-bit integer has no exact double. The reader and this literal both
  // round to 2 to the power 64, so they compare equal; the negative number below is exact.
  EXPECT_EQ((*rects)[2].width, 18446744073709551615.0);
  EXPECT_EQ((*rects)[2].height, -9223372036854775808.0);

  // An empty list is a successful reading with no rectangles, not an error.
  EXPECT_EQ(read_rects(shell::Json::array())->size(), 0u);

  // A NaN can only come from inside the program, never from page JSON; it is a number that no
  // point falls into.
  const auto with_nan = read_rects(shell::Json::array({shell::Json::array({kNaN, 0, 1, 1})}));
  ASSERT_TRUE(with_nan);
  EXPECT_FALSE(rect_contains((*with_nan)[0], 0, 0));
}

// The texts are compared word for word, so any change of wording shows here. Missing fields are
// reported in the order x, y, width, height, whatever the object holds: {"height": 1} names `x`. A
// valid first element does not rescue the list, as the row with the empty second array shows.
TEST(ReadRects, RejectsTheWholeListForOneBadElementAndSaysWhy) {
  const struct {
    const char* json;
    const char* error;
  } cases[] = {
      {R"([[0, 0, 10]])", "invalid length 3, expected struct Rect with 4 elements"},
      {R"([[0, 0, 10, 10, 5]])", "invalid length 5, expected fewer elements in array"},
      {R"([[0, 0, 10, 10], []])", "invalid length 0, expected struct Rect with 4 elements"},
      {R"({"x": 1})", "invalid type: map, expected a sequence"},
      {R"(null)", "invalid type: null, expected a sequence"},
      {R"([{"x": 1, "y": 2, "width": 3}])", "missing field `height`"},
      {R"([{"height": 1}])", "missing field `x`"},
      {R"([{"x": "1", "y": 2, "width": 3, "height": 4}])",
       "invalid type: string \"1\", expected f64"},
      {R"([[0, 0, true, 1]])", "invalid type: boolean `true`, expected f64"},
      {R"(["r"])", "invalid type: string \"r\", expected struct Rect"},
      {R"([null])", "invalid type: null, expected struct Rect"},
      {R"([7])", "invalid type: integer `7`, expected struct Rect"},
  };
  for (const auto& c : cases) {
    const auto reading = read_rects(shell::Json::parse(c.json));
    ASSERT_FALSE(reading) << c.json;
    EXPECT_EQ(reading.error(), c.error) << c.json;
  }
}

// Unlike a rectangle, a surface must be an object: an array of four numbers is refused. A missing
// radius reads as 0, meaning square corners, but a radius that is present has to be a number.
TEST(ReadSurfaces, ObjectsWithAnOptionalRadiusAndTheFirstBadOneRejectsTheList) {
  const auto surfaces = read_surfaces(shell::Json::parse(
      R"([{"x": 1, "y": 2, "width": 3, "height": 4, "radius": 5}, {"height": 1, "width": 2, "y": 3, "x": 4}])"));
  ASSERT_TRUE(surfaces);
  ASSERT_EQ(surfaces->size(), 2u);
  EXPECT_EQ((*surfaces)[0].radius, 5);
  EXPECT_EQ((*surfaces)[1].x, 4);
  EXPECT_EQ((*surfaces)[1].radius, 0);
  const struct {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"x": 1})", "invalid type: map, expected a sequence"},
      {R"([[0, 0, 10, 10]])", "invalid type: sequence, expected struct Surface"},
      {R"([{"x": 1, "y": 2, "width": 3}])", "missing field `height`"},
      {R"([{"x": 1, "y": 2, "width": 3, "height": 4, "radius": "9"}])",
       "invalid type: string \"9\", expected f64"},
  };
  for (const auto& c : cases) {
    const auto reading = read_surfaces(shell::Json::parse(c.json));
    ASSERT_FALSE(reading) << c.json;
    EXPECT_EQ(reading.error(), c.error) << c.json;
  }
}

}  // namespace
}  // namespace overlay
