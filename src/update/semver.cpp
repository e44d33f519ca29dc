/*
 * Parses version text into a Version, writes one back as text and ranks two of them. parse_version
 * runs a Parser whose steps share a cursor and an error text: a step either moves the cursor past
 * what it accepted, or stores a message and returns false, which run() hands out as the result.
 * compare_versions goes from the most to the least significant field and stops at the first
 * difference; release_is_offered rests on its sign alone. The comparisons count on identifier
 * lists as the parser leaves them, made of non-empty ASCII pieces.
 */
#include "update/semver.hpp"

#include <algorithm>

namespace update {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_ident_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
// True for an empty string too, so callers must rule that out first; identifiers() rejects empty
// pieces before it asks.
bool all_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), is_digit);
}

std::string describe(char c) {
  return std::string("'") + c + "'";
}

// Good for one run, since the cursor is not reset. It holds only a view, so the text must outlive
// the parser; the Version gets its own copies of the identifiers.
class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  common::Result<Version> run() {
    if (s_.empty()) return std::string("empty string, expected a semver version");
    Version v;
    if (!number(v.major, "major")) return error_;
    if (!dot("major", "minor")) return error_;
    if (!number(v.minor, "minor")) return error_;
    if (!dot("minor", "patch")) return error_;
    if (!number(v.patch, "patch")) return error_;
    if (at_end()) return v;
    if (s_[i_] == '-') {
      ++i_;
      if (!identifiers(v.pre, true)) return error_;
    }
    // Tested whether or not a pre-release came first, so "1.2.3+a" and "1.2.3-rc+a" both reach it.
    // A "-" after the "+" is an ordinary identifier character, so "1.2.3+a-b" has no pre-release.
    if (!at_end() && s_[i_] == '+') {
      ++i_;
      if (!identifiers(v.build, false)) return error_;
    }
    // identifiers() succeeds at the first character it cannot use, so leftovers show up here:
    // "1.2.3-rc_1" reads "rc" and stops at "_". A non-empty list proves that its part was read,
    // because success adds at least one identifier.
    if (!at_end()) {
      const char* after = v.build.empty() ? (v.pre.empty() ? "after patch version number"
                                                           : "after pre-release identifier")
                                          : "after build metadata";
      return std::string("unexpected character ") + describe(s_[i_]) + " " + after;
    }
    return v;
  }

 private:
  bool at_end() const { return i_ >= s_.size(); }

  // Returns false so that a step can store its message and leave in one statement.
  bool fail(std::string message) {
    error_ = std::move(message);
    return false;
  }

  bool number(std::uint64_t& out, const char* which) {
    const std::string pos = std::string(which) + " version number";
    if (at_end()) return fail("unexpected end of input while parsing " + pos);
    if (!is_digit(s_[i_]))
      return fail("unexpected character " + describe(s_[i_]) + " while parsing " + pos);
    std::size_t start = i_;
    std::uint64_t value = 0;
    while (!at_end() && is_digit(s_[i_])) {
      unsigned d = static_cast<unsigned>(s_[i_] - '0');
      // Tested before multiplying, because unsigned arithmetic would wrap silently. With value
      // 1844674407370955161, digit 5 gives exactly the 64-bit maximum and passes, while digit 6
      // lowers the limit to 1844674407370955160 and fails.
      if (value > (UINT64_MAX - d) / 10) return fail("value of " + pos + " exceeds u64::MAX");
      value = value * 10 + d;
      ++i_;
    }
    // Needs the whole run of digits: "0" alone is valid, "01" is not.
    if (i_ - start > 1 && s_[start] == '0') return fail("invalid leading zero in " + pos);
    out = value;
    return true;
  }

  bool dot(const char* which, const char* next) {
    if (at_end())
      return fail(std::string("unexpected end of input while parsing ") + next + " version number");
    if (s_[i_] != '.')
      return fail("unexpected character " + describe(s_[i_]) + " after " + which +
                  " version number, expected '.'");
    ++i_;
    return true;
  }

  bool identifiers(std::vector<std::string>& out, bool pre) {
    const char* what = pre ? "pre-release identifier" : "build metadata";
    for (;;) {
      std::size_t start = i_;
      while (!at_end() && is_ident_char(s_[i_])) ++i_;
      std::string_view id = s_.substr(start, i_ - start);
      if (id.empty()) {
        if (!at_end() && s_[i_] != '.' && s_[i_] != '+')
          return fail("unexpected character " + describe(s_[i_]) + " in " + what);
        return fail(std::string("empty identifier segment in ") + what);
      }
      // Only all-digit pre-release pieces are held to this: "01" fails, while "0" and "0a" pass.
      // Build metadata may hold "001", which compare_build takes into account.
      if (pre && id.size() > 1 && id[0] == '0' && all_digits(id))
        return fail(std::string("invalid leading zero in ") + what);
      out.emplace_back(id);
      if (at_end() || s_[i_] != '.') return true;
      ++i_;
    }
  }

  std::string_view s_;
  std::size_t i_ = 0;
  std::string error_;
};

// string_view::compare promises only the sign of its result, so it is reduced to -1, 0 or 1.
int sign(int v) {
  return (v > 0) - (v < 0);
}

// Compares instead of subtracting, as an unsigned difference would wrap when a is smaller.
int compare_numbers(std::uint64_t a, std::uint64_t b) {
  return (a > b) - (a < b);
}

// Both all-digit: by value, no size limit.
int compare_digit_strings(std::string_view a, std::string_view b) {
  auto strip = [](std::string_view s) {
    std::size_t k = s.find_first_not_of('0');
    return k == std::string_view::npos ? std::string_view() : s.substr(k);
  };
  std::string_view x = strip(a), y = strip(b);
  // Without leading zeros the longer number is the larger, so "10" beats "9" although it sorts
  // first as text. At equal length, text order is numeric order. A string of zeros strips to
  // nothing and equals any other.
  if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
  return sign(x.compare(y));
}

int compare_pre(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  // A version without a pre-release is the finished one and ranks above: 1.0.0 beats 1.0.0-rc.
  // compare_build has the opposite rule for its empty list.
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? 1 : -1);
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    bool na = all_digits(a[i]), nb = all_digits(b[i]);
    int c;
    if (na && nb)
      c = compare_digit_strings(a[i], b[i]);
    else if (na != nb)
      c = na ? -1 : 1;
    else
      c = sign(a[i].compare(b[i]));
    if (c) return c;
  }
  // Reached when the shared pieces are equal, so the longer list wins: "rc" ranks below "rc.1".
  return compare_numbers(a.size(), b.size());
}

int compare_build(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? -1 : 1);
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    bool na = all_digits(a[i]), nb = all_digits(b[i]);
    int c;
    if (na && nb) {
      c = compare_digit_strings(a[i], b[i]);
      if (!c) c = compare_numbers(a[i].size(), b[i].size());  // more leading zeros ranks higher
    } else if (na != nb) {
      c = na ? -1 : 1;
    } else {
      c = sign(a[i].compare(b[i]));
    }
    if (c) return c;
  }
  return compare_numbers(a.size(), b.size());
}

void append_ids(std::string& out, const std::vector<std::string>& ids) {
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i) out += '.';
    out += ids[i];
  }
}

}  // namespace

common::Result<Version> parse_version(std::string_view text) {
  return Parser(text).run();
}

// For a parsed Version this gives back the exact input, since the parser refuses leading zeros in
// the numbers and the identifiers are kept as written.
std::string version_text(const Version& v) {
  std::string out =
      std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
  if (!v.pre.empty()) {
    out += '-';
    append_ids(out, v.pre);
  }
  if (!v.build.empty()) {
    out += '+';
    append_ids(out, v.build);
  }
  return out;
}

int compare_versions(const Version& a, const Version& b) {
  if (int c = compare_numbers(a.major, b.major)) return c;
  if (int c = compare_numbers(a.minor, b.minor)) return c;
  if (int c = compare_numbers(a.patch, b.patch)) return c;
  if (int c = compare_pre(a.pre, b.pre)) return c;
  return compare_build(a.build, b.build);
}

bool release_is_offered(const Version& release, const Version& running, bool allow_downgrades) {
  int c = compare_versions(release, running);
  // Build metadata counts here: 1.2.3+2 is offered to a running 1.2.3+1 even without downgrades.
  return allow_downgrades ? c != 0 : c > 0;
}

// The result is a view into the caller's text. Text made only of "v" becomes empty, which
// parse_version then reports as an empty string.
std::string_view strip_leading_v(std::string_view text) {
  std::size_t k = text.find_first_not_of('v');
  return k == std::string_view::npos ? std::string_view() : text.substr(k);
}

}  // namespace update
