/*
 * Decides whether a downloaded package was signed with the configured minisign key and, where the
 * signature names a version, whether that version is the announced one. Key and signature arrive
 * as base64 of whole minisign text files, so each is decoded twice: once for the file, once for
 * the binary line inside it. The parsers turn those lines into fixed-size structs, which the
 * verification step checks against the package bytes. The trusted comment is searched for a
 * version only after its own signature has held. The first failing step ends the check with its
 * error.
 */
#include "update/minisign.hpp"

#include <sodium.h>

#include <cstring>

#include "update/release.hpp"
#include "update/semver.hpp"

namespace update {
namespace {

int base64_value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Lines end at LF; one CR before the LF is dropped. The last piece counts as a line only when it
// is not empty.
std::vector<std::string_view> split_lines(std::string_view text, bool& had_line_end) {
  // The views point into the caller's text, which must outlive them. "a\r\nb" gives "a" and "b"; a
  // final "b\r" without LF keeps its CR, which the base64 decoder then refuses.
  std::vector<std::string_view> lines;
  had_line_end = false;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      if (start < text.size()) lines.push_back(text.substr(start));
      return lines;
    }
    had_line_end = true;
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
}

// Succeeds only when the text decodes to exactly N bytes, so callers may read fixed offsets
// afterwards. On a wrong length, out has already been overwritten.
template <std::size_t N>
bool decode_exact(std::string_view b64, std::vector<std::uint8_t>& out) {
  auto decoded = decode_base64(b64);
  if (!decoded) return false;
  out = std::move(*decoded);
  return out.size() == N;
}

// Reads two bytes without a length check, so it must follow a successful decode_exact.
bool algorithm_known(const std::uint8_t* alg) {
  return alg[0] == 'E' && (alg[1] == 'd' || alg[1] == 'D');
}

Result<std::string> decode_text(std::string_view b64) {
  auto decoded = decode_base64(b64);
  if (!decoded) return UpdateError::base64(decoded.error());
  auto& bytes = *decoded;
  if (!is_utf8(bytes)) return UpdateError::signature_text(std::string(b64));
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

// Validates everything before producing a byte: the symbols up to the first '=', then the tail,
// the length, the padding and the unused bits. Empty text decodes to an empty vector.
common::Result<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  std::size_t symbols = text.size();
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '=') {
      symbols = i;
      break;
    }
    if (base64_value(c) < 0)
      return "Invalid symbol " + std::to_string(c) + ", offset " + std::to_string(i) + ".";
  }
  for (std::size_t i = symbols; i < text.size(); ++i) {
    if (text[i] != '=') {
      unsigned char c = static_cast<unsigned char>(text[i]);
      if (base64_value(c) < 0)
        return "Invalid symbol " + std::to_string(c) + ", offset " + std::to_string(i) + ".";
      // Data after padding: the padding was in the middle.
      return "Invalid symbol " + std::to_string('=') + ", offset " + std::to_string(symbols) + ".";
    }
  }
  // One symbol left over carries only 6 bits, too few for a byte.
  if (symbols % 4 == 1) return "Invalid input length: " + std::to_string(symbols);
  std::size_t pads = text.size() - symbols;
  // The padding must fill the last group of four: 2 leftover symbols need two '=', 3 need one, 0
  // need none. "QQ=" therefore fails.
  if (pads != (4 - symbols % 4) % 4) return std::string("Invalid padding");
  if (symbols % 4 != 0) {
    std::size_t last = symbols - 1;
    int value = base64_value(static_cast<unsigned char>(text[last]));
    // Two leftover symbols hold 12 bits for one byte, leaving 4 unused; three hold 18 bits for two
    // bytes, leaving 2. These must be zero so that each byte sequence has one spelling. "QQ=="
    // passes (16 & 0x0F is 0), while "QR==" fails (17 & 0x0F is 1).
    int mask = symbols % 4 == 2 ? 0x0F : 0x03;
    if (value & mask)
      return "Invalid last symbol " + std::to_string(static_cast<unsigned char>(text[last])) +
             ", offset " + std::to_string(last) + ", decodes to " + std::to_string(value) + ".";
  }
  std::vector<std::uint8_t> out;
  out.reserve(symbols * 3 / 4);
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < symbols; ++i) {
    // Old bits shift out of the top of acc harmlessly, as at most 12 low bits are ever pending.
    // For "QQ==" acc becomes 16 * 64 + 16 = 1040 with 12 bits, and 1040 >> 4 gives 65, 'A'.
    acc =
        (acc << 6) | static_cast<std::uint32_t>(base64_value(static_cast<unsigned char>(text[i])));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

// Accepts only well-formed sequences: the lead byte sets the number of continuation bytes, and the
// decoded code point is then range-checked. Empty input is valid.
bool is_utf8(std::span<const std::uint8_t> s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::uint8_t c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t extra;
    std::uint32_t cp;
    if ((c & 0xE0) == 0xC0) {
      extra = 1, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, cp = c & 0x07;
    } else {
      return false;
    }
    // The lead byte and its continuation bytes must all be present, so the loop below stays inside
    // the span.
    if (s.size() - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // Indexed by the number of continuation bytes; a smaller code point is an overlong form. C0 80
    // decodes to 0, below 0x80, and is refused, as is ED A0 80, which decodes to the surrogate
    // D800.
    static const std::uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kSmallest[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

common::Result<MinisignPublicKey, SignatureFailure> parse_minisign_public_key(
    std::string_view text) {
  bool had_line_end = false;
  auto lines = split_lines(text, had_line_end);
  if (!had_line_end || lines.size() < 2) return SignatureFailure::invalid_encoding;
  std::vector<std::uint8_t> raw;
  // The second line holds 2 algorithm bytes, 8 of key id and 32 of key: 42 in all. The first line
  // is a comment and is not looked at.
  if (!decode_exact<42>(lines[1], raw)) return SignatureFailure::invalid_encoding;
  if (!algorithm_known(raw.data())) return SignatureFailure::unsupported_algorithm;
  MinisignPublicKey key;
  std::memcpy(key.key_id.data(), raw.data() + 2, 8);
  std::memcpy(key.key.data(), raw.data() + 10, 32);
  return key;
}

common::Result<MinisignSignature, SignatureFailure> parse_minisign_signature(
    std::string_view text) {
  bool had_line_end = false;
  auto lines = split_lines(text, had_line_end);
  if (lines.size() < 4) return SignatureFailure::invalid_encoding;
  std::vector<std::uint8_t> raw, global;
  // 2 algorithm bytes, 8 of key id and 64 of signature make 74. Lines after the fourth are
  // ignored.
  if (!decode_exact<74>(lines[1], raw)) return SignatureFailure::invalid_encoding;
  if (!algorithm_known(raw.data())) return SignatureFailure::unsupported_algorithm;
  constexpr std::string_view kPrefix = "trusted comment: ";
  if (lines[2].substr(0, kPrefix.size()) != kPrefix) return SignatureFailure::invalid_encoding;
  if (!decode_exact<64>(lines[3], global)) return SignatureFailure::invalid_encoding;
  MinisignSignature sig;
  sig.prehashed = raw[1] == 'D';
  std::memcpy(sig.key_id.data(), raw.data() + 2, 8);
  std::memcpy(sig.signature.data(), raw.data() + 10, 64);
  // The prefix is cut off because the global signature covers only the text after it.
  sig.trusted_comment = std::string(lines[2].substr(kPrefix.size()));
  std::memcpy(sig.global_signature.data(), global.data(), 64);
  return sig;
}

common::Result<void, SignatureFailure> verify_minisign(const MinisignPublicKey& key,
                                                       const MinisignSignature& sig,
                                                       std::span<const std::uint8_t> data) {
  // Initialised once per process on first use; a failure is remembered and makes each later check
  // fail.
  static const bool ready = sodium_init() >= 0;
  if (!ready) return SignatureFailure::verification_failed;
  // The id only tells apart a signature by another key from a damaged one. It proves nothing
  // itself, so the signatures are still checked.
  if (key.key_id != sig.key_id) return SignatureFailure::different_key;
  int rc;
  if (sig.prehashed) {
    std::uint8_t digest[crypto_generichash_BYTES_MAX];
    static_assert(crypto_generichash_BYTES_MAX == 64);
    // Without a key and at 64 bytes this is plain BLAKE2b-512, the digest that a prehashed
    // signature covers.
    crypto_generichash(digest, sizeof digest, data.data(), data.size(), nullptr, 0);
    rc = crypto_sign_verify_detached(sig.signature.data(), digest, sizeof digest, key.key.data());
  } else {
    rc =
        crypto_sign_verify_detached(sig.signature.data(), data.data(), data.size(), key.key.data());
  }
  if (rc != 0) return SignatureFailure::verification_failed;
  // The global signature covers the 64 signature bytes followed directly by the comment, so a
  // comment cannot be moved to another signature.
  std::vector<std::uint8_t> global_input(sig.signature.begin(), sig.signature.end());
  global_input.insert(global_input.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), global_input.data(),
                                  global_input.size(), key.key.data()) != 0)
    return SignatureFailure::verification_failed;
  return {};
}

std::optional<std::string> signed_version_of(std::string_view comment) {
  std::size_t start = 0;
  for (;;) {
    std::size_t end = comment.find('\t', start);
    std::string_view field =
        comment.substr(start, end == std::string_view::npos ? end : end - start);
    // "timestamp:1\tversion:1.2.0" yields "1.2.0" from the second field. A bare "version:" yields
    // an empty string, which counts as present.
    if (field.substr(0, 8) == "version:") return std::string(field.substr(8));
    if (end == std::string_view::npos) return std::nullopt;
    start = end + 1;
  }
}

Outcome verify_package(std::string_view pubkey_base64, std::string_view signature_base64,
                       std::string_view release_version, bool require_signed_version,
                       std::span<const std::uint8_t> package) {
  auto key_text = decode_text(pubkey_base64);
  if (!key_text) return key_text.take_error();
  auto key = parse_minisign_public_key(*key_text);
  if (!key) return UpdateError::bad_signature(key.error());

  auto sig_text = decode_text(signature_base64);
  if (!sig_text) return sig_text.take_error();
  auto sig = parse_minisign_signature(*sig_text);
  if (!sig) return UpdateError::bad_signature(sig.error());

  const auto& signature = *sig;
  if (auto verified = verify_minisign(*key, signature, package); !verified)
    return UpdateError::bad_signature(verified.error());

  // Must stay after verify_minisign, which is what ties the comment to the key.
  auto signed_version = signed_version_of(signature.trusted_comment);
  if (!signed_version) {
    // A missing version is an error only when the settings demand one; a version that is present
    // must match either way.
    if (require_signed_version) return UpdateError::signed_version_missing();
    return {};
  }
  auto a = parse_version(strip_leading_v(*signed_version));
  auto b = parse_version(strip_leading_v(release_version));
  bool same;
  // Parsed versions are compared so that a leading "v" makes no difference. If either side does
  // not parse, the raw strings must be identical.
  if (a && b)
    same = versions_equal(*a, *b);
  else
    same = *signed_version == release_version;
  if (!same)
    return UpdateError::signed_version_mismatch(*signed_version, std::string(release_version));
  return {};
}

// The key comes from the local settings that updater_check copied into the release, while the
// signature comes from the feed.
Outcome updater_verify_signature(const AvailableUpdate& release,
                                 std::span<const std::uint8_t> package) {
  return verify_package(release.settings.pubkey, release.signature, release.version,
                        release.settings.require_signed_version, package);
}

}  // namespace update
