/*
 * Converts text to and from percent-encoded form by handing views of the caller's bytes to
 * Boost.URL.
 */
#include "common/percent.hpp"

#include <boost/url/encode.hpp>
#include <boost/url/pct_string_view.hpp>

namespace common {

std::string percent_encode(std::string_view text, const CharSet& kept) {
  return boost::urls::encode(boost::urls::string_view(text.data(), text.size()), kept);
}

std::optional<std::string> percent_decode(std::string_view text) {
  auto valid =
      boost::urls::make_pct_string_view(boost::urls::string_view(text.data(), text.size()));
  // Only a validated view can be decoded, so a malformed escape ends here.
  if (!valid) return std::nullopt;
  return valid->decode();
}

}  // namespace common
