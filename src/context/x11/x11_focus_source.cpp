/*
 * Asks the X server which window is active, then reads a property from it or an ancestor to tell
 * the owner's process id or the window class. Both public queries take the mutex and find the
 * window through one helper, which first opens or renews the connection; that step also fills in
 * the root window and atoms the later reads depend on. Each request waits for its reply before the
 * next is sent, so one lookup costs several round trips.
 */
#include "context/x11/x11_focus_source.hpp"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace context {
namespace {

// xcb allocates replies with malloc and leaves it to the caller to release them with free.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

std::optional<std::uint32_t> read_cardinal(xcb_connection_t* conn, xcb_window_t window,
                                           xcb_atom_t property, xcb_atom_t type) {
  Reply<xcb_get_property_reply_t> reply{xcb_get_property_reply(
      conn, xcb_get_property(conn, 0, window, property, type, 0, 1), nullptr)};
  // A missing property arrives as a reply of type None, and one of another type arrives without
  // its value, so the type is tested as well as the reply. The value length is in bytes: one
  // 32-bit item makes 4.
  if (!reply || reply->type != type || reply->format != 32 ||
      xcb_get_property_value_length(reply.get()) < 4) {
    return std::nullopt;
  }
  std::uint32_t value;
  std::memcpy(&value, xcb_get_property_value(reply.get()), sizeof value);
  return value;
}

// The 0 asks the server to create an atom it does not know yet, so XCB_NONE here means that the
// request failed.
xcb_atom_t intern(xcb_connection_t* conn, const char* name) {
  Reply<xcb_intern_atom_reply_t> reply{
      xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 0, std::strlen(name), name), nullptr)};
  return reply ? reply->atom : XCB_NONE;
}

// The first answer of `read` from `window` or the nearest ancestor that has one: the focus may sit
// on a child of the application's top-level window.
template <class Read>
auto walk_up(xcb_connection_t* conn, xcb_window_t window, xcb_window_t root, Read read)
    -> decltype(read(window)) {
  // The root is never read: reaching it means that no window on the way up had an answer. A window
  // destroyed during the climb yields no tree reply, which ends the search too.
  while (window != XCB_NONE && window != root) {
    if (auto found = read(window)) return found;
    Reply<xcb_query_tree_reply_t> tree{
        xcb_query_tree_reply(conn, xcb_query_tree(conn, window), nullptr)};
    if (!tree) break;
    window = tree->parent;
  }
  return std::nullopt;
}

}  // namespace

X11FocusSource::X11FocusSource(std::string display_name) : display_name_(std::move(display_name)) {}

X11FocusSource::~X11FocusSource() {
  if (conn_ != nullptr) xcb_disconnect(conn_);
}

bool X11FocusSource::connect() {
  // A connection that has met an error stays unusable, so it is closed and replaced. Root and
  // atoms are fetched again because they belong to the server session.
  if (conn_ != nullptr && xcb_connection_has_error(conn_) == 0) return true;
  if (conn_ != nullptr) xcb_disconnect(conn_);
  int screen_number = 0;
  conn_ = xcb_connect(display_name_.empty() ? nullptr : display_name_.c_str(), &screen_number);
  xcb_screen_iterator_t screens{};
  if (xcb_connection_has_error(conn_) == 0) {
    screens = xcb_setup_roots_iterator(xcb_get_setup(conn_));
    for (int i = 0; i < screen_number && screens.rem > 0; ++i) xcb_screen_next(&screens);
  }
  // xcb_connect returns an object even when it fails, so failure shows only in the error state,
  // and the object must still be disconnected. Resetting the pointer lets the next call try again.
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

std::optional<std::uint32_t> X11FocusSource::focused_window() {
  if (!connect()) return std::nullopt;
  // A window manager that keeps _NET_ACTIVE_WINDOW knows best, also that no window is active
  // (its own focus holder is no application); without one, the input focus tells.
  auto active = read_cardinal(conn_, root_, net_active_window_, XCB_ATOM_WINDOW);
  xcb_window_t window = active.value_or(XCB_NONE);
  // A property that was read but holds None skips this branch and ends as "no window" below; only
  // an unreadable property leads to the input focus.
  if (!active) {
    Reply<xcb_get_input_focus_reply_t> focus{
        xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr)};
    if (!focus) return std::nullopt;
    window = focus->focus;
  }
  if (window == XCB_NONE || window == XCB_INPUT_FOCUS_POINTER_ROOT || window == root_) {
    return std::nullopt;
  }
  return window;
}

std::optional<std::uint32_t> X11FocusSource::focused_window_pid() {
  std::lock_guard lock(mutex_);
  auto window = focused_window();
  if (!window) return std::nullopt;
  auto pid = walk_up(conn_, *window, root_, [&](xcb_window_t w) {
    return read_cardinal(conn_, w, net_wm_pid_, XCB_ATOM_CARDINAL);
  });
  return pid.value_or(0);
}

std::optional<WindowClass> X11FocusSource::focused_window_class() {
  std::lock_guard lock(mutex_);
  auto window = focused_window();
  if (!window) return std::nullopt;
  return walk_up(conn_, *window, root_, [&](xcb_window_t w) -> std::optional<WindowClass> {
    Reply<xcb_get_property_reply_t> reply{xcb_get_property_reply(
        conn_, xcb_get_property(conn_, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr)};
    // The requested length of 256 counts 4-byte units, so at most 1024 bytes come back.
    if (!reply || reply->type != XCB_ATOM_STRING || reply->format != 8) return std::nullopt;
    // Two texts, each ended by a NUL.
    std::string both(static_cast<const char*>(xcb_get_property_value(reply.get())),
                     static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
    const std::size_t end = both.find('\0');
    WindowClass found{both.substr(0, end), {}};
    // For "xterm\0XTerm\0" the first NUL is at 5: the instance is "xterm", and the rest is cut at
    // its own NUL to "XTerm". Without any NUL the whole text is the instance and the class stays
    // empty.
    if (end != std::string::npos) {
      found.class_name = both.substr(end + 1);
      if (auto nul = found.class_name.find('\0'); nul != std::string::npos)
        found.class_name.resize(nul);
    }
    return found;
  });
}

}  // namespace context
