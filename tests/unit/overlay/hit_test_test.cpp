// The 30 ms hit-test poll that lets the pointer through the overlay except over its live parts,
// and the process-wide commands.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "overlay/commands.hpp"
#include "overlay/fake_platform.hpp"
#include "overlay/overlay.hpp"

namespace overlay {
namespace {

using namespace std::chrono_literals;
using testing::FakePlatform;
using testing::three_monitors;
using Log = std::vector<std::string>;

// A started overlay shown at (0, 0) at scale 1, with no hit rectangles yet.
struct Rig {
  FakePlatform platform;
  HitRects rects;
  OverlayController overlay{platform, rects};

  Rig() {
    platform.monitors = three_monitors();
    EXPECT_TRUE(overlay.start());
    platform.overlay_window.visible = true;
    platform.overlay_window.position = {0, 0};
    platform.log.clear();
  }

  // Click-through requests sent during `time`.
  Log passes(std::chrono::milliseconds time) {
    platform.log.clear();
    platform.advance(time);
    Log sent = platform.log;
    platform.log.clear();
    return sent;
  }
};

const std::string kOff = "overlay passthrough off";
const std::string kOn = "overlay passthrough on";

TEST(HitTest, MeasuresTheCursorInTheWindowsLogicalPixels) {
  // Scale 1.5, corner (1000, 500), cursor (1150, 560): the page sees (100, 40).
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  const struct {
    std::vector<Rect> rects;
    bool hit;
  } cases[] = {
      {{{98, 38, 40, 30}}, true},    {{{100.5, 38, 40, 30}}, false},
      {{{60, 38, 40, 30}}, false},   {{{0, 0, 10, 10}, {99, 39, 2, 2}}, true},
      {{{kNaN, 38, 40, 30}}, false}, {{}, false},
  };
  for (const auto& c : cases) {
    Rig rig;
    rig.platform.overlay_window.position = {1000, 500};
    rig.platform.overlay_window.scale = 1.5;
    rig.platform.cursor = {1150, 560};
    rig.rects.replace(c.rects);
    EXPECT_EQ(rig.passes(30ms), c.hit ? Log{kOff} : Log{}) << c.rects.size();
  }
}

TEST(HitTest, RequestsClickThroughOnlyWhenTheHitChanges) {
  Rig rig;
  rig.rects.replace({{10, 10, 100, 50}});
  rig.platform.cursor = {500, 500};
  EXPECT_EQ(rig.passes(300ms), Log{});
  rig.platform.cursor = {50, 30};
  EXPECT_EQ(rig.passes(29ms), Log{});
  EXPECT_EQ(rig.passes(1ms), Log{kOff});
  EXPECT_EQ(rig.passes(300ms), Log{});
  rig.platform.cursor = {50, 60};  // the bottom edge is outside
  EXPECT_EQ(rig.passes(300ms), Log{kOn});
  EXPECT_TRUE(rig.platform.overlay_window.passthrough);
}

TEST(HitTest, AHiddenOverlayIsLeftAloneAndThePollRestsUntilItShowsAgain) {
  Rig rig;
  rig.rects.replace({{0, 0, 100, 100}});
  rig.platform.cursor = {50, 50};
  EXPECT_EQ(rig.passes(30ms), Log{kOff});
  rig.platform.overlay_window.visible = false;
  rig.platform.cursor = {500, 500};
  EXPECT_EQ(rig.passes(1s), Log{});
  EXPECT_EQ(rig.platform.pending_timers(), 0u);

  // Shown again (docked at the bottom of the primary monitor: corner (700, 712)), on a live part.
  ASSERT_TRUE(rig.overlay.show(true).ok());
  EXPECT_TRUE(rig.platform.overlay_window.visible);
  rig.platform.cursor = {900, 900};
  EXPECT_EQ(rig.passes(30ms), Log{kOn});
  rig.platform.cursor = {750, 762};
  EXPECT_EQ(rig.passes(30ms), Log{kOff});
  // A second show does not start a second poll.
  ASSERT_TRUE(rig.overlay.show(true).ok());
  EXPECT_EQ(rig.platform.pending_timers(), 1u);
}

TEST(HitTest, ADragTakesThePointerUntilTheDrop) {
  Rig rig;
  rig.platform.cursor = {100, 100};
  ASSERT_TRUE(rig.overlay.show(true).ok());
  rig.platform.cursor = {800, 800};  // over the docked overlay, but on no live part
  ASSERT_TRUE(rig.overlay.drag().ok());
  EXPECT_EQ(rig.passes(30ms), Log{kOff});
  ASSERT_TRUE(rig.overlay.drag().ok());
  rig.platform.log.clear();
  EXPECT_EQ(rig.passes(300ms), Log{});
  ASSERT_TRUE(rig.overlay.drop().ok());
  EXPECT_EQ(rig.passes(30ms), Log{kOn});
}

TEST(HitTest, AFailedRequestIsNotRepeatedAndFailedQueriesSkipThePass) {
  Rig rig;
  rig.rects.replace({{0, 0, 100, 100}});
  rig.platform.cursor = {50, 50};
  rig.platform.failures["overlay passthrough"] = "no input shape";
  EXPECT_EQ(rig.passes(300ms), Log{kOff});
  rig.platform.cursor = {500, 500};
  EXPECT_EQ(rig.passes(300ms), Log{kOn});
  rig.platform.failures.clear();

  for (const char* query : {"overlay visible?", "cursor", "overlay origin", "overlay scale"}) {
    Rig failing;
    failing.rects.replace({{0, 0, 100, 100}});
    failing.platform.cursor = {50, 50};
    failing.platform.failures[query] = "gone";
    EXPECT_EQ(failing.passes(300ms), Log{}) << query;
    failing.platform.failures.clear();
    EXPECT_EQ(failing.passes(30ms), Log{kOff}) << query;
  }
}

// The commands, in one test, before and after start-up built the controller.
TEST(OverlayCommands, WorkThroughTheOverlayOnceStarted) {
  // The controller is never freed, as in the program: timers refer to it.
  static Overlay& overlay = *new Overlay;
  EXPECT_EQ(overlay_show(overlay, nullptr, true).error, "no overlay");
  EXPECT_EQ(overlay_place(overlay, nullptr, Slot::top).error, "no overlay");
  EXPECT_EQ(overlay_drag(overlay, nullptr).error, "no overlay");
  EXPECT_EQ(overlay_drop(overlay, nullptr).error, "no overlay");
  // The page may report its rectangles before the overlay is up.
  const shell::Answer stored = overlay_hit_rects(overlay, {{0, 0, 40, 40}}, std::nullopt);
  EXPECT_TRUE(stored.ok());
  EXPECT_TRUE(stored.json.is_null());

  auto owned = std::make_unique<FakePlatform>();
  FakePlatform& platform = *owned;
  platform.monitors = three_monitors();
  platform.cursor = {100, 100};
  ASSERT_TRUE(start_overlay(overlay, std::move(owned)));
  EXPECT_TRUE(overlay_show(overlay, nullptr, true).ok());
  EXPECT_EQ(platform.overlay_window.position, (PixelPoint{700, 712}));
  EXPECT_TRUE(overlay_place(overlay, nullptr, Slot::top).ok());
  EXPECT_EQ(platform.overlay_window.position, (PixelPoint{700, -12}));

  platform.cursor = {720, 8};  // (20, 20) inside the overlay
  platform.log.clear();
  platform.advance(30ms);
  EXPECT_EQ(platform.log, Log{kOff});

  platform.cursor = {300, 520};
  EXPECT_TRUE(overlay_drag(overlay, nullptr).ok());
  EXPECT_EQ(overlay_drop(overlay, nullptr).json, "left");
}

}  // namespace
}  // namespace overlay
