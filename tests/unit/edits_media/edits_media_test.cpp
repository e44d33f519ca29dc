#include <gtest/gtest.h>

#include <chrono>

#include "edits/commands.hpp"
#include "edits/watch.hpp"
#include "media/commands.hpp"
#include "media/state.hpp"

namespace {

using std::chrono::milliseconds;

bool is_null(const shell::Answer& a) {
  return a.kind == shell::Answer::Kind::json && a.json.is_null();
}

TEST(Edits, FieldIsNeverFoundAndEveryWatchBumpsTheCounter) {
  auto& generation = edits::EDITS_WATCH_GENERATION();
  EXPECT_TRUE(is_null(edits::edits_field()));
  auto before = generation.load();
  EXPECT_TRUE(is_null(edits::edits_watch(7, "pasted")));
  EXPECT_EQ(generation.load(), before + 1);
  EXPECT_TRUE(is_null(edits::edits_watch(0, "")));
  EXPECT_EQ(generation.load(), before + 2);
}

TEST(Edits, CounterWraps) {
  auto& generation = edits::EDITS_WATCH_GENERATION();
  generation.store(UINT32_MAX);
  edits::edits_watch(1, "x");
  EXPECT_EQ(generation.load(), 0u);
}

TEST(Edits, WatchedFieldIsTakenOnce) {
  {
    auto& watched = edits::WATCHED_FIELDS();
    std::lock_guard lock(watched.mutex);
    watched.fields = {{3, "a"}, {5, "b"}, {3, "c"}};
  }
  EXPECT_EQ(edits::take_watched_field(3)->text, "a");
  EXPECT_EQ(edits::take_watched_field(3)->text, "c");
  EXPECT_FALSE(edits::take_watched_field(3));
  EXPECT_EQ(edits::take_watched_field(5)->text, "b");
}

// A fake clock that the fake sleep advances.
struct FakeTime {
  std::chrono::steady_clock::time_point now{};
  int sleeps = 0;
};

TEST(EditsWait, EndsAfterSixtyWholeSeconds) {
  FakeTime t;
  auto generation = edits::EDITS_WATCH_GENERATION().load();
  auto result = edits::edits_watch_wait(
      "field", "pasted", generation, [&] { return t.now; },
      [&](milliseconds d) {
        ++t.sleeps;
        t.now += d;
      });
  EXPECT_FALSE(result);
  EXPECT_EQ(t.sleeps, 200);  // 200 × 300 ms: the test before the next sleep finds 60 s
}

TEST(EditsWait, EndsOnTheNextWatchOrCancel) {
  FakeTime t;
  auto& counter = edits::EDITS_WATCH_GENERATION();
  auto generation = counter.load();
  edits::edits_watch_wait(
      "field", "pasted", generation, [&] { return t.now; },
      [&](milliseconds d) {
        t.now += d;
        if (++t.sleeps == 3) counter.fetch_add(1);  // what edits_cancel does
      });
  EXPECT_EQ(t.sleeps, 3);
}

TEST(Edits, ResultRecordOrder) {
  EXPECT_EQ(edits::serialize_edits_result(edits::EditsResult{"colour", "color"}).dump(),
            R"({"word":"colour","heard":"color"})");
  EXPECT_EQ(edits::serialize_edits_result(std::nullopt), nullptr);
}

TEST(Media, ResumeWithoutPause) {
  EXPECT_TRUE(is_null(media::media_resume()));
  auto state = media::media_state_snapshot();
  EXPECT_FALSE(state.paused);
  EXPECT_FALSE(state.pausing);
  EXPECT_FALSE(state.saved);
}

TEST(Media, PauseSetsTheFlagAndFindsNoPlayer) {
  EXPECT_TRUE(is_null(media::media_pause()));
  auto state = media::media_state_snapshot();
  EXPECT_TRUE(state.paused);
  EXPECT_FALSE(state.pausing);
  EXPECT_FALSE(state.saved);
  media::media_resume();
  EXPECT_FALSE(media::media_state_snapshot().paused);
}

TEST(Media, EachPauseRunsTheStepWhileNoPlayerIsSaved) {
  int steps = 0;
  auto step = [&]() -> std::optional<media::SavedPlayer> {
    ++steps;
    EXPECT_TRUE(media::media_state_snapshot().pausing);
    return std::nullopt;
  };
  media::media_pause_with(step);
  media::media_pause_with(step);
  EXPECT_EQ(steps, 2);
  media::media_resume();
}

TEST(Media, APlayerFoundIsKeptUntilResume) {
  int steps = 0;
  auto step = [&]() -> std::optional<media::SavedPlayer> {
    ++steps;
    return media::SavedPlayer{"player", 9};
  };
  media::media_pause_with(step);
  ASSERT_TRUE(media::media_state_snapshot().saved);
  media::media_pause_with(step);  // a player is already paused: no second step
  EXPECT_EQ(steps, 1);
  EXPECT_TRUE(media::media_state_snapshot().paused);
  media::media_resume();
  EXPECT_FALSE(media::media_state_snapshot().saved);
}

TEST(Media, ResumeDuringTheStepWins) {
  auto step = []() -> std::optional<media::SavedPlayer> {
    media::media_resume();  // arrives while the step runs
    return media::SavedPlayer{"player", 1};
  };
  EXPECT_TRUE(is_null(media::media_pause_with(step)));
  auto state = media::media_state_snapshot();
  EXPECT_FALSE(state.paused);
  EXPECT_FALSE(state.saved);
  EXPECT_FALSE(state.pausing);
}

TEST(Media, AFailingStepCountsAsNoPlayer) {
  media::media_pause_with(
      []() -> std::optional<media::SavedPlayer> { throw std::runtime_error("x"); });
  auto state = media::media_state_snapshot();
  EXPECT_TRUE(state.paused);
  EXPECT_FALSE(state.pausing);
  EXPECT_FALSE(state.saved);
  media::media_resume();
}

}  // namespace
