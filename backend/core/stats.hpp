#pragma once
// The dictation statistics of the library, computed from the stored history.
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <span>
#include <string>

#include "core/dates.hpp"

namespace backend {

struct EntryFigures {
  Millis date = 0;
  double duration = 0;  // seconds of audio
  std::int64_t words = 0, fillers = 0, repetitions = 0, struggles = 0;
  std::string app, bundleID, site;
};

// The UTC offset, in seconds, of the user's time zone at a moment.
using OffsetAt = std::function<int(Millis)>;

// A `DictationStats` record. Days are the user's local days, written as the UTC moment of their
// local midnight; weeks start on Monday.
nlohmann::json computeStats(std::span<const EntryFigures> entries, Millis now,
                            const OffsetAt& offsetSeconds);

}  // namespace backend
