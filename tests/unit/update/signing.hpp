// Signs data with the test key of tests/keys in the minisign format, for cases the committed
// fixtures do not cover (other trusted comments, other versions).
#pragma once

#include <sodium.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "fakes.hpp"

namespace update_test {

// Builds minisign signature texts on the fly from a seed on disk, so a test can choose the data,
// the trusted comment and the algorithm. sign_with_test_key gets the key pair from test_key, which
// decodes hex fields of a JSON file, then signs twice and wraps the result in base64;
// test_pubkey_base64 reads the public key text from the same folder. No state is shared: each
// signature reads the key file and derives the pair again.
inline std::string base64(std::span<const std::uint8_t> bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

inline std::string base64(std::string_view text) {
  return base64(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Takes two digits at a time, so "0aff" gives 10 and 255, and an odd last digit is dropped. A pair
// that does not start with a hex digit makes std::stoi throw.
inline std::vector<std::uint8_t> from_hex(const std::string& hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

struct TestKey {
  std::vector<std::uint8_t> key_id;
  std::uint8_t secret[crypto_sign_SECRETKEYBYTES];
};

inline TestKey test_key() {
  // sodium_init returns 1 when the library is already set up, so repeated calls pass and only a
  // negative result is an error.
  if (sodium_init() < 0) throw std::runtime_error("libsodium");
  auto secret = nlohmann::json::parse(read_text(keys() / "update-test.secret.json"));
  TestKey key;
  key.key_id = from_hex(secret["keyIdHex"]);
  auto seed = from_hex(secret["seedHex"]);
  std::uint8_t pk[crypto_sign_PUBLICKEYBYTES];
  // Ed25519 key generation from a seed is deterministic, so every run gets the same pair. It reads
  // 32 bytes, hence seedHex must hold 64 digits.
  crypto_sign_seed_keypair(pk, key.secret, seed.data());
  return key;
}

// The minisign signature file over `data` with `comment` as its trusted comment, as base64 text.
inline std::string sign_with_test_key(std::span<const std::uint8_t> data,
                                      const std::string& comment, bool prehashed = true) {
  TestKey key = test_key();
  std::vector<std::uint8_t> signed_bytes(data.begin(), data.end());
  // The prehashed form signs the 64-byte BLAKE2b hash of the data, the other form the data itself.
  // The tag "ED" or "Ed" below must match this choice.
  if (prehashed) {
    signed_bytes.resize(64);
    crypto_generichash(signed_bytes.data(), 64, data.data(), data.size(), nullptr, 0);
  }
  std::uint8_t sig[64];
  crypto_sign_detached(sig, nullptr, signed_bytes.data(), signed_bytes.size(), key.secret);
  std::vector<std::uint8_t> line{'E', static_cast<std::uint8_t>(prehashed ? 'D' : 'd')};
  line.insert(line.end(), key.key_id.begin(), key.key_id.end());
  line.insert(line.end(), sig, sig + 64);
  // The second signature covers the first one followed by the trusted comment, which ties the
  // comment to this data.
  std::vector<std::uint8_t> global_input(sig, sig + 64);
  global_input.insert(global_input.end(), comment.begin(), comment.end());
  std::uint8_t global[64];
  crypto_sign_detached(global, nullptr, global_input.data(), global_input.size(), key.secret);
  std::string file = "untrusted comment: signature from minisign secret key\n" + base64(line) +
                     "\ntrusted comment: " + comment + "\n" +
                     base64(std::span<const std::uint8_t>(global, 64)) + "\n";
  return base64(file);
}

inline std::string test_pubkey_base64() {
  std::string text = read_text(keys() / "update-test.pub.b64");
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace update_test
