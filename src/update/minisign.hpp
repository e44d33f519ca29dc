// minisign public keys and signatures, and the package check against them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

#include "update/error.hpp"

namespace update {

struct AvailableUpdate;

// Standard base64 with required, canonical padding and no stray trailing bits. The error is the
// decoder's text ("Invalid symbol 10, offset 76.", "Invalid padding", ...).
common::Result<std::vector<std::uint8_t>> decode_base64(std::string_view text);

bool is_utf8(std::span<const std::uint8_t> bytes);

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = true;  // "ED": BLAKE2b-512 of the data is signed; "Ed": the data itself
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

common::Result<MinisignPublicKey, SignatureFailure> parse_minisign_public_key(
    std::string_view text);
common::Result<MinisignSignature, SignatureFailure> parse_minisign_signature(std::string_view text);

// Key id, the signature over the data (or its digest), then the global signature over the
// signature and the trusted comment.
common::Result<void, SignatureFailure> verify_minisign(const MinisignPublicKey& key,
                                                       const MinisignSignature& signature,
                                                       std::span<const std::uint8_t> data);

// The value of the trusted comment's first tab-separated field that starts with "version:".
std::optional<std::string> signed_version_of(std::string_view trusted_comment);

// The whole check: base64 and UTF-8 of key and signature, both files, the signatures, then the
// signed version against the release's.
Outcome verify_package(std::string_view pubkey_base64, std::string_view signature_base64,
                       std::string_view release_version, bool require_signed_version,
                       std::span<const std::uint8_t> package);

Outcome updater_verify_signature(const AvailableUpdate& release,
                                 std::span<const std::uint8_t> package);

}  // namespace update
