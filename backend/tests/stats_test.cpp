/*
 * Checks the statistics computed from dictation entries against totals worked out by hand. Each
 * test builds entries from ISO dates, passes them to computeStats with a fixed "now" and a
 * function giving the zone's offset in seconds, and reads the resulting JSON. Since the clock and
 * zone are arguments, the results don't depend on the machine or the day.
 */
#include <gtest/gtest.h>

#include "core/stats.hpp"

namespace backend {
namespace {

// The result is dereferenced unchecked, so the text must be a valid date with a zone.
Millis at(const char* text) {
  return *parseIsoDate(text);
}

TEST(Stats, DaysStreaksWeeksAndPlacesInTheUsersZone) {
  // The user lives at UTC-5. "Now" is Wednesday 2024-05-15, 10:00 local.
  const OffsetAt minusFive = [](Millis) { return -5 * 3600; };
  const Millis now = at("2024-05-15T15:00:00Z");
  auto entry = [](const char* date, std::int64_t words, const char* app, const char* site = "") {
    EntryFigures e;
    e.date = at(date);
    e.words = words;
    // Half a second per word: 10 words last 5 s, and all 150 words last 75 s, which gives the 120
    // per minute below.
    e.duration = static_cast<double>(words) / 2;  // 120 words per minute
    e.fillers = 1;
    e.app = app;
    e.site = site;
    return e;
  };
  const std::vector<EntryFigures> entries = {
      entry("2024-05-15T14:00:00Z", 10, "editor"),           // today, local 09:00
      entry("2024-05-15T03:00:00Z", 20, "browser", "mail"),  // local 22:00 on the 14th
      entry("2024-05-13T12:00:00Z", 30, "editor"),           // Monday
      entry("2024-05-10T12:00:00Z", 40, "editor"),           // Friday last week
      entry("2024-05-09T12:00:00Z", 50, "browser", "mail"),  // Thursday last week
  };
  const auto stats = computeStats(entries, now, minusFive);
  EXPECT_EQ(stats["totalWords"], 150);
  EXPECT_EQ(stats["dictations"], 5);
  EXPECT_DOUBLE_EQ(stats["wordsPerMinute"].get<double>(), 120.0);
  // The 14th is there only through the entry stamped 03:00Z on the 15th. Counted in UTC, that day
  // would be empty and the streak 1.
  EXPECT_EQ(stats["streak"], 3);  // 13th, 14th, 15th
  EXPECT_EQ(stats["longestStreak"], 3);
  ASSERT_EQ(stats["days"].size(), 5u);
  EXPECT_EQ(stats["days"][0]["day"], "2024-05-09T05:00:00.000Z");  // local midnight
  // Days run oldest first and skip empty ones: 9th, 10th, 13th, 14th, 15th, so index 3 is the
  // 14th.
  EXPECT_EQ(stats["days"][3]["day"], "2024-05-14T05:00:00.000Z");
  // The week starts on Monday the 13th: 10 + 20 + 30 words. The 40 and 50 before it fall to last
  // week.
  EXPECT_EQ(stats["thisWeek"]["words"], 60);
  EXPECT_EQ(stats["thisWeek"]["fillers"], 3);
  EXPECT_EQ(stats["lastWeek"]["words"], 90);
  EXPECT_DOUBLE_EQ(stats["lastWeek"]["listened"].get<double>(), 45.0);
  ASSERT_EQ(stats["appUsage"].size(), 2u);
  EXPECT_EQ(stats["appUsage"][0]["name"], "editor");
  EXPECT_EQ(stats["appUsage"][0]["words"], 80);
  // An entry with a site is listed under the site, with its app kept beside it. Order is by words:
  // editor's 80 before mail's 70.
  EXPECT_EQ(stats["appUsage"][1]["name"], "mail");
  EXPECT_EQ(stats["appUsage"][1]["app"], "browser");
}

TEST(Stats, StreakCountsFromYesterdayUntilTodayHasADictation) {
  const OffsetAt utc = [](Millis) { return 0; };
  EntryFigures yesterday;
  yesterday.date = at("2024-05-14T12:00:00Z");
  EntryFigures older;
  older.date = at("2024-05-12T12:00:00Z");
  const std::vector<EntryFigures> entries = {yesterday, older};
  // Nothing is dictated on the 15th yet, so counting starts at the 14th and stops at the empty
  // 13th.
  EXPECT_EQ(computeStats(entries, at("2024-05-15T08:00:00Z"), utc)["streak"], 1);
  // A day later both today and yesterday are empty, which ends the streak.
  EXPECT_EQ(computeStats(entries, at("2024-05-16T08:00:00Z"), utc)["streak"], 0);
  const auto empty = computeStats({}, at("2024-05-16T08:00:00Z"), utc);
  // No entries means no time to divide by; the rate must be 0 and not NaN.
  EXPECT_EQ(empty["wordsPerMinute"], 0.0);
  EXPECT_EQ(empty["days"].size(), 0u);
}

}  // namespace
}  // namespace backend
