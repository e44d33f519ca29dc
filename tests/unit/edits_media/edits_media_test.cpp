/*
 * Calls the bodies of the edits and media commands directly on an Edits or Media object and then
 * reads the state they leave behind. The edits tests follow one generation counter: each watch or
 * cancel raises it, and a wait that was given the older value ends. Clock and sleep are passed in
 * as functions, so the sixty-second wait takes no real time. The media tests replace the pause
 * step with a lambda, because the order of pause, step and resume decides which flags survive.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "edits/commands.hpp"
#include "edits/watch.hpp"
#include "media/commands.hpp"
#include "media/state.hpp"

namespace {

using std::chrono::milliseconds;

// Tests the kind as well as the value, so an answer of another kind fails even if its json member
// is null.
bool is_null(const shell::Answer& a) {
  return a.kind == shell::Answer::Kind::json && a.json.is_null();
}

TEST(Edits, FieldIsNeverFoundAndEveryWatchOrCancelBumpsTheCounter) {
  edits::Edits watch;
  EXPECT_TRUE(is_null(edits::edits_field(watch)));
  EXPECT_TRUE(is_null(edits::edits_watch(watch, 7, "pasted")));
  EXPECT_EQ(watch.generation.load(), 1u);
  EXPECT_TRUE(is_null(edits::edits_watch(watch, 0, "")));
  EXPECT_TRUE(is_null(edits::edits_cancel(watch)));
  EXPECT_EQ(watch.generation.load(), 3u);
}

TEST(Edits, CounterWraps) {
  edits::Edits watch;
  // Starts one below the maximum, so the first watch reaches UINT32_MAX and the second wraps round
  // to 0.
  watch.generation.store(UINT32_MAX - 1);
  for (std::uint32_t expected : {UINT32_MAX, 0u}) {
    edits::edits_watch(watch, 1, "x");
    EXPECT_EQ(watch.generation.load(), expected);
  }
  edits::edits_cancel(watch);
  EXPECT_EQ(watch.generation.load(), 1u);
}

TEST(Edits, WatchedFieldIsTakenOnce) {
  edits::Edits watch;
  // Key 3 occurs twice: its entries are handed out in list order, one per call, and the entry for
  // 5 between them stays until it is asked for.
  watch.fields.set({{3, "a"}, {5, "b"}, {3, "c"}});
  EXPECT_EQ(edits::take_watched_field(watch, 3)->text, "a");
  EXPECT_EQ(edits::take_watched_field(watch, 3)->text, "c");
  EXPECT_FALSE(edits::take_watched_field(watch, 3));
  EXPECT_EQ(edits::take_watched_field(watch, 5)->text, "b");
}

// A fake clock that the fake sleep advances.
struct FakeTime {
  std::chrono::steady_clock::time_point now{};
  int sleeps = 0;
};

TEST(EditsWait, EndsAfterSixtyWholeSeconds) {
  FakeTime t;
  edits::Edits watch;
  // The generation passed in is the current one and nothing raises it here, so only the clock can
  // end the wait.
  auto result = edits::edits_watch_wait(
      watch, "field", "pasted", watch.generation.load(), [&] { return t.now; },
      [&](milliseconds d) {
        ++t.sleeps;
        t.now += d;
      });
  EXPECT_FALSE(result);
  EXPECT_EQ(t.sleeps, 200);  // 200 × 300 ms: the test before the next sleep finds 60 s
}

TEST(EditsWait, EndsOnTheNextWatchOrCancel) {
  FakeTime t;
  edits::Edits watch;
  edits::edits_watch_wait(
      watch, "field", "pasted", watch.generation.load(), [&] { return t.now; },
      [&](milliseconds d) {
        t.now += d;
        // Cancelling inside the third sleep raises the generation, which the wait notices before
        // it would sleep a fourth time.
        if (++t.sleeps == 3) edits::edits_cancel(watch);
      });
  EXPECT_EQ(t.sleeps, 3);
}

TEST(Edits, ResultRecordOrder) {
  EXPECT_EQ(edits::serialize_edits_result(edits::EditsResult{"colour", "color"}).dump(),
            R"({"word":"colour","heard":"color"})");
  EXPECT_EQ(edits::serialize_edits_result(std::nullopt), nullptr);
}

class Media : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each test, so flags and a replaced pause step never carry over.
  media::Media control;
};

TEST_F(Media, ResumeWithoutPause) {
  EXPECT_TRUE(is_null(media::media_resume(control)));
  auto state = control.state.get();
  EXPECT_FALSE(state.paused);
  EXPECT_FALSE(state.pausing);
  EXPECT_FALSE(state.saved);
}

TEST_F(Media, PauseSetsTheFlagAndFindsNoPlayer) {
  EXPECT_TRUE(is_null(media::media_pause(control)));
  auto state = control.state.get();
  EXPECT_TRUE(state.paused);
  EXPECT_FALSE(state.pausing);
  EXPECT_FALSE(state.saved);
  media::media_resume(control);
  EXPECT_FALSE(control.state.get().paused);
}

TEST_F(Media, EachPauseRunsTheStepWhileNoPlayerIsSaved) {
  int steps = 0;
  auto step = [&]() -> std::optional<media::SavedPlayer> {
    ++steps;
    EXPECT_TRUE(control.state.get().pausing);
    return std::nullopt;
  };
  control.pause = step;
  media::media_pause(control);
  media::media_pause(control);
  EXPECT_EQ(steps, 2);
  media::media_resume(control);
}

TEST_F(Media, APlayerFoundIsKeptUntilResume) {
  int steps = 0;
  auto step = [&]() -> std::optional<media::SavedPlayer> {
    ++steps;
    return media::SavedPlayer{"player", 9};
  };
  control.pause = step;
  media::media_pause(control);
  ASSERT_TRUE(control.state.get().saved);
  media::media_pause(control);  // a player is already paused: no second step
  EXPECT_EQ(steps, 1);
  EXPECT_TRUE(control.state.get().paused);
  media::media_resume(control);
  EXPECT_FALSE(control.state.get().saved);
}

TEST_F(Media, ResumeDuringTheStepWins) {
  control.pause = [this]() -> std::optional<media::SavedPlayer> {
    // Calling resume from inside the step fixes the moment at which it arrives. The player
    // returned afterwards must be dropped, or it would stay saved with no resume to come.
    media::media_resume(control);  // arrives while the step runs
    return media::SavedPlayer{"player", 1};
  };
  EXPECT_TRUE(is_null(media::media_pause(control)));
  auto state = control.state.get();
  EXPECT_FALSE(state.paused);
  EXPECT_FALSE(state.saved);
  EXPECT_FALSE(state.pausing);
}

TEST_F(Media, AFailingStepCountsAsNoPlayer) {
  // The exception must not leave media_pause, and pausing must still be cleared; the outcome is
  // that of an empty return.
  control.pause = []() -> std::optional<media::SavedPlayer> { throw std::runtime_error("x"); };
  media::media_pause(control);
  auto state = control.state.get();
  EXPECT_TRUE(state.paused);
  EXPECT_FALSE(state.pausing);
  EXPECT_FALSE(state.saved);
  media::media_resume(control);
}

}  // namespace
