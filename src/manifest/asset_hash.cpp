/*
 * Hashes a byte string under a 128-bit key into two 64-bit words, and applies that to asset paths.
 * A four-word state is seeded from the key, absorbs the input eight bytes at a time, then yields
 * the output words. find_asset picks its slot from the result, so changing a constant or the order
 * of steps sends paths to other slots.
 */
#include "manifest/asset_hash.hpp"

#include <bit>

namespace manifest {
namespace {

struct SipState {
  std::uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }

  void absorb(std::uint64_t m) {
    v3 ^= m;
    round();  // one compression round
    v0 ^= m;
  }

  std::uint64_t finish_word() {
    round();  // three finalisation rounds
    round();
    round();
    return v0 ^ v1 ^ v2 ^ v3;
  }
};

std::uint64_t load_le64(const std::uint8_t* p) {
  std::uint64_t word = 0;
  for (int i = 7; i >= 0; --i) word = (word << 8) | p[i];
  return word;
}

}  // namespace

Hash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> bytes) {
  SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
             k1 ^ 0x7465646279746573ULL};
  s.v1 ^= 0xee;  // the 128-bit output form

  const std::size_t full = bytes.size() / 8 * 8;
  for (std::size_t i = 0; i < full; i += 8) s.absorb(load_le64(bytes.data() + i));

  // The top byte holds the length modulo 256 and the 0 to 7 leftover bytes fill the lower ones, so
  // they never overlap. For 11 bytes, full is 8 and three bytes land at shifts 0, 8 and 16.
  std::uint64_t last = static_cast<std::uint64_t>(bytes.size() & 0xff) << 56;
  for (std::size_t i = full; i < bytes.size(); ++i)
    last |= std::uint64_t{bytes[i]} << (8 * (i - full));
  s.absorb(last);

  s.v2 ^= 0xee;
  const std::uint64_t h1 = s.finish_word();
  s.v1 ^= 0xdd;
  // Continues from the state the first word left behind, so the two cannot be swapped.
  const std::uint64_t h2 = s.finish_word();
  return {h1, h2};
}

Hash128 hash_asset_path(std::uint64_t key, std::string_view path) {
  return siphash13_128(0, key, {reinterpret_cast<const std::uint8_t*>(path.data()), path.size()});
}

}  // namespace manifest
