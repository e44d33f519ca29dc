#pragma once
// Hashes, encodings and random tokens for the sign-in service.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace backend {

// Base64 with "-" and "_" and no padding.
std::string base64url(std::span<const std::uint8_t> bytes);
std::string sha256Base64url(std::string_view text);
// 32 bytes from the system's cryptographic source, base64url (43 characters).
std::string randomToken();
// A PKCE S256 check: base64url(SHA-256(verifier)) equals the challenge, compared in constant time.
bool pkceMatches(std::string_view verifier, std::string_view challenge);

}  // namespace backend

namespace backend {
// A random version-4 UUID in lower case.
std::string randomUuid();
}  // namespace backend
