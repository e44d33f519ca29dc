/*
 * Turns bytes into URL-safe text and builds tokens, UUIDs and the PKCE check on top, with hashing
 * and randomness from OpenSSL. Both random functions abort the process when the generator fails,
 * so a caller never gets a predictable value.
 */
#include "core/crypto.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>
#include <cstdlib>

namespace backend {

std::string base64url(std::span<const std::uint8_t> bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  // The exact unpadded length, rounded up: 32 bytes give (128 + 2) / 3 = 43 characters.
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One left-over byte fills two characters and two bytes fill three, with the missing low bits
  // zero. A lone 0xff becomes 63 and 48, written "_w".
  if (bytes.size() - i == 1) {
    const std::uint32_t v = bytes[i] << 16;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
  } else if (bytes.size() - i == 2) {
    const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
  }
  return out;
}

std::string sha256Base64url(std::string_view text) {
  std::array<std::uint8_t, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data());
  return base64url(digest);
}

std::string randomToken() {
  std::array<std::uint8_t, 32> bytes{};
  // Without randomness no token may be issued at all; this is the one place that may not fail
  // softly.
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) std::abort();
  return base64url(bytes);
}

bool pkceMatches(std::string_view verifier, std::string_view challenge) {
  const std::string actual = sha256Base64url(verifier);
  // The lengths must agree first, because the comparison reads `actual.size()` bytes from both
  // sides.
  return actual.size() == challenge.size() &&
         CRYPTO_memcmp(actual.data(), challenge.data(), actual.size()) == 0;
}

}  // namespace backend

namespace backend {

std::string randomUuid() {
  std::array<std::uint8_t, 16> b{};
  if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) std::abort();
  // The high half of byte 6 becomes the version, 4, and the top two bits of byte 8 become the
  // variant, 10. So 0xff turns into 0x4f and 0xbf; the other 122 bits stay random.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[b[i] >> 4];
    out += kHex[b[i] & 15];
  }
  return out;
}

}  // namespace backend
