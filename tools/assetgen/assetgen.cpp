#include "assetgen.hpp"

#include <brotli/encode.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>

#include "common/base64.hpp"
#include "manifest/asset_hash.hpp"

namespace assetgen {
namespace fs = std::filesystem;

namespace {

std::uint64_t next_splitmix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// Tries to give every file a slot of its own under `key`; the biggest buckets go first, since
// they are the hardest to place.
std::optional<std::vector<manifest::Displacement>> place(std::uint64_t key,
                                                         const std::vector<CompressedFile>& files,
                                                         std::vector<std::size_t>& slot_of) {
  const std::size_t n = files.size();
  const std::size_t pairs = (n + 4) / 5;
  std::vector<manifest::Hash128> hashes;
  std::vector<std::vector<std::size_t>> buckets(pairs);
  for (std::size_t i = 0; i < n; ++i) {
    hashes.push_back(manifest::hash_asset_path(key, files[i].path));
    buckets[manifest::displacement_index(hashes.back(), pairs)].push_back(i);
  }
  std::vector<std::size_t> order(pairs);
  for (std::size_t b = 0; b < pairs; ++b) order[b] = b;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return buckets[a].size() > buckets[b].size();
  });

  std::vector<manifest::Displacement> displacements(pairs, {0, 0});
  std::vector<bool> taken(n, false);
  slot_of.assign(n, 0);
  std::vector<std::size_t> trial;
  for (std::size_t b : order) {
    if (buckets[b].empty()) continue;
    bool placed = false;
    for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
      for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
        trial.clear();
        bool fits = true;
        for (std::size_t i : buckets[b]) {
          const std::size_t slot = manifest::displaced_slot(hashes[i], {d1, d2}, n);
          if (taken[slot] || std::find(trial.begin(), trial.end(), slot) != trial.end()) {
            fits = false;
            break;
          }
          trial.push_back(slot);
        }
        if (!fits) continue;
        for (std::size_t k = 0; k < trial.size(); ++k) {
          taken[trial[k]] = true;
          slot_of[buckets[b][k]] = trial[k];
        }
        displacements[b] = {d1, d2};
        placed = true;
      }
    }
    if (!placed) return std::nullopt;
  }
  return displacements;
}

std::string resolve_path(std::string_view path) {
  std::string normal = manifest::normalize_path(path);
  return normal.starts_with('/') ? normal : "/" + normal;
}

bool names_other_origin(std::string_view reference) {
  if (reference.starts_with("//")) return true;
  const std::size_t colon = reference.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  if (reference.find_first_of("/?#") < colon) return false;
  if (!std::isalpha(static_cast<unsigned char>(reference[0]))) return false;
  return std::all_of(
      reference.begin(), reference.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
      });
}

// The table path a local reference names, or nothing for references to other origins.
std::optional<std::string> table_path_of(std::string_view from, std::string_view reference,
                                         bool relative_to_root) {
  reference = reference.substr(0, reference.find_first_of("?#"));
  if (reference.empty() || names_other_origin(reference)) return std::nullopt;
  if (reference.starts_with('/')) return resolve_path(reference);
  const std::string base =
      relative_to_root ? std::string("/") : std::string(from.substr(0, from.rfind('/') + 1));
  return resolve_path(base + std::string(reference));
}

bool is_identifier_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}

std::size_t skip_space(std::string_view text, std::size_t at) {
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  return at;
}

// A quoted string starting at `at`, without its quotes.
std::optional<std::string_view> quoted_at(std::string_view text, std::size_t at) {
  if (at >= text.size() || (text[at] != '"' && text[at] != '\'' && text[at] != '`')) {
    return std::nullopt;
  }
  const std::size_t end = text.find(text[at], at + 1);
  if (end == std::string_view::npos) return std::nullopt;
  return text.substr(at + 1, end - at - 1);
}

struct Reference {
  std::string text;
  bool relative_to_root = false;
};

// Module specifiers of static and dynamic imports and re-exports, plus the bundler's preload list
// (whose entries are relative to the site root).
std::vector<Reference> script_references(std::string_view js) {
  std::vector<Reference> out;
  for (std::string_view keyword : {std::string_view("import"), std::string_view("from")}) {
    for (std::size_t at = js.find(keyword); at != std::string_view::npos;
         at = js.find(keyword, at + 1)) {
      if (at > 0 && (is_identifier_char(js[at - 1]) || js[at - 1] == '.')) continue;
      std::size_t next = at + keyword.size();
      if (next < js.size() && is_identifier_char(js[next])) continue;
      next = skip_space(js, next);
      if (next < js.size() && js[next] == '(') next = skip_space(js, next + 1);
      const auto specifier = quoted_at(js, next);
      if (!specifier || specifier->find("${") != std::string_view::npos) continue;
      if (specifier->starts_with("./") || specifier->starts_with("../") ||
          specifier->starts_with('/')) {
        out.push_back({std::string(*specifier), false});
      }
    }
  }
  if (const std::size_t deps = js.find("__vite__mapDeps="); deps != std::string_view::npos) {
    const std::size_t open = js.find('[', deps);
    const std::size_t close = open == std::string_view::npos ? open : js.find(']', open);
    if (close != std::string_view::npos) {
      for (std::size_t at = open + 1; at < close;) {
        const auto entry = quoted_at(js, at);
        if (!entry) {
          ++at;
          continue;
        }
        out.push_back({std::string(*entry), true});
        at += entry->size() + 2;
      }
    }
  }
  return out;
}

// src and href of every <script> and <link> element.
std::vector<Reference> page_references(std::string_view html) {
  std::string lower(html);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::vector<Reference> out;
  for (std::size_t at = lower.find('<'); at != std::string::npos; at = lower.find('<', at + 1)) {
    const bool script = lower.compare(at + 1, 6, "script") == 0;
    const bool link = lower.compare(at + 1, 4, "link") == 0;
    if (!script && !link) continue;
    const std::size_t end = lower.find('>', at);
    if (end == std::string::npos) break;
    for (std::string_view name : {std::string_view("src"), std::string_view("href")}) {
      for (std::size_t a = lower.find(name, at); a != std::string::npos && a < end;
           a = lower.find(name, a + 1)) {
        if (!std::isspace(static_cast<unsigned char>(lower[a - 1]))) continue;
        std::size_t eq = skip_space(lower, a + name.size());
        if (eq >= end || lower[eq] != '=') continue;
        const std::size_t value_at = skip_space(lower, eq + 1);
        if (auto quoted = quoted_at(html, value_at)) {
          out.push_back({std::string(*quoted), false});
        } else {
          const std::size_t stop = html.find_first_of(" \t\r\n>", value_at);
          out.push_back({std::string(html.substr(value_at, stop - value_at)), false});
        }
      }
    }
  }
  return out;
}

// url(...) and @import of a style sheet.
std::vector<Reference> style_references(std::string_view css) {
  std::vector<Reference> out;
  for (std::size_t at = css.find("url("); at != std::string_view::npos;
       at = css.find("url(", at + 1)) {
    const std::size_t value_at = skip_space(css, at + 4);
    if (auto quoted = quoted_at(css, value_at)) {
      out.push_back({std::string(*quoted), false});
    } else {
      const std::size_t close = css.find(')', value_at);
      if (close == std::string_view::npos) break;
      std::string_view value = css.substr(value_at, close - value_at);
      while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) {
        value.remove_suffix(1);
      }
      out.push_back({std::string(value), false});
    }
  }
  for (std::size_t at = css.find("@import"); at != std::string_view::npos;
       at = css.find("@import", at + 1)) {
    if (auto quoted = quoted_at(css, skip_space(css, at + 7))) {
      out.push_back({std::string(*quoted), false});
    }
  }
  return out;
}

std::string_view text_of(const SourceFile& file) {
  return {reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()};
}

std::string escaped_literal(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f && c != '?') {
      out += static_cast<char>(c);
    } else {
      char octal[5];
      std::snprintf(octal, sizeof octal, "\\%03o", c);
      out += octal;
    }
  }
  return out + "\"";
}

}  // namespace

std::vector<SourceFile> read_folder(const fs::path& folder) {
  if (!fs::is_directory(folder)) {
    throw BuildError("the front end's folder " + folder.string() + " does not exist");
  }
  std::vector<SourceFile> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    if (!in) throw BuildError("cannot read " + entry.path().string());
    SourceFile file;
    file.path = "/" + entry.path().lexically_relative(folder).generic_string();
    file.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    files.push_back(std::move(file));
  }
  std::sort(files.begin(), files.end(),
            [](const SourceFile& a, const SourceFile& b) { return a.path < b.path; });
  return files;
}

std::vector<std::uint8_t> brotli_compress(std::span<const std::uint8_t> bytes, int quality) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(bytes.size()));
  std::size_t size = out.size();
  if (out.empty() || !BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                            bytes.size(), bytes.data(), &size, out.data())) {
    throw BuildError("Brotli compression failed");
  }
  out.resize(size);
  return out;
}

BuiltMap search_map(std::vector<CompressedFile> files, const SearchOptions& options) {
  BuiltMap map;
  if (files.empty()) return map;  // no displacements: every lookup is absent
  std::set<std::string_view> distinct;
  for (const CompressedFile& file : files) {
    if (!distinct.insert(file.path).second) throw BuildError("path listed twice: " + file.path);
  }
  std::uint64_t state = options.seed;
  std::vector<std::size_t> slot_of;
  for (int attempt = 0; attempt < options.max_keys; ++attempt) {
    const std::uint64_t key = next_splitmix(state);
    auto displacements = place(key, files, slot_of);
    if (!displacements) continue;
    map.key = key;
    map.displacements = std::move(*displacements);
    map.entries.resize(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) map.entries[slot_of[i]] = std::move(files[i]);
    return map;
  }
  std::ostringstream message;
  message << "no hash key places all " << files.size() << " files on slots of their own after "
          << options.max_keys << " keys (seed 0x" << std::hex << options.seed
          << "); raise the number of keys or change the seed";
  throw BuildError(message.str());
}

std::vector<std::string> csp_sources(std::span<const SourceFile> files) {
  std::vector<std::string> sources;
  for (const SourceFile& file : files) {
    if (!file.path.ends_with(".js")) continue;
    std::array<std::uint8_t, SHA256_DIGEST_LENGTH> digest{};
    SHA256(file.bytes.data(), file.bytes.size(), digest.data());
    sources.push_back("'sha256-" + common::base64_encode(digest) + "'");
  }
  std::sort(sources.begin(), sources.end());
  return sources;
}

std::vector<MissingReference> missing_references(std::span<const SourceFile> files) {
  std::set<std::string_view> present;
  for (const SourceFile& file : files) present.insert(file.path);
  std::vector<MissingReference> missing;
  for (const SourceFile& file : files) {
    std::vector<Reference> references;
    if (file.path.ends_with(".html")) {
      references = page_references(text_of(file));
    } else if (file.path.ends_with(".js") || file.path.ends_with(".mjs")) {
      references = script_references(text_of(file));
    } else if (file.path.ends_with(".css")) {
      references = style_references(text_of(file));
    }
    for (const Reference& reference : references) {
      const auto path = table_path_of(file.path, reference.text, reference.relative_to_root);
      if (path && !present.contains(*path)) missing.push_back({file.path, reference.text, *path});
    }
  }
  return missing;
}

OwnedStore::OwnedStore(BuiltMap map, std::vector<std::string> csp)
    : map_(std::move(map)), csp_(std::move(csp)) {
  for (const CompressedFile& entry : map_.entries) {
    records_.push_back({entry.path, entry.compressed, entry.size});
  }
  csp_views_.assign(csp_.begin(), csp_.end());
  store_ = {{map_.key, map_.displacements, records_}, csp_views_};
}

std::unique_ptr<OwnedStore> build_store(std::span<const SourceFile> files,
                                        const SearchOptions& options, int quality) {
  const auto missing = missing_references(files);
  if (!missing.empty()) {
    std::string message = "the built front end refers to files it does not contain:";
    for (const MissingReference& m : missing) {
      message += "\n  " + m.from + " refers to \"" + m.reference + "\" (" + m.resolved + ")";
    }
    throw BuildError(message);
  }

  std::vector<CompressedFile> compressed;
  for (const SourceFile& file : files) {
    compressed.push_back({file.path, brotli_compress(file.bytes, quality), file.bytes.size()});
  }
  auto store =
      std::make_unique<OwnedStore>(search_map(std::move(compressed), options), csp_sources(files));

  // Read everything back the way the program will.
  for (const SourceFile& file : files) {
    const manifest::AssetRecord* record = manifest::find_asset(store->store().assets, file.path);
    if (record == nullptr) throw BuildError("lookup misses " + file.path);
    const auto bytes = manifest::decompress_asset(*record);
    if (!bytes || *bytes != file.bytes) {
      throw BuildError("decompressing " + file.path + " does not give its bytes back");
    }
  }
  return store;
}

std::string emit_source(const OwnedStore& owned) {
  const BuiltMap& map = owned.map();
  std::ostringstream out;
  out << "// Generated by assetgen from the built front end. Do not edit.\n"
      << "#include \"manifest/assets.hpp\"\n\n"
      << "namespace manifest {\nnamespace {\n\n";
  for (std::size_t i = 0; i < map.entries.size(); ++i) {
    const CompressedFile& entry = map.entries[i];
    out << "// " << escaped_literal(entry.path) << ": " << entry.compressed.size() << " of "
        << entry.size << " bytes\n"
        << "constexpr std::uint8_t asset_" << i << "[] = {";
    for (std::size_t b = 0; b < entry.compressed.size(); ++b) {
      out << (b % 20 == 0 ? "\n    " : " ") << static_cast<unsigned>(entry.compressed[b]) << ',';
    }
    out << "\n};\n\n";
  }
  if (!map.entries.empty()) {
    out << "constexpr AssetRecord records[] = {\n";
    for (std::size_t i = 0; i < map.entries.size(); ++i) {
      out << "    {" << escaped_literal(map.entries[i].path) << ", asset_" << i << ", "
          << map.entries[i].size << "},\n";
    }
    out << "};\n\nconstexpr Displacement displacements[] = {\n";
    for (const manifest::Displacement& d : map.displacements) {
      out << "    {" << d.d1 << "u, " << d.d2 << "u},\n";
    }
    out << "};\n\n";
  }
  if (!owned.csp().empty()) {
    out << "constexpr std::string_view csp_sources[] = {\n";
    for (const std::string& source : owned.csp()) out << "    " << escaped_literal(source) << ",\n";
    out << "};\n\n";
  }
  out << "constexpr AssetStore store{\n"
      << "    {0x" << std::hex << map.key << std::dec << "ull, "
      << (map.entries.empty() ? "{}, {}" : "displacements, records") << "},\n"
      << "    " << (owned.csp().empty() ? "{}" : "csp_sources") << ",\n};\n\n"
      << "}  // namespace\n\n"
      << "const AssetStore& embedded_assets() { return store; }\n\n"
      << "}  // namespace manifest\n";
  return out.str();
}

}  // namespace assetgen
