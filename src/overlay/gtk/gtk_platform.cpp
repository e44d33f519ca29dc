/*
 * Carries out the overlay controller's requests on the shell's windows. Each call turns the Window
 * value into a label, converts between the two sides' types and, for queries, turns a missing
 * answer into an error or an empty optional. Delayed work goes through GLib's main loop, which is
 * how the controller's hide timers, drag watch and hit-test poll come to run. The window specs
 * built here use the same labels, so a label changed in one place must change in the other.
 */
#include "overlay/gtk/gtk_platform.hpp"

#include <glib.h>

#include <functional>

#include "shell/windows.hpp"

namespace overlay {
namespace {

// These labels must equal those given to floating_window_spec, or the calls below would ask for a
// window that was not built.
const char* label_of(Window window) {
  return window == Window::overlay ? "overlay" : "guides";
}

std::string no_window(Window window) {
  return std::string("no window ") + label_of(window);
}

// A query of the shell: nothing means the window is gone.
template <class T>
common::Result<T> known(std::optional<T> value, Window window) {
  // The message names the window, as in "no window guides", and drag passes such errors on to its
  // caller.
  if (!value) return common::fail(no_window(window));
  return std::move(*value);
}

// Coordinates are copied unscaled. The scale factor travels along for the overlay logic, which
// multiplies by it in docked_position and divides by it for the guides' size.
MonitorInfo convert(const shell::MonitorInfo& m) {
  MonitorInfo out;
  out.name = m.name;
  out.bounds = {m.position.x, m.position.y, m.size.width, m.size.height};
  out.work_area = {m.work_area_position.x, m.work_area_position.y, m.work_area_size.width,
                   m.work_area_size.height};
  out.scale_factor = m.scale_factor;
  return out;
}

// A transparent window above every other that is never focused; the overlay and the guides.
shell::WindowSpec floating_window_spec(std::string label, std::string title) {
  shell::WindowSpec spec;
  spec.label = std::move(label);
  spec.url = "index.html";
  spec.title = std::move(title);
  spec.resizable = false;
  // Built hidden so that the controller can place and shape the window before it shows it.
  spec.visible = false;
  spec.transparent = true;
  spec.decorations = false;
  spec.always_on_top = true;
  spec.focused = false;
  spec.focusable = false;
  spec.visible_on_all_workspaces = true;
  spec.skip_taskbar = true;
  spec.shadow = false;
  // The web view has a background of its own, which would cover the transparent window.
  spec.webview_transparent = true;
  spec.webview_focus = false;
  return spec;
}

// The guides: shown over the work area while the overlay is dragged, click-through throughout.
shell::WindowSpec guides_window_spec() {
  // No size is set, because prepare_guides_locked fits the window to the monitor's work area
  // before it is shown.
  return floating_window_spec("guides", "Quillo guides");
}

class GtkOverlayPlatform final : public OverlayPlatform {
 public:
  explicit GtkOverlayPlatform(shell::ShellHandlePtr app) : app_(std::move(app)) {}

  bool window_exists(Window window) override { return shell::window_exists(label_of(window)); }

  // The controller makes it click-through right after.
  common::Outcome build_guides_window() override {
    return shell::build_window(guides_window_spec());
  }

  common::Outcome set_window_visible(Window window, bool visible) override {
    return visible ? shell::show_window(label_of(window)) : shell::hide_window(label_of(window));
  }
  common::Outcome set_window_position(Window window, PixelPoint position) override {
    return shell::set_window_position(label_of(window), {position.x, position.y});
  }
  common::Outcome set_window_size(Window window, std::uint32_t width,
                                  std::uint32_t height) override {
    return shell::set_window_size(label_of(window), {width, height});
  }
  common::Outcome set_cursor_passthrough(Window window, bool passthrough) override {
    return shell::set_cursor_passthrough(label_of(window), passthrough);
  }

  common::Outcome set_window_shape(Window window, const std::vector<ShapeBox>& shape) override {
    // An empty list is passed on like any other; the controller sends one at start, before the
    // page has reported what it paints.
    std::vector<shell::LogicalBox> boxes;
    boxes.reserve(shape.size());
    for (const ShapeBox& b : shape) boxes.push_back({b.x, b.y, b.width, b.height});
    return shell::set_window_shape(label_of(window), boxes);
  }

  common::Result<bool> is_window_visible(Window window) override {
    return known(shell::is_window_visible(label_of(window)), window);
  }
  common::Result<PixelPoint> window_frame_origin(Window window) override {
    auto origin = shell::window_frame_origin(label_of(window));
    // Checked here and not through known(), since the shell's point type must also be converted.
    if (!origin) return common::fail(no_window(window));
    return PixelPoint{origin->x, origin->y};
  }
  common::Result<double> window_scale_factor(Window window) override {
    return known(shell::window_scale_factor(label_of(window)), window);
  }
  std::optional<MonitorInfo> monitor_of_window(Window window) override {
    auto monitor = shell::monitor_of_window(label_of(window));
    // No monitor is an ordinary answer, not an error: the controller then leaves the window where
    // it is.
    if (!monitor) return std::nullopt;
    return convert(*monitor);
  }

  common::Result<ScreenPoint> mouse_screen_position() override {
    auto position = shell::mouse_screen_position();
    if (!position) return common::fail("no pointer");
    return ScreenPoint{position->first, position->second};
  }
  std::optional<MonitorInfo> monitor_at_point(ScreenPoint point) override {
    auto monitor = shell::monitor_at_point(point.x, point.y);
    if (!monitor) return std::nullopt;
    return convert(*monitor);
  }

  // An empty slot is sent as JSON null, which happens at the end of a drag. The controller may
  // call this while no guides window exists.
  void emit_guides(std::optional<Slot> slot) override {
    app_->emit_event_to("guides", "guides",
                        slot ? shell::Json(slot_name(*slot)) : shell::Json(nullptr));
  }

  void run_after(std::chrono::milliseconds delay, std::function<void()> work) override {
    // The C callbacks capture nothing, so the work goes to the heap and is handed over as user
    // data. GLib owns it from then on and frees it through the destroy callback.
    auto* owned = new std::function<void()>(std::move(work));
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          // Runs once. Work that repeats, such as the hit-test poll, asks for a new timer each
          // time.
          return G_SOURCE_REMOVE;
        },
        owned, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

  // A steady clock keeps the measured silence of a drag right when the system time is changed.
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }

 private:
  shell::ShellHandlePtr app_;
};

}  // namespace

// docked_position computes with kOverlayWidth and kOverlayHeight, so the size set here has to
// agree with them for the window to sit at its edge.
shell::WindowSpec overlay_window_spec() {
  shell::WindowSpec spec = floating_window_spec("overlay", "Quillo overlay");
  spec.width = 520;
  spec.height = 340;
  spec.accept_first_mouse = true;
  return spec;
}

std::unique_ptr<OverlayPlatform> make_gtk_overlay_platform(shell::ShellHandlePtr app) {
  return std::make_unique<GtkOverlayPlatform>(std::move(app));
}

}  // namespace overlay
