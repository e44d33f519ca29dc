// Percent coding of URL parts (RFC 3986), through Boost.URL.
#pragma once

#include <boost/url/grammar/lut_chars.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace common {

using CharSet = boost::urls::grammar::lut_chars;

// Every byte outside `kept` becomes "%XX", with upper-case hexadecimal digits.
std::string percent_encode(std::string_view text, const CharSet& kept);

// Every "%XX" decoded; none when an escape is cut short or not hexadecimal.
std::optional<std::string> percent_decode(std::string_view text);

}  // namespace common
