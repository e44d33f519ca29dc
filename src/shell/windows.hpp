// Labelled windows, each holding one web view of the front end. Every function here must be called
// on the UI thread (from a synchronous command, the set-up hook, a UI callback, or work handed to
// `ShellHandle::run_on_ui_loop`). Requests answer success or an error text; queries answer nothing
// when there is no window of that label.
//
// Units: positions and sizes are physical pixels (logical pixels times the window's scale), as the
// overlay's placement rules count them; WindowSpec sizes are logical.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace shell {

// light or dark: the window's pages are given that appearance; system: the desktop's.
enum class WindowTheme { system, light, dark };

struct WindowSpec {
  std::string label;
  std::string url = "index.html";  // page of the front end
  std::string title;
  double width = 800, height = 600;      // inner size, logical pixels
  double min_width = 0, min_height = 0;  // 0: no minimum
  bool resizable = true;
  bool visible = true;
  bool transparent = false;
  bool decorations = true;
  bool always_on_top = false;
  bool focused = true;
  bool focusable = true;
  bool visible_on_all_workspaces = false;
  bool skip_taskbar = false;
  bool shadow = true;
  bool webview_transparent = false;
  bool webview_focus = true;
  bool accept_first_mouse = false;
  // False keeps the page's timers at full rate while the window is hidden.
  bool background_throttling = true;
  WindowTheme theme = WindowTheme::system;
};

// GTK keeps one appearance per screen and the web views take theirs from it. Called once before
// any window is built: notes whether the desktop asks for dark, then gives the process the main
// window's theme when it has one. The pages of windows that follow the desktop are told its
// appearance at start instead ("dark" in their start-up record).
void settle_appearance(WindowTheme main_theme);
// Whether the pages of window `label` have the dark appearance.
common::Result<bool> window_is_dark(std::string_view label);

// Builds the window and its web view and loads its page. Errors: the label is taken.
// A window that neither takes focus nor has a frame is made an override-redirect popup, which the
// window manager leaves alone: exact placement, never focused, not in the taskbar.
common::Outcome build_window(const WindowSpec& spec);

bool window_exists(std::string_view label);
std::vector<std::string> window_labels();

struct PhysicalPosition {
  std::int32_t x = 0, y = 0;
};
struct PhysicalSize {
  std::uint32_t width = 0, height = 0;
};

struct MonitorInfo {
  std::optional<std::string> name;
  PhysicalPosition position;
  PhysicalSize size;
  PhysicalPosition work_area_position;
  PhysicalSize work_area_size;
  double scale_factor = 1;
};

// Requests.
common::Outcome show_window(std::string_view label);  // also raises popups
common::Outcome hide_window(std::string_view label);
common::Outcome restore_window(std::string_view label);  // leave the minimised state
common::Outcome focus_window(std::string_view label);
// On: pointer events pass through the window to whatever lies below.
common::Outcome set_cursor_passthrough(std::string_view label, bool on);
common::Outcome set_window_position(std::string_view label, PhysicalPosition outer);
common::Outcome set_window_size(std::string_view label, PhysicalSize inner);
struct LogicalBox {
  int x = 0, y = 0, width = 0, height = 0;
};
// Cuts the window to the boxes (logical pixels from its top-left): outside them it is neither
// painted nor takes the pointer. None makes the whole window paint again.
common::Outcome set_window_shape(std::string_view label,
                                 const std::optional<std::vector<LogicalBox>>& shape);
common::Outcome set_window_min_size(std::string_view label, double logical_width,
                                    double logical_height);

// Queries.
std::optional<bool> is_window_visible(std::string_view label);
std::optional<double> window_scale_factor(std::string_view label);
std::optional<PhysicalPosition> window_frame_origin(std::string_view label);  // outer top-left
std::optional<PhysicalSize> window_inner_size(std::string_view label);
std::optional<MonitorInfo> monitor_of_window(std::string_view label);

// Screen queries.
std::optional<std::pair<double, double>> mouse_screen_position();  // physical
// The monitor that contains the point, or nothing when the point is off every monitor.
std::optional<MonitorInfo> monitor_at_point(double x, double y);
std::vector<MonitorInfo> monitors();
std::optional<MonitorInfo> primary_monitor();

// Whether a compositing manager blends windows with what lies below them (without one, the
// transparent parts of a window show black).
bool screen_is_composited();

}  // namespace shell
