/*
 * Converts between ISO 8601 text and milliseconds since 1970 in UTC, using its own calendar
 * arithmetic instead of the system's time zone functions. Parsing and formatting meet in a day
 * number: `daysFromCivil` produces it and `civilFromDays` undoes it. Both count in 400-year eras
 * of 146097 days, with years that begin in March.
 */
#include "core/dates.hpp"

#include <chrono>
#include <cstdio>

namespace backend {

Millis nowMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // January and February belong to the year before, which puts the leap day last. For 1970-01-01
  // this gives year 1969, era 4, year 369 of the era and day 306; the sum is 719468, so the result
  // is 0.
  y -= m <= 2;
  const std::int64_t era = floorDiv(y, 400);
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

namespace {

struct Civil {
  std::int64_t year;
  unsigned month, day;
};

Civil civilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = floorDiv(z, 146097);
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days passed so far, so that dividing by 365 gives the right year even on
  // the last day of a leap year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

// Reads exactly `count` digits and checks the bounds itself; on failure `out` may hold a partial
// number.
bool digits(std::string_view text, std::size_t at, std::size_t count, int& out) {
  if (at + count > text.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

std::optional<Millis> parseIsoDate(std::string_view t) {
  int year, month, day, hour, minute, second;
  // The length test stands before the first direct index, so short text is refused without reading
  // past its end.
  if (!digits(t, 0, 4, year) || t.size() < 19 || t[4] != '-' || !digits(t, 5, 2, month) ||
      t[7] != '-' || !digits(t, 8, 2, day) || (t[10] != 'T' && t[10] != 't') ||
      !digits(t, 11, 2, hour) || t[13] != ':' || !digits(t, 14, 2, minute) || t[16] != ':' ||
      !digits(t, 17, 2, second)) {
    return std::nullopt;
  }
  // Second 60 is let through for leap seconds and lands on the start of the next minute.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
    return std::nullopt;
  }
  std::size_t at = 19;
  int millis = 0;
  if (at < t.size() && t[at] == '.') {
    ++at;
    // `place` falls to 0 after three digits, so finer ones are read but dropped: ".5" is 500 and
    // ".1239" is 123.
    int place = 100, count = 0;
    while (at < t.size() && t[at] >= '0' && t[at] <= '9') {
      millis += (t[at] - '0') * place;
      place /= 10;
      ++at;
      ++count;
    }
    if (count == 0) return std::nullopt;
  }
  int offsetMinutes = 0;
  if (at < t.size() && (t[at] == 'Z' || t[at] == 'z')) {
    ++at;
  } else if (at < t.size() && (t[at] == '+' || t[at] == '-')) {
    const int sign = t[at] == '-' ? -1 : 1;
    int oh = 0, om = 0;
    if (!digits(t, at + 1, 2, oh)) return std::nullopt;
    at += 3;
    if (at < t.size() && t[at] == ':') ++at;
    if (at < t.size()) {
      if (!digits(t, at, 2, om)) return std::nullopt;
      at += 2;
    }
    if (oh > 23 || om > 59) return std::nullopt;
    offsetMinutes = sign * (oh * 60 + om);
  } else {
    // A time without a zone is refused, not taken as local or UTC.
    return std::nullopt;
  }
  if (at != t.size()) return std::nullopt;
  const std::int64_t days =
      daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  // The offset is subtracted to reach UTC: 12:00+02:00 becomes 10:00.
  const std::int64_t seconds =
      days * 86400 + hour * 3600 + minute * 60 + second - offsetMinutes * 60;
  return seconds * 1000 + millis;
}

std::string formatIsoMillis(Millis at) {
  // Times before 1970 need the day rounded down to keep `inDay` from going negative: -1 is day -1
  // with 86399999 ms, printed as 1969-12-31T23:59:59.999Z.
  const std::int64_t days = floorDiv(at, kDayMillis);
  const Millis inDay = at - days * kDayMillis;
  const Civil c = civilFromDays(days);
  char text[40];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02d:%02d:%02d.%03dZ",
                static_cast<long long>(c.year), c.month, c.day, static_cast<int>(inDay / 3'600'000),
                static_cast<int>(inDay / 60'000 % 60), static_cast<int>(inDay / 1000 % 60),
                static_cast<int>(inDay % 1000));
  return text;
}

}  // namespace backend
