#include "paste/uri_list.hpp"

#include <cctype>

#include "common/percent.hpp"

namespace paste {
namespace {

// Kept as they are in a path; everything else is percent-encoded, as file managers write them.
constexpr common::CharSet kKeptInPath =
    common::CharSet("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") +
    common::CharSet("-._~/!$&'()*+,;=:@");

std::string file_uri(const std::string& path) {
  return "file://" + common::percent_encode(path, kKeptInPath);
}

std::optional<std::string> local_path(std::string_view uri) {
  constexpr std::string_view scheme = "file://";
  if (uri.size() < scheme.size()) return std::nullopt;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(uri[i])) != scheme[i]) return std::nullopt;
  }
  uri.remove_prefix(scheme.size());
  auto slash = uri.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  auto host = uri.substr(0, slash);
  if (!host.empty() && host != "localhost") return std::nullopt;
  auto path = common::percent_decode(uri.substr(slash));
  if (!path || path->find('\0') != std::string::npos) return std::nullopt;
  return path;
}

}  // namespace

std::optional<FileList> parse_file_uri_list(std::string_view uri_list) {
  FileList paths;
  while (!uri_list.empty()) {
    auto end = uri_list.find('\n');
    auto line = uri_list.substr(0, end);
    uri_list.remove_prefix(end == std::string_view::npos ? uri_list.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    auto path = local_path(line);
    if (!path) return std::nullopt;
    paths.push_back(std::move(*path));
  }
  if (paths.empty()) return std::nullopt;
  return paths;
}

std::string format_file_uri_list(const FileList& paths) {
  std::string out;
  for (const auto& path : paths) out += file_uri(path) + "\r\n";
  return out;
}

std::string format_copied_files(const FileList& paths) {
  std::string out = "copy";
  for (const auto& path : paths) out += "\n" + file_uri(path);
  return out;
}

}  // namespace paste
