// Standard base64 (RFC 4648 alphabet, "=" padding).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace common {

std::string base64_encode(std::span<const std::uint8_t> bytes);

// Padding is optional; any other character outside the alphabet makes the text unreadable.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace common
