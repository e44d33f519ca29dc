// Build-time embedding of the front end: compress every built file, place the files in a
// compress-hash-displace map, hash the scripts for a content security policy, check that every file
// the pages refer to is there, and write the table out as C++.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "manifest/assets.hpp"

namespace assetgen {

// Any failure that must stop the build; the message says what to fix.
struct BuildError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct SourceFile {
  std::string path;  // "/" + the path relative to the front end's folder
  std::vector<std::uint8_t> bytes;
};

struct CompressedFile {
  std::string path;
  std::vector<std::uint8_t> compressed;  // one raw Brotli stream
  std::size_t size = 0;                  // bytes after decompression
};

struct BuiltMap {
  std::uint64_t key = 0;
  std::vector<manifest::Displacement> displacements;
  std::vector<CompressedFile> entries;  // slot order
};

struct SearchOptions {
  std::uint64_t seed = 0x7175696c6c6f0001;  // fixed, so the same files give the same table
  int max_keys = 1000;
};

// Every regular file under `folder`, sorted by path.
std::vector<SourceFile> read_folder(const std::filesystem::path& folder);

std::vector<std::uint8_t> brotli_compress(std::span<const std::uint8_t> bytes, int quality = 11);

// Searches keys drawn from the seed until every file gets a slot of its own, with one displacement
// pair per five files. Throws BuildError when no key within `max_keys` works.
BuiltMap search_map(std::vector<CompressedFile> files, const SearchOptions& options = {});

// "'sha256-<base64>'" of every .js file, sorted.
std::vector<std::string> csp_sources(std::span<const SourceFile> files);

struct MissingReference {
  std::string from;       // the referring file
  std::string reference;  // as written there
  std::string resolved;   // the table path it names
};

// References from pages, scripts and style sheets to local files that are not among `files`.
std::vector<MissingReference> missing_references(std::span<const SourceFile> files);

// A map with its store record, readable by the run-time lookup. Not copyable: the records point
// into the map it owns.
class OwnedStore {
 public:
  OwnedStore(BuiltMap map, std::vector<std::string> csp);
  OwnedStore(const OwnedStore&) = delete;
  OwnedStore& operator=(const OwnedStore&) = delete;

  const manifest::AssetStore& store() const { return store_; }
  const BuiltMap& map() const { return map_; }
  std::span<const std::string> csp() const { return csp_; }

 private:
  BuiltMap map_;
  std::vector<std::string> csp_;
  std::vector<manifest::AssetRecord> records_;
  std::vector<std::string_view> csp_views_;
  manifest::AssetStore store_;
};

// The whole step over a front end's files: checks the references, compresses, places, hashes, then
// reads every file back through the run-time lookup. Throws BuildError on any fault.
std::unique_ptr<OwnedStore> build_store(std::span<const SourceFile> files,
                                        const SearchOptions& options = {}, int quality = 11);

// The C++ source that defines manifest::embedded_assets() for this store.
std::string emit_source(const OwnedStore& store);

}  // namespace assetgen
