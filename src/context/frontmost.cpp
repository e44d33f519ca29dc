/*
 * Turns the focused window into a record of process id and executable names, and that record into
 * JSON. The id comes from a focus source and the path from a process source, such as the /proc
 * link read here; the path is then cut into file name and stem, both made valid UTF-8. A step that
 * finds nothing does not discard what was learned before it: an id without a path is still
 * answered, with null names.
 */
#include "context/frontmost.hpp"

#include <unistd.h>

#include <string>

namespace context {

std::string utf8_lossy(std::string_view s) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // Well-formed sequences: lead byte, then continuation bytes, the first in a narrowed range.
    std::size_t length = 0;
    // The narrowed range shuts out overlong forms (after E0 and F0), surrogates (after ED) and
    // values above U+10FFFF (after F4). It holds for the first continuation byte only, so the loop
    // below widens it again.
    unsigned char low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c == 0xE0) {
      length = 3, low = 0xA0;
    } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
      length = 3;
    } else if (c == 0xED) {
      length = 3, high = 0x9F;
    } else if (c == 0xF0) {
      length = 4, low = 0x90;
    } else if (c >= 0xF1 && c <= 0xF3) {
      length = 4;
    } else if (c == 0xF4) {
      length = 4, high = 0x8F;
    }
    // Starting one past the lead byte guarantees progress even on a bad lead. For E2 82 41 the
    // loop stops at 41 with end = i + 2: the two bytes become one U+FFFD, and 41 is read afresh as
    // a letter.
    std::size_t end = i + 1;
    while (length > 0 && end < i + length && end < s.size()) {
      auto b = static_cast<unsigned char>(s[end]);
      if (b < low || b > high) break;
      low = 0x80, high = 0xBF;
      ++end;
    }
    if (length > 0 && end == i + length) {
      out.append(s.substr(i, length));
    } else {
      out += kReplacement;  // one replacement for the longest valid beginning
    }
    i = end;
  }
  return out;
}

ExecutableNames executable_names(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  auto slash = path.rfind('/');
  auto file = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (file.empty() || file == "." || file == "..") return {};
  auto dot = file.rfind('.');
  auto stem = dot == std::string_view::npos || dot == 0 ? file : file.substr(0, dot);
  return {utf8_lossy(stem), utf8_lossy(file)};
}

std::optional<FrontmostApp> frontmost_app(FocusSource& focus, ProcessSource& processes) {
  auto pid = focus.focused_window_pid();
  if (!pid) return std::nullopt;
  FrontmostApp app{std::nullopt, std::nullopt, *pid};
  // With no process to look up, the answer keeps the id 0 and leaves both names empty.
  if (*pid == 0) return app;
  if (auto path = processes.executable_path(*pid)) {
    auto names = executable_names(*path);
    app.name = std::move(names.name);
    app.bundle_id = std::move(names.bundle_id);
  }
  return app;
}

shell::OrderedJson serialize_frontmost_app(const std::optional<FrontmostApp>& app) {
  if (!app) return nullptr;
  shell::OrderedJson json = shell::OrderedJson::object();
  json["name"] = app->name ? shell::OrderedJson(*app->name) : shell::OrderedJson(nullptr);
  json["bundleId"] =
      app->bundle_id ? shell::OrderedJson(*app->bundle_id) : shell::OrderedJson(nullptr);
  json["pid"] = app->pid;
  return json;
}

std::optional<std::string> ProcExecutables::executable_path(std::uint32_t pid) {
  auto link = "/proc/" + std::to_string(pid) + "/exe";
  std::string path(4096, '\0');
  auto length = readlink(link.c_str(), path.data(), path.size());
  // readlink cuts a long target without an error and adds no NUL, so a completely filled buffer is
  // treated as truncated.
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return std::nullopt;
  path.resize(static_cast<std::size_t>(length));
  // An executable replaced on disk (an upgrade) is still running under its own name.
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  return path;
}

}  // namespace context
