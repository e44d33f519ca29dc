// Showing, hiding, docking and dragging the overlay against a fake desk of three monitors.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "overlay/fake_platform.hpp"
#include "overlay/overlay.hpp"

namespace overlay {
namespace {

using namespace std::chrono_literals;
using testing::FakePlatform;
using testing::three_monitors;

// Docked positions on the three monitors of `three_monitors`.
constexpr PixelPoint kPrimaryBottom{700, 712};
// The docked corner lies past the work area, at -12 instead of 0, and the overlay is centred along
// its edge. The numbers fit an overlay of 520x340 at scale 1: (1040 - 340) / 2 = 350.
constexpr PixelPoint kPrimaryLeft{-12, 350};
// The same 12 px stick out on the right: 1920 - 520 + 12 = 1412.
constexpr PixelPoint kPrimaryRight{1412, 350};
constexpr PixelPoint kPrimaryTop{700, -12};
// Size and overhang grow with the scale of 1.5, to 780x510 and 18 px: x is 1920 + (2880 - 780) / 2
// = 2970, y is 1760 - 510 + 18 = 1268.
constexpr PixelPoint kRightBottom{2970, 1268};
// At scale 1.25 the size is 650x425 and the overhang 15 px, counted from the negative origin: x is
// -1600 + 475 = -1125, y is -1081 + 860 - 425 + 15 = -631.
constexpr PixelPoint kAboveLeftBottom{-1125, -631};

// A started overlay on the three-monitor desk, the cursor on the primary, the log emptied.
struct Rig {
  // The platform and the rectangles stand before the controller because members are built in this
  // order and destroyed in reverse, so both outlive the controller that works on them.
  FakePlatform platform;
  HitRects rects;
  OverlayController overlay{platform, rects};

  Rig() {
    // Needed before start(): the window sits on monitor index 0, and the fake looks that up with
    // at(), which throws on an empty list.
    platform.monitors = three_monitors();
    platform.cursor = {100, 100};
    // An ASSERT returns from its function and does not compile in a constructor, so a failed start
    // is reported and the test goes on.
    EXPECT_TRUE(overlay.start());
    platform.log.clear();
  }

  // The log entries that start with `prefix`, and the log emptied.
  std::vector<std::string> take(const std::string& prefix = "") {
    std::vector<std::string> taken;
    for (const std::string& entry : platform.log) {
      // rfind with position 0 matches at the start of the entry alone; the empty prefix matches
      // each entry.
      if (entry.rfind(prefix, 0) == 0) taken.push_back(entry);
    }
    // Entries without the prefix are dropped too, so a second take with another prefix would find
    // nothing.
    platform.log.clear();
    return taken;
  }

  // Compares whole entries, not prefixes, and leaves the log as it is.
  bool logged(const std::string& entry) const {
    return std::find(platform.log.begin(), platform.log.end(), entry) != platform.log.end();
  }

  // The cursor is set first because show() reads it to choose the monitor. A failed ASSERT leaves
  // this helper, not the test that called it.
  void show_at(ScreenPoint cursor) {
    platform.cursor = cursor;
    ASSERT_TRUE(overlay.show(true).ok());
  }

  // One step of a drag. The first step fixes the offset between cursor and window corner, and
  // later steps keep the corner at that offset.
  shell::Answer drag_to(ScreenPoint cursor) {
    platform.cursor = cursor;
    return overlay.drag();
  }

  shell::Answer drop_at(ScreenPoint cursor) {
    platform.cursor = cursor;
    return overlay.drop();
  }
};

using Log = std::vector<std::string>;

TEST(OverlayStart, DocksAtTheBottomOfTheWindowsMonitorAndTurnsClickThroughOn) {
  FakePlatform platform;
  platform.monitors = three_monitors();
  platform.overlay_window.monitor = 1;
  HitRects rects;
  OverlayController overlay(platform, rects);
  EXPECT_TRUE(overlay.start());
  EXPECT_EQ(platform.log, (Log{"overlay move 2970,1268", "overlay passthrough on"}));
  EXPECT_EQ(platform.pending_timers(), 1u);  // the hit-test poll

  FakePlatform nowhere;
  // Without a monitor there is no edge to dock at, so the move is left out, but start() still
  // succeeds.
  nowhere.overlay_window.monitor.reset();
  OverlayController unplaced(nowhere, rects);
  EXPECT_TRUE(unplaced.start());
  EXPECT_EQ(nowhere.log, (Log{"overlay passthrough on"}));

  FakePlatform stuck;
  stuck.monitors = three_monitors();
  stuck.failures["overlay passthrough"] = "no input shape";
  OverlayController failing(stuck, rects);
  EXPECT_EQ(failing.start().error(), "no input shape");
}

TEST(OverlayShow, ComesOnScreenOnTheMonitorUnderTheCursor) {
  const struct {
    const char* what;
    ScreenPoint cursor;
    bool cursor_fails;
    PixelPoint position;
    bool monitor_stored;
  } cases[] = {
      {"primary", {100, 100}, false, kPrimaryBottom, true},
      {"right, scale 1.5", {2000, 50}, false, kRightBottom, true},
      {"above left, scale 1.25", {-1000, -500}, false, kAboveLeftBottom, true},
      {"on no monitor: the window's monitor", {10000, 10000}, false, kPrimaryBottom, false},
      {"cursor unknown: the window's monitor", {2000, 50}, true, kPrimaryBottom, false},
  };
  // Each case gets its own rig, since a monitor stored by one show would hold for the next.
  for (const auto& c : cases) {
    Rig rig;
    rig.platform.cursor = c.cursor;
    if (c.cursor_fails) rig.platform.failures["cursor"] = "no pointer";
    const shell::Answer answer = rig.overlay.show(true);
    EXPECT_TRUE(answer.ok()) << c.what;
    EXPECT_TRUE(answer.json.is_null()) << c.what;
    EXPECT_EQ(rig.platform.overlay_window.position, c.position) << c.what;
    EXPECT_TRUE(rig.platform.overlay_window.visible) << c.what;
    // A monitor found under the cursor is stored. The window's monitor, used as the fallback,
    // serves for this placement but is not stored.
    EXPECT_EQ(rig.overlay.state().monitor.has_value(), c.monitor_stored) << c.what;
  }
}

TEST(OverlayShow, StaysOnItsMonitorUntilItComesOnScreenAgain) {
  Rig rig;
  rig.show_at({100, 100});
  rig.take();
  rig.show_at({2000, 50});  // already wanted: the stored monitor holds
  // A repeated show sends both requests again, although the overlay already stands at (700, 712).
  EXPECT_EQ(rig.take(), (Log{"overlay move 700,712", "overlay show"}));
  ASSERT_TRUE(rig.overlay.place(Slot::right).ok());
  EXPECT_EQ(rig.platform.overlay_window.position, kPrimaryRight);

  // Unwanted and wanted again inside the delay: never hidden, but the monitor is read again.
  ASSERT_TRUE(rig.overlay.show(false).ok());
  // 200 ms is inside the half second before hiding, so the first hide is still pending when the
  // overlay is wanted again.
  rig.platform.advance(200ms);
  rig.show_at({2000, 50});
  // Runs past the time of the pending hide, which must find the overlay wanted again and do
  // nothing.
  rig.platform.advance(2s);
  EXPECT_TRUE(rig.platform.overlay_window.visible);
  EXPECT_FALSE(rig.logged("overlay hide"));
  EXPECT_EQ(rig.platform.overlay_window.position, (PixelPoint{4038, 625}));  // right edge, 1.5
}

// The delay counts from the first unwanted call, and a later one does not restart it: unwanted at
// 0 ms, wanted at 50, unwanted at 100, still visible at 499, hidden at 500.
TEST(OverlayShow, HidesHalfASecondAfterTheFirstUnwantedCall) {
  Rig rig;
  rig.show_at({100, 100});
  ASSERT_TRUE(rig.overlay.show(false).ok());
  EXPECT_TRUE(rig.platform.overlay_window.visible);  // not hidden by the call itself
  rig.platform.advance(50ms);
  rig.show_at({100, 100});
  rig.platform.advance(50ms);
  ASSERT_TRUE(rig.overlay.show(false).ok());
  rig.platform.advance(399ms);
  EXPECT_TRUE(rig.platform.overlay_window.visible);
  rig.platform.advance(1ms);
  EXPECT_FALSE(rig.platform.overlay_window.visible);
  // Also passes 600 ms, half a second after the second unwanted call, to see that the state stays
  // hidden.
  rig.platform.advance(1s);
  EXPECT_EQ(rig.overlay.state().visible, false);
}

TEST(OverlayShow, AFailedShowIsAnsweredAndTheStateChangesStay) {
  Rig rig;
  rig.platform.failures["overlay show"] = "window gone";
  rig.platform.cursor = {2000, 50};
  const shell::Answer answer = rig.overlay.show(true);
  EXPECT_EQ(answer.error, "window gone");
  EXPECT_TRUE(rig.overlay.state().visible);
  EXPECT_TRUE(rig.overlay.state().monitor);
  // The move is requested before the show, so the overlay already stands on the right monitor when
  // showing fails.
  EXPECT_EQ(rig.platform.overlay_window.position, kRightBottom);
}

TEST(OverlayCommands, AnswerNoOverlayAndChangeNothingWithoutTheWindow) {
  Rig rig;
  rig.platform.overlay_window.exists = false;
  // All five calls run, in list order, before the first answer is checked.
  for (const shell::Answer& answer :
       {rig.overlay.show(true), rig.overlay.show(false), rig.overlay.place(Slot::top),
        rig.overlay.drag(), rig.overlay.drop()}) {
    EXPECT_EQ(answer.error, "no overlay");
  }
  // Gives a hide timer left by show(false) the time to run; the empty log below shows that no
  // request came of it.
  rig.platform.advance(1s);
  const OverlayState state = rig.overlay.state();
  EXPECT_FALSE(state.visible);
  EXPECT_FALSE(state.monitor);
  EXPECT_FALSE(state.drag_offset);
  EXPECT_EQ(state.slot, Slot::bottom);
  EXPECT_EQ(rig.take(), Log{});
}

TEST(OverlayPlace, MovesToTheNewEdgeUnlessADragRuns) {
  Rig rig;
  rig.show_at({100, 100});
  ASSERT_TRUE(rig.overlay.place(Slot::top).ok());
  EXPECT_EQ(rig.platform.overlay_window.position, kPrimaryTop);
  EXPECT_TRUE(rig.platform.overlay_window.visible);

  // Grabbed 100 px right of and 312 px below the corner (700, -12).
  ASSERT_TRUE(rig.drag_to({800, 300}).ok());
  rig.take();
  ASSERT_TRUE(rig.overlay.place(Slot::left).ok());
  EXPECT_EQ(rig.take("overlay move"), Log{});  // no jump under the user's pointer
  // The edge is stored at once even though the overlay does not move.
  EXPECT_EQ(rig.overlay.state().slot, Slot::left);
  // The drop's own choice wins.
  EXPECT_EQ(rig.drop_at({1800, 500}).json, "right");
  EXPECT_EQ(rig.platform.overlay_window.position, kPrimaryRight);
}

TEST(OverlayDrag, FollowsTheCursorWithGuidesBuiltOnceAndDocksAtTheNearestEdge) {
  Rig rig;
  rig.show_at({100, 100});
  rig.take();

  // Grabbed 100 px right and 88 px below the docked corner (700, 712).
  ASSERT_TRUE(rig.drag_to({800, 800}).ok());
  // The guides are ready and shown before the overlay moves. They cover the work area, 1040 high,
  // not the full 1080. The overlay's first move goes to where it already is, because the offset is
  // taken in the same call.
  EXPECT_EQ(rig.take(), (Log{"guides build", "guides passthrough on", "guides move 0,0",
                             "guides size 1920x1040", "guides show", "overlay move 700,712"}));
  ASSERT_TRUE(rig.drag_to({300, 520}).ok());
  // The grab offset (100, 88) is kept: 300 - 100 = 200 and 520 - 88 = 432.
  EXPECT_EQ(rig.take(), (Log{"overlay move 200,432"}));
  ASSERT_TRUE(rig.drag_to({300, 520}).ok());  // no move of the pointer: still one event
  EXPECT_EQ(rig.platform.guides_events,
            (std::vector<std::optional<Slot>>{Slot::bottom, Slot::left, Slot::left}));
  rig.take();

  const shell::Answer answer = rig.drop_at({300, 520});
  EXPECT_EQ(answer.json, "left");
  EXPECT_EQ(rig.take(), (Log{"guides hide", "overlay move -12,350"}));
  EXPECT_EQ(rig.platform.guides_events.back(), std::nullopt);
  EXPECT_FALSE(rig.overlay.state().drag_offset);
  EXPECT_EQ(rig.overlay.state().slot, Slot::left);
  EXPECT_TRUE(rig.platform.overlay_window.visible);

  // The next drag finds the guides and fits them again.
  ASSERT_TRUE(rig.drag_to({100, 400}).ok());
  // The guides window is reused, so neither the build nor its click-through request is repeated.
  EXPECT_EQ(rig.platform.guides_builds, 1);
  EXPECT_EQ(rig.take("guides"), (Log{"guides move 0,0", "guides size 1920x1040", "guides show"}));
}

TEST(OverlayDrop, DocksAtTheEdgeNearestTheCursorOnEachMonitor) {
  const struct {
    ScreenPoint shown_at, dropped_at;
    Slot slot;
    PixelPoint position;
    const char* guides_size;
  } cases[] = {
      {{100, 100}, {1000, 900}, Slot::bottom, kPrimaryBottom, "guides size 1920x1040"},
      {{100, 100}, {300, 520}, Slot::left, kPrimaryLeft, "guides size 1920x1040"},
      {{100, 100}, {1800, 500}, Slot::right, kPrimaryRight, "guides size 1920x1040"},
      {{100, 100}, {960, 30}, Slot::top, kPrimaryTop, "guides size 1920x1040"},
      {{2000, 50}, {4700, 900}, Slot::right, {4038, 625}, "guides size 2880x1760"},
      {{2000, 50}, {2000, 900}, Slot::left, {1902, 625}, "guides size 2880x1760"},
      {{-1000, -500}, {-800, -1000}, Slot::top, {-1125, -1096}, "guides size 1600x860"},
      {{-1000, -500}, {-800, -300}, Slot::bottom, kAboveLeftBottom, "guides size 1600x860"},
  };
  for (const auto& c : cases) {
    Rig rig;
    rig.show_at(c.shown_at);
    // This step starts the drag, even far from the overlay: from (100, 100) the offset is (-600,
    // -612). The result does not depend on it, since the edge comes from the cursor and the
    // position from the edge.
    ASSERT_TRUE(rig.drag_to(c.shown_at).ok());
    EXPECT_TRUE(rig.logged(c.guides_size)) << c.guides_size;
    ASSERT_TRUE(rig.drag_to(c.dropped_at).ok());
    // The last step has already announced the edge that the drop chooses from the same cursor
    // position.
    EXPECT_EQ(rig.platform.guides_events.back(), c.slot);
    const shell::Answer answer = rig.drop_at(c.dropped_at);
    EXPECT_EQ(answer.json, slot_name(c.slot));
    EXPECT_EQ(rig.platform.overlay_window.position, c.position) << slot_name(c.slot);
    EXPECT_FALSE(rig.platform.guides_window.visible);
    EXPECT_EQ(rig.platform.guides_events.back(), std::nullopt);
  }
}

TEST(OverlayDrag, KeepsToTheStoredMonitorWhenDraggedOntoAnother) {
  Rig rig;
  rig.show_at({100, 100});
  ASSERT_TRUE(rig.drag_to({800, 800}).ok());
  // On the 1.5 monitor now, but the edges are still the primary's: its right anchor is nearest.
  ASSERT_TRUE(rig.drag_to({3000, 900}).ok());
  EXPECT_EQ(rig.platform.guides_events.back(), Slot::right);
  // The guides stay as wide as the primary, not 2880 like the monitor under the cursor.
  EXPECT_EQ(rig.platform.guides_window.width, 1920u);
  EXPECT_EQ(rig.drop_at({3000, 900}).json, "right");
  EXPECT_EQ(rig.platform.overlay_window.position, kPrimaryRight);
}

TEST(OverlayDrag, WithoutAMonitorMovesWithoutGuidesAndTheDropKeepsTheEdge) {
  Rig rig;
  // Takes away the fallback too, so show() finds no monitor at all.
  rig.platform.overlay_window.monitor.reset();
  rig.show_at({10000, 10000});  // on no monitor, and the window on none either
  ASSERT_TRUE(rig.overlay.place(Slot::top).ok());
  // Set by hand, because without a monitor neither show() nor place() moves the window.
  rig.platform.overlay_window.position = {50, 60};
  rig.take();

  ASSERT_TRUE(rig.drag_to({100, 100}).ok());
  ASSERT_TRUE(rig.drag_to({110, 90}).ok());
  // The offset is (50, 40), so the second step gives 110 - 50 = 60 and 90 - 40 = 50.
  EXPECT_EQ(rig.take(), (Log{"overlay move 50,60", "overlay move 60,50"}));
  EXPECT_EQ(rig.platform.guides_events,
            (std::vector<std::optional<Slot>>{std::nullopt, std::nullopt}));
  // (1800, 500) lies on the primary, but the drop does not look up the monitor there, so the edge
  // stays as place() set it.
  EXPECT_EQ(rig.drop_at({1800, 500}).json, "top");
  EXPECT_EQ(rig.take(), Log{});
  EXPECT_EQ(rig.platform.guides_builds, 0);
}

TEST(OverlayDrop, WithoutADragStillChoosesTheEdgeAndDocks) {
  Rig rig;
  rig.show_at({100, 100});
  rig.take();
  EXPECT_EQ(rig.drop_at({300, 520}).json, "left");
  EXPECT_EQ(rig.take(), (Log{"overlay move -12,350"}));  // no guides to hide
  EXPECT_EQ(rig.platform.guides_events, (std::vector<std::optional<Slot>>{std::nullopt}));
}

TEST(OverlayDrag, UnwantedDuringADragIsHiddenByTheDropNotByTheTimer) {
  Rig rig;
  rig.show_at({100, 100});
  ASSERT_TRUE(rig.drag_to({800, 800}).ok());
  rig.take();
  ASSERT_TRUE(rig.overlay.show(false).ok());
  EXPECT_EQ(rig.take("overlay move"), Log{});  // not placed during the drag
  // The half second ends here, but a running drag keeps the overlay on screen.
  rig.platform.advance(1s);
  ASSERT_TRUE(rig.drag_to({800, 790}).ok());
  rig.platform.advance(1s);
  EXPECT_TRUE(rig.platform.overlay_window.visible);
  rig.take();
  EXPECT_EQ(rig.drop_at({800, 790}).json, "bottom");
  EXPECT_FALSE(rig.platform.overlay_window.visible);
  // Docked first, then hidden in the same call, without another half second of waiting.
  EXPECT_EQ(rig.take("overlay"), (Log{"overlay move 700,712", "overlay hide"}));
}

TEST(OverlayDrag, FailuresAreAnsweredAndKeepWhatWasDone) {
  {
    Rig rig;
    rig.show_at({100, 100});
    rig.take();
    rig.platform.failures["cursor"] = "no pointer";
    EXPECT_EQ(rig.overlay.drag().error, "no pointer");
    // The offset needs the cursor, so a failed read starts no drag and sends no request.
    EXPECT_FALSE(rig.overlay.state().drag_offset);
    EXPECT_EQ(rig.take(), Log{});
  }
  {
    Rig rig;
    rig.show_at({100, 100});
    // The offset needs the window's corner as well.
    rig.platform.failures["overlay origin"] = "no frame";
    EXPECT_EQ(rig.drag_to({800, 800}).error, "no frame");
    EXPECT_FALSE(rig.overlay.state().drag_offset);
  }
  {
    // The guides are tried once per drag; the drag itself goes on.
    Rig rig;
    rig.show_at({100, 100});
    rig.take();
    rig.platform.failures["build guides"] = "no guides";
    EXPECT_EQ(rig.drag_to({800, 800}).error, "no guides");
    EXPECT_TRUE(rig.overlay.state().drag_offset);
    // The failure ends this call before the overlay is moved, though the drag has begun.
    EXPECT_EQ(rig.take(), (Log{"guides build"}));
    ASSERT_TRUE(rig.drag_to({810, 800}).ok());
    // The offset from the failed call still holds: 810 - 100 = 710 and 800 - 88 = 712.
    EXPECT_EQ(rig.take(), (Log{"overlay move 710,712"}));
    EXPECT_EQ(rig.platform.guides_events, (std::vector<std::optional<Slot>>{Slot::bottom}));
  }
  {
    Rig rig;
    rig.show_at({100, 100});
    rig.platform.failures["overlay move"] = "cannot move";
    EXPECT_EQ(rig.drag_to({800, 800}).error, "cannot move");
    // The edge is announced after the move, so a failed move announces nothing.
    EXPECT_TRUE(rig.platform.guides_events.empty());
  }
  {
    // The new edge is kept, but the overlay is neither placed nor hidden.
    Rig rig;
    rig.show_at({100, 100});
    ASSERT_TRUE(rig.drag_to({800, 800}).ok());
    ASSERT_TRUE(rig.overlay.show(false).ok());
    rig.platform.failures["guides hide"] = "cannot hide";
    rig.take();
    EXPECT_EQ(rig.drop_at({300, 520}).error, "cannot hide");
    EXPECT_EQ(rig.overlay.state().slot, Slot::left);
    EXPECT_FALSE(rig.overlay.state().drag_offset);
    EXPECT_EQ(rig.take("overlay"), Log{});
  }
  {
    Rig rig;
    rig.show_at({100, 100});
    // No drag runs and no time passes, so it is the drop itself that asks for the hide, after
    // docking at the left edge.
    ASSERT_TRUE(rig.overlay.show(false).ok());
    rig.platform.failures["overlay hide"] = "cannot hide";
    EXPECT_EQ(rig.drop_at({300, 520}).error, "cannot hide");
    EXPECT_EQ(rig.platform.overlay_window.position, kPrimaryLeft);
  }
}

TEST(OverlayDrag, ADropWithoutACursorStillEndsTheDrag) {
  Rig rig;
  rig.show_at({100, 100});
  ASSERT_TRUE(rig.drag_to({800, 800}).ok());
  ASSERT_TRUE(rig.drag_to({300, 520}).ok());
  rig.platform.failures["cursor"] = "no pointer";
  EXPECT_EQ(rig.overlay.drop().error, "no pointer");
  EXPECT_FALSE(rig.overlay.state().drag_offset);
  // The last step was nearest the left edge, but a step does not change the stored edge, and this
  // drop has no cursor to choose one by.
  EXPECT_EQ(rig.overlay.state().slot, Slot::bottom);
  EXPECT_EQ(rig.platform.overlay_window.position, kPrimaryBottom);  // back at its edge
  EXPECT_FALSE(rig.platform.guides_window.visible);
  EXPECT_EQ(rig.platform.guides_events.back(), std::nullopt);
}

TEST(OverlayDrag, ADragThatFallsSilentEndsByItself) {
  Rig rig;
  rig.show_at({100, 100});
  ASSERT_TRUE(rig.drag_to({800, 800}).ok());
  ASSERT_TRUE(rig.drag_to({300, 520}).ok());
  // The overlay is unwanted during the drag, so the end of the drag has to hide it, as a drop
  // would.
  ASSERT_TRUE(rig.overlay.show(false).ok());
  rig.platform.advance(kSilentDragLimit - 1ms);
  EXPECT_TRUE(rig.overlay.state().drag_offset);
  EXPECT_EQ(rig.platform.overlay_window.passthrough, false);  // the drag takes the pointer
  // The limit is reached to the millisecond, counted from the last step. The drag then ends at the
  // stored edge, not at the left one nearest the cursor.
  rig.platform.advance(1ms);
  EXPECT_FALSE(rig.overlay.state().drag_offset);
  EXPECT_EQ(rig.overlay.state().slot, Slot::bottom);
  EXPECT_EQ(rig.platform.overlay_window.position, kPrimaryBottom);
  EXPECT_FALSE(rig.platform.guides_window.visible);
  EXPECT_FALSE(rig.platform.overlay_window.visible);  // nobody wanted it any more
}

TEST(OverlayDrag, ALiveDragIsNotEndedAndEachDragHasItsOwnWatch) {
  Rig rig;
  rig.show_at({100, 100});
  for (int step = 0; step < 20; ++step) {
    // 800.0 makes the sum a double; a plain int variable would be a narrowing conversion inside
    // the braces.
    ASSERT_TRUE(rig.drag_to({800.0 + step, 800}).ok());
    rig.platform.advance(1s);
  }
  EXPECT_TRUE(rig.overlay.state().drag_offset);
  ASSERT_TRUE(rig.drop_at({1000, 900}).ok());

  // A drag started 4 s into the previous one's watch is not ended by that watch.
  Rig second;
  second.show_at({100, 100});
  ASSERT_TRUE(second.drag_to({800, 800}).ok());
  second.platform.advance(1s);
  ASSERT_TRUE(second.drop_at({1000, 900}).ok());
  second.platform.advance(3s);
  ASSERT_TRUE(second.drag_to({800, 800}).ok());
  second.platform.advance(1s);
  EXPECT_TRUE(second.overlay.state().drag_offset);
  // Together with the second before it, this makes one full limit of silence since the second
  // drag's own step.
  second.platform.advance(kSilentDragLimit - 1s);
  EXPECT_FALSE(second.overlay.state().drag_offset);
}

}  // namespace
}  // namespace overlay
