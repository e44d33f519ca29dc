// The hash and slot rule of the asset map. The build-time generator searches keys with exactly this
// code, so a table it accepts is a table the program can read.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "manifest/assets.hpp"

namespace manifest {

struct Hash128 {
  std::uint64_t h1;  // the word finalised first
  std::uint64_t h2;
};

// SipHash-1-3 in its 128-bit output form.
Hash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> bytes);

// The path's hash under a map key: k0 = 0, k1 = the key, over the path bytes alone.
Hash128 hash_asset_path(std::uint64_t key, std::string_view path);

// Which displacement pair a hash uses.
inline std::size_t displacement_index(const Hash128& hash, std::size_t pair_count) {
  return static_cast<std::size_t>((hash.h1 >> 32) % pair_count);
}

// The slot of a hash once its displacement pair is known. The sum wraps at 32 bits on purpose.
inline std::size_t displaced_slot(const Hash128& hash, Displacement d, std::size_t entry_count) {
  const auto f1 = static_cast<std::uint32_t>(hash.h1);
  const auto f2 = static_cast<std::uint32_t>(hash.h2);
  const std::uint32_t mixed = d.d2 + f1 * d.d1 + f2;
  return mixed % entry_count;
}

}  // namespace manifest
