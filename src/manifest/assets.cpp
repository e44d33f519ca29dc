/*
 * Turns a request path into a file from the embedded table. serve_asset cleans the path, tries a
 * few spellings of it through find_asset, and decompresses the first one that can be read;
 * otherwise it answers with the entry page. Lookups compare exact bytes, so a path must have its
 * leading slash and normal form before it reaches the table. The table is only read, and each
 * answer owns its own decompressed copy.
 */
#include "manifest/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <cstdio>

#include "manifest/asset_hash.hpp"

namespace manifest {
namespace {

constexpr std::string_view kEntryPage = "index.html";

// The path as the table spells it (leading "/"), read from the request path.
std::string table_path(std::string_view request_path) {
  if (request_path.ends_with('/')) request_path.remove_suffix(1);
  std::string path = normalize_path(request_path);
  if (path.starts_with('/')) path.erase(0, 1);
  // The root request "/" ends up empty here and becomes "/index.html".
  if (path.empty()) path = kEntryPage;
  return "/" + path;
}

}  // namespace

std::string normalize_path(std::string_view path) {
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view segment = path.substr(start, end - start);
    if (segment == "..") {
      // With nothing left to pop, ".." is dropped: "/a/../../b" gives "/b".
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    start = end + 1;
  }
  std::string out = path.starts_with('/') ? "/" : "";
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) out += '/';
    out += segments[i];
  }
  return out;
}

const AssetRecord* find_asset(const AssetMap& map, std::string_view path) {
  // Both sizes are divisors in the slot arithmetic below, so an empty table must leave here.
  if (map.displacements.empty() || map.entries.empty()) return nullptr;
  const Hash128 hash = hash_asset_path(map.key, path);
  const Displacement d = map.displacements[displacement_index(hash, map.displacements.size())];
  const AssetRecord& record = map.entries[displaced_slot(hash, d, map.entries.size())];
  // Every path hashes to some slot, even one the table lacks, so only comparing the stored path
  // tells a hit from a miss.
  return record.path == path ? &record : nullptr;
}

std::optional<std::vector<std::uint8_t>> decompress_asset(const AssetRecord& record) {
  std::vector<std::uint8_t> out(record.decompressed_size);
  // Passed in as the buffer's capacity, and set by the decoder to the number of bytes it produced.
  std::size_t written = out.size();
  // A zero-sized buffer still needs a valid pointer for the decoder.
  std::uint8_t empty_sink = 0;
  const BrotliDecoderResult result =
      BrotliDecoderDecompress(record.compressed.size(), record.compressed.data(), &written,
                              out.empty() ? &empty_sink : out.data());
  // A stream can decode cleanly yet come out shorter than recorded, hence the second test.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || written != out.size()) return std::nullopt;
  return out;
}

std::optional<std::vector<std::uint8_t>> read_asset(const AssetStore& store,
                                                    std::string_view path) {
  const AssetRecord* record = find_asset(store.assets, path);
  if (record == nullptr) return std::nullopt;
  return decompress_asset(*record);
}

std::string_view content_type_for(std::string_view path) {
  struct Type {
    std::string_view extension, content_type;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html"},        {".js", "text/javascript"},    {".css", "text/css"},
      {".json", "application/json"}, {".svg", "image/svg+xml"},     {".png", "image/png"},
      {".ico", "image/x-icon"},      {".wasm", "application/wasm"}, {".woff2", "font/woff2"},
      {".txt", "text/plain"},
  };
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (const Type& type : kTypes) {
    // Case matters here, and since the whole ending must match, "x.json" is not taken for ".js".
    if (name.ends_with(type.extension)) return type.content_type;
  }
  return "application/octet-stream";
}

ServedAsset serve_asset(const AssetStore& store, std::string_view request_path) {
  const std::string path = table_path(request_path);
  // For "/about" this tries "/about", "/about.html" and "/about/index.html", in that order.
  const std::string candidates[] = {path, path + ".html", path + "/index.html"};
  for (const std::string& candidate : candidates) {
    if (find_asset(store.assets, candidate) == nullptr) continue;
    // A record that fails to decompress is passed over, and the next spelling gets its turn.
    if (auto body = read_asset(store, candidate)) {
      return {candidate, std::move(*body), std::string(content_type_for(candidate)),
              candidate.starts_with("/assets/")};
    }
  }
  // A route of the front end names no file; the entry page handles it. A missing script or style
  // sheet lands here too and then fails in the page, so say loudly which path it was.
  std::fprintf(stderr, "quillo: asset %s not found, serving the entry page instead\n",
               std::string(request_path).c_str());
  const std::string entry = "/" + std::string(kEntryPage);
  // If the entry page itself cannot be read, the answer is an empty body still typed as HTML. The
  // immutable flag keeps its default of false, so the page is not marked as cacheable for good
  // under a path that merely fell back to it.
  return {entry, read_asset(store, entry).value_or(std::vector<std::uint8_t>{}),
          std::string(content_type_for(entry))};
}

}  // namespace manifest
