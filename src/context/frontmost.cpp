#include "context/frontmost.hpp"

#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace context {
namespace {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

std::optional<std::uint32_t> read_cardinal(xcb_connection_t* conn, xcb_window_t window,
                                           xcb_atom_t property, xcb_atom_t type) {
  Reply<xcb_get_property_reply_t> reply{xcb_get_property_reply(
      conn, xcb_get_property(conn, 0, window, property, type, 0, 1), nullptr)};
  if (!reply || reply->type != type || reply->format != 32 ||
      xcb_get_property_value_length(reply.get()) < 4) {
    return std::nullopt;
  }
  std::uint32_t value;
  std::memcpy(&value, xcb_get_property_value(reply.get()), sizeof value);
  return value;
}

xcb_atom_t intern(xcb_connection_t* conn, const char* name) {
  Reply<xcb_intern_atom_reply_t> reply{
      xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 0, std::strlen(name), name), nullptr)};
  return reply ? reply->atom : XCB_NONE;
}

}  // namespace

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

X11FocusSource::X11FocusSource(std::string display_name) : display_name_(std::move(display_name)) {}

X11FocusSource::~X11FocusSource() {
  if (conn_ != nullptr) xcb_disconnect(conn_);
}

X11FocusSource& X11FocusSource::process_source() {
  static auto& source = *new X11FocusSource;
  return source;
}

bool X11FocusSource::connect() {
  if (conn_ != nullptr && xcb_connection_has_error(conn_) == 0) return true;
  if (conn_ != nullptr) xcb_disconnect(conn_);
  int screen_number = 0;
  conn_ = xcb_connect(display_name_.empty() ? nullptr : display_name_.c_str(), &screen_number);
  xcb_screen_iterator_t screens{};
  if (xcb_connection_has_error(conn_) == 0) {
    screens = xcb_setup_roots_iterator(xcb_get_setup(conn_));
    for (int i = 0; i < screen_number && screens.rem > 0; ++i) xcb_screen_next(&screens);
  }
  if (xcb_connection_has_error(conn_) != 0 || screens.rem == 0) {
    xcb_disconnect(conn_);
    conn_ = nullptr;
    return false;
  }
  root_ = screens.data->root;
  net_active_window_ = intern(conn_, "_NET_ACTIVE_WINDOW");
  net_wm_pid_ = intern(conn_, "_NET_WM_PID");
  return true;
}

std::optional<std::uint32_t> X11FocusSource::focused_window_pid() {
  std::lock_guard lock(mutex_);
  if (!connect()) return std::nullopt;
  // A window manager that keeps _NET_ACTIVE_WINDOW knows best, also that no window is active
  // (its own focus holder is no application); without one, the input focus tells.
  auto active = read_cardinal(conn_, root_, net_active_window_, XCB_ATOM_WINDOW);
  xcb_window_t window = active.value_or(XCB_NONE);
  if (!active) {
    Reply<xcb_get_input_focus_reply_t> focus{
        xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr)};
    if (!focus) return std::nullopt;
    window = focus->focus;
  }
  if (window == XCB_NONE || window == XCB_INPUT_FOCUS_POINTER_ROOT || window == root_) {
    return std::nullopt;
  }
  // The focus may sit on a child of the application's top-level window.
  while (window != XCB_NONE && window != root_) {
    if (auto pid = read_cardinal(conn_, window, net_wm_pid_, XCB_ATOM_CARDINAL)) return *pid;
    Reply<xcb_query_tree_reply_t> tree{
        xcb_query_tree_reply(conn_, xcb_query_tree(conn_, window), nullptr)};
    if (!tree) break;
    window = tree->parent;
  }
  return 0;
}

std::optional<std::string> ProcExecutables::executable_path(std::uint32_t pid) {
  auto link = "/proc/" + std::to_string(pid) + "/exe";
  std::string path(4096, '\0');
  auto length = readlink(link.c_str(), path.data(), path.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return std::nullopt;
  path.resize(static_cast<std::size_t>(length));
  // An executable replaced on disk (an upgrade) is still running under its own name.
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  return path;
}

}  // namespace context
