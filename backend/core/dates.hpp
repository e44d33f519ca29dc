#pragma once
// Dates on the wire are ISO-8601 UTC text; inside the backend they are milliseconds since the
// epoch.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace backend {

using Millis = std::int64_t;
constexpr Millis kDayMillis = 86'400'000;

Millis nowMillis();
// YYYY-MM-DDTHH:MM:SS with an optional fraction, then Z or a numeric offset (+HH:MM, +HHMM, +HH).
std::optional<Millis> parseIsoDate(std::string_view text);
std::string formatIsoMillis(Millis at);  // 2024-05-01T12:00:00.123Z
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day);
// Floor division that rounds towards negative infinity, for dates before 1970 and negative offsets.
constexpr std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

}  // namespace backend
