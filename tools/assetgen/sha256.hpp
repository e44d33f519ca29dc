// SHA-256 and standard base64, for the script-hash sources of the content security policy.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace assetgen {

std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> bytes);

// RFC 4648 base64 with the standard alphabet and "=" padding.
std::string base64(std::span<const std::uint8_t> bytes);

}  // namespace assetgen
