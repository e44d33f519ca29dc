/*
 * Turns the stored entries into one JSON record in a single pass that sums totals and groups words
 * by local day, by place and by week. The ordered day map then gives the longest run, the current
 * streak and the day list, and the place map is ranked by words. Day numbers count local days from
 * 1 January 1970, so neighbouring days differ by exactly one.
 */
#include "core/stats.hpp"

#include <algorithm>
#include <cmath>
#include <map>

namespace backend {
namespace {

// The offset is added before dividing, and the floor keeps moments before 1970 on the right day:
// one millisecond before local midnight of day 0 is day -1.
std::int64_t localDay(Millis at, const OffsetAt& offset) {
  return floorDiv(at + static_cast<Millis>(offset(at)) * 1000, kDayMillis);
}

Millis localMidnight(std::int64_t day, const OffsetAt& offset) {
  const Millis guess = day * kDayMillis;
  return guess - static_cast<Millis>(offset(guess)) * 1000;
}

// Monday of the week that holds the day (day 0, 1 January 1970, was a Thursday).
std::int64_t weekStart(std::int64_t day) {
  // Day 0 gives 3, so its week starts on day -3. The extra + 7 and % 7 are for negative days,
  // where % can be negative: day -4, a Sunday, gives -1, then 6, so its week starts on day -10.
  return day - (((day + 3) % 7) + 7) % 7;
}

struct Week {
  std::int64_t words = 0, fillers = 0, repetitions = 0, struggles = 0;
  double listened = 0;
  nlohmann::json json() const {
    return {{"words", words},
            {"fillers", fillers},
            {"repetitions", repetitions},
            {"struggles", struggles},
            {"listened", listened}};
  }
};

double oneDecimal(double v) {
  return std::round(v * 10) / 10;
}

}  // namespace

nlohmann::json computeStats(std::span<const EntryFigures> entries, Millis now,
                            const OffsetAt& offsetSeconds) {
  std::int64_t totalWords = 0;
  double spoken = 0;
  struct Day {
    std::int64_t words = 0, dictations = 0;
  };
  std::map<std::int64_t, Day> days;
  struct Place {
    std::string app, bundleID, site;
    std::int64_t words = 0;
  };
  std::map<std::string, Place> places;
  Week thisWeek, lastWeek;
  const std::int64_t today = localDay(now, offsetSeconds);
  const std::int64_t currentWeek = weekStart(today);

  for (const auto& e : entries) {
    totalWords += e.words;
    spoken += e.duration;
    const std::int64_t day = localDay(e.date, offsetSeconds);
    auto& d = days[day];
    d.words += e.words;
    d.dictations += 1;
    // The most specific name wins: site, then app, then bundle ID. An entry with none of them
    // still counts in the totals but not in the usage list.
    const std::string& name = !e.site.empty() ? e.site : !e.app.empty() ? e.app : e.bundleID;
    if (!name.empty()) {
      auto& place = places[name];
      // Words from different apps on one site share a row, which keeps the details of the entry
      // that filled it first.
      if (place.words == 0 && place.app.empty()) place = {e.app, e.bundleID, e.site, 0};
      place.words += e.words;
    }
    const std::int64_t week = weekStart(day);
    // Weeks are named by their Monday, so last week is exactly 7 days less; entries of other weeks
    // are left out of both.
    Week* target = week == currentWeek ? &thisWeek : week == currentWeek - 7 ? &lastWeek : nullptr;
    if (target) {
      target->words += e.words;
      target->fillers += e.fillers;
      target->repetitions += e.repetitions;
      target->struggles += e.struggles;
      target->listened += e.duration;
    }
  }

  std::int64_t longest = 0, run = 0, previous = 0;
  for (const auto& [day, figures] : days) {
    // Days 10, 11 and 13 give runs of 1, 2 and 1, so the longest is 2.
    run = (run > 0 && day == previous + 1) ? run + 1 : 1;
    previous = day;
    longest = std::max(longest, run);
  }
  std::int64_t streak = 0;
  // A day without dictation yet does not break the streak: the count then starts from yesterday.
  std::int64_t cursor = days.count(today) ? today : today - 1;
  while (days.count(cursor)) {
    ++streak;
    --cursor;
  }

  nlohmann::json dayList = nlohmann::json::array();
  for (const auto& [day, figures] : days) {
    dayList.push_back({{"day", formatIsoMillis(localMidnight(day, offsetSeconds))},
                       {"words", figures.words},
                       {"dictations", figures.dictations}});
  }
  std::vector<std::pair<std::string, Place>> ranked(places.begin(), places.end());
  // A stable sort leaves places with equal words in the map's order, by name.
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return a.second.words > b.second.words; });
  nlohmann::json usage = nlohmann::json::array();
  for (const auto& [name, place] : ranked) {
    nlohmann::json row = {{"name", name}, {"words", place.words}};
    if (!place.app.empty()) row["app"] = place.app;
    if (!place.bundleID.empty()) row["bundleID"] = place.bundleID;
    if (!place.site.empty()) row["site"] = place.site;
    usage.push_back(std::move(row));
  }
  const auto dictations = static_cast<std::int64_t>(entries.size());
  return {
      {"totalWords", totalWords},
      {"dictations", dictations},
      {"spokenSeconds", oneDecimal(spoken)},
      {"wordsPerMinute",
       spoken > 0 ? oneDecimal(static_cast<double>(totalWords) * 60 / spoken) : 0.0},
      {"streak", streak},
      {"longestStreak", longest},
      {"days", dayList},
      {"appUsage", usage},
      // The recogniser knows English only, so every dictation is English.
      {"languages", {{"englishWords", totalWords}, {"englishOnly", dictations}, {"nativeOnly", 0}}},
      {"thisWeek", thisWeek.json()},
      {"lastWeek", lastWeek.json()},
  };
}

}  // namespace backend
