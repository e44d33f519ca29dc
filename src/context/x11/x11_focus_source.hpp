// The focused window's process on X11.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "context/frontmost.hpp"

struct xcb_connection_t;

namespace context {

// _NET_ACTIVE_WINDOW of the root window (None: no window), or the input focus where no window
// manager sets it; then _NET_WM_PID (or WM_CLASS) of that window or the nearest ancestor that has
// it. One display connection, opened on first use and after a break.
class X11FocusSource final : public FocusSource {
 public:
  explicit X11FocusSource(std::string display_name = {});  // empty: $DISPLAY
  ~X11FocusSource() override;
  X11FocusSource(const X11FocusSource&) = delete;
  X11FocusSource& operator=(const X11FocusSource&) = delete;

  std::optional<std::uint32_t> focused_window_pid() override;
  std::optional<WindowClass> focused_window_class() override;

 private:
  bool connect();
  // The active or focused window, if one is; called with the mutex held.
  std::optional<std::uint32_t> focused_window();

  std::mutex mutex_;
  std::string display_name_;
  xcb_connection_t* conn_ = nullptr;
  std::uint32_t root_ = 0;
  std::uint32_t net_active_window_ = 0;
  std::uint32_t net_wm_pid_ = 0;
};

}  // namespace context
