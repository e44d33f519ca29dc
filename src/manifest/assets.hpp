// The web front end embedded in the executable: Brotli-compressed files found through a
// compress-hash-displace perfect hash keyed by URL path. The table itself is generated at build
// time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace manifest {

struct AssetRecord {
  std::string_view path;  // leading "/"
  std::span<const std::uint8_t> compressed;
  std::size_t decompressed_size;
};

struct Displacement {
  std::uint32_t d1;
  std::uint32_t d2;
};

struct AssetMap {
  std::uint64_t key;
  std::span<const Displacement> displacements;
  std::span<const AssetRecord> entries;
};

struct AssetStore {
  AssetMap assets;
  std::span<const std::string_view> csp_script_hashes;  // sorted "'sha256-…'" sources
};

// The store compiled into this executable.
const AssetStore& embedded_assets();

// Finds the record of `path` (with its leading "/"), or nothing.
const AssetRecord* find_asset(const AssetMap& map, std::string_view path);

// Decompresses one record into a buffer of exactly its recorded size; nothing when the stream is
// damaged or its length disagrees with the record.
std::optional<std::vector<std::uint8_t>> decompress_asset(const AssetRecord& record);

// Looks `path` up and decompresses it; nothing when absent or undecodable.
std::optional<std::vector<std::uint8_t>> read_asset(const AssetStore& store, std::string_view path);

// The content type served for a path, by its extension.
std::string_view content_type_for(std::string_view path);

struct ServedAsset {
  std::string path;  // the table path that was served
  std::vector<std::uint8_t> body;
  std::string content_type;
  // The build names every file under /assets/ after a hash of its content, so a name always means
  // the same bytes and the pages may keep what they fetched; the entry page and the rest may
  // change.
  bool immutable = false;
};

// Resolves "." and ".." segments and repeated slashes without ever climbing above the root; the
// result keeps a leading "/" when the input had one.
std::string normalize_path(std::string_view path);

// Answers a request of the asset protocol: unknown paths fall back to the entry page.
ServedAsset serve_asset(const AssetStore& store, std::string_view request_path);

}  // namespace manifest
