// Absolute URLs as the updater reads them: parsed by libcurl's URL API, then written in a normal
// form (lower-case scheme and host, no default port, unsafe path and query bytes percent-encoded).
#pragma once

#include <string>
#include <string_view>
#include "common/result.hpp"

namespace update {

struct Url {
  std::string text;    // normalised
  std::string scheme;  // lower case
};

// The URL, or the parser's text for why it is none ("empty host", "invalid port number", ...).
common::Result<Url> parse_absolute_url(std::string_view text);

}  // namespace update
