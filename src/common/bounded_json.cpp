/*
 * Measures bracket nesting in one pass over the raw text, with no recursion, so the check's own
 * stack use stays constant.
 */
#include "common/bounded_json.hpp"

namespace common {

bool json_depth_within(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      // The character after a backslash is passed over, so an escaped quote does not end the
      // string.
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        if (++depth > limit) return false;
        break;
      case ']':
      case '}':
        // A stray closer must not wrap the unsigned count.
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return true;
}

std::string json_too_deep_text() {
  return "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
}

}  // namespace common
