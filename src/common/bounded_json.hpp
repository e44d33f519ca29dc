// Parsing JSON that comes from outside the process (page commands, the release feed, files and
// launches) with a bound on nesting. The parser itself does not recurse, but copying, printing and
// comparing a parsed tree do: a document nested 100,000 deep would end the process there.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace common {

// The deepest nesting of arrays and objects accepted. The program's own documents stay under 20
// levels; 512 leaves room for anything a user's data could hold, while a recursive walk of that
// depth uses a few hundred kilobytes of stack at most.
inline constexpr std::size_t kMaxJsonDepth = 512;

// True when no array or object in `text` lies deeper than `limit`; strings are skipped. Says
// nothing of whether `text` is valid JSON.
bool json_depth_within(std::string_view text, std::size_t limit = kMaxJsonDepth);

// The reason a too-deep document is refused.
std::string json_too_deep_text();

// `text` parsed as JsonT (a nlohmann::basic_json), or why it is refused: nested too deep, or not
// valid JSON.
template <class JsonT>
Result<JsonT> parse_bounded_json(std::string_view text) {
  if (!json_depth_within(text)) return fail(json_too_deep_text());
  JsonT value = JsonT::parse(text, nullptr, false);
  if (value.is_discarded()) return fail("not valid JSON");
  return value;
}

}  // namespace common
