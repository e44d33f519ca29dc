// Windows and their web views over GTK 3 and WebKitGTK.
#include "shell/windows.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "shell/gtk.hpp"
#include "shell/internal.hpp"

#include <gdk/gdkx.h>

namespace shell {
namespace detail {
namespace {

common::Failure<std::string> no_window(std::string_view label) {
  return common::fail("no window labelled " + std::string(label));
}

int root_scale() {
  GdkWindow* root = gdk_get_default_root_window();
  return root ? gdk_window_get_scale_factor(root) : 1;
}

MonitorInfo describe_monitor(GdkMonitor* monitor) {
  MonitorInfo info;
  int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle geometry, work;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  if (const char* model = gdk_monitor_get_model(monitor)) info.name = model;
  info.position = {geometry.x * scale, geometry.y * scale};
  info.size = {static_cast<std::uint32_t>(geometry.width * scale),
               static_cast<std::uint32_t>(geometry.height * scale)};
  info.work_area_position = {work.x * scale, work.y * scale};
  info.work_area_size = {static_cast<std::uint32_t>(work.width * scale),
                         static_cast<std::uint32_t>(work.height * scale)};
  info.scale_factor = scale;
  return info;
}

void disable_feature(WebKitSettings* settings, const char* identifier) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (g_strcmp0(webkit_feature_get_identifier(feature), identifier) == 0)
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
  }
  webkit_feature_list_unref(features);
}

// How a web view draws its page. A see-through page is drawn in software: the accelerated path
// fills a window with an alpha channel black on X servers without GL for it (Xvfb, some drivers),
// and these pages are small. An opaque page is composited, with or without a compositing manager
// (drawn in software, the engine never answers a request for a picture of the page); without one,
// what another window uncovers is painted again when the X server exposes it (below).
WebKitHardwareAccelerationPolicy acceleration_policy(bool see_through) {
  return see_through ? WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER
                     : WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
}

// Paints the whole page again: a change of the view's base colour, undone at once, makes the page
// draw every pixel in its next frame without changing any.
gboolean repaint_whole_page(gpointer data) {
  View* view = find_view(static_cast<WebKitWebView*>(data));
  if (!view) return G_SOURCE_REMOVE;
  view->repaint_pending = false;
  GdkRGBA base;
  webkit_web_view_get_background_color(view->web_view, &base);
  GdkRGBA nudged = base;
  nudged.red = base.red > 0.5 ? base.red - 1.0 / 255 : base.red + 1.0 / 255;
  webkit_web_view_set_background_color(view->web_view, &nudged);
  webkit_web_view_set_background_color(view->web_view, &base);
  return G_SOURCE_REMOVE;
}

// Without a compositing manager, what another window uncovers of a composited view stays blank
// until the page next paints. So when the X server exposes part of its window, the page is painted
// again.
GdkFilterReturn repaint_when_exposed(GdkXEvent* native, GdkEvent*, gpointer data) {
  const auto* event = static_cast<const XEvent*>(native);
  if (event->type != Expose || event->xexpose.count != 0 || screen_is_composited())
    return GDK_FILTER_CONTINUE;
  View* view = find_view(static_cast<WebKitWebView*>(data));
  if (view && !view->repaint_pending) {
    view->repaint_pending = true;
    g_idle_add(repaint_whole_page, view->web_view);
  }
  return GDK_FILTER_CONTINUE;
}

void repaint_composited_when_exposed(View& view) {
  const auto policy = acceleration_policy(view.see_through);
  if (policy == WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS && !view.accelerated) {
    view.accelerated = true;
    gdk_window_add_filter(gtk_widget_get_window(GTK_WIDGET(view.window)), repaint_when_exposed,
                          view.web_view);
  }
}

// Tells a see-through page whether the desktop is composited (<html data-composited="true">), in
// the page shown now and in every document it loads later: without a compositing manager its
// window shows only the shapes it is cut to, and the page fills them.
void mark_compositing(View& view, bool composited) {
  if (!view.see_through) return;
  const std::string value = composited ? "true" : "false";
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view.web_view);
  if (view.compositing_mark) {
    webkit_user_content_manager_remove_script(content, view.compositing_mark);
    webkit_user_script_unref(view.compositing_mark);
  }
  // At the very start of a document its root element may not exist yet.
  const std::string source =
      "(function(value){function mark(){document.documentElement.dataset.composited=value}"
      "if(document.documentElement)mark();else new MutationObserver(function(_,o){"
      "if(document.documentElement){o.disconnect();mark()}}).observe(document,{childList:true})})"
      "(\"" +
      value + "\");";
  view.compositing_mark =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, view.compositing_mark);
  const std::string now =
      "if(document.documentElement)document.documentElement.dataset.composited=\"" + value + "\";";
  webkit_web_view_evaluate_javascript(view.web_view, now.c_str(), -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

// A compositing manager started or stopped: the see-through pages hear of it.
void follow_compositing(GdkScreen* screen, gpointer) {
  const bool composited = gdk_screen_is_composited(screen);
  for (auto& v : state().views) mark_compositing(*v, composited);
}

void forget_view(View* view) {
  auto& views = state().views;
  view->page->alive = false;
  if (view->compositing_mark) webkit_user_script_unref(view->compositing_mark);
  std::erase_if(views, [view](const std::unique_ptr<View>& v) { return v.get() == view; });
}

bool any_driven_view() {
  return std::any_of(state().views.begin(), state().views.end(),
                     [](const std::unique_ptr<View>& v) { return v->driven; });
}

void on_window_destroy(GtkWidget* window, gpointer) {
  for (auto& v : state().views) {
    if (GTK_WIDGET(v->window) != window) continue;
    bool was_driven = v->driven;
    forget_view(v.get());
    // A driven session ends by closing its windows; the driver then expects the program to end.
    if (state().config.automation && was_driven && !any_driven_view()) quit(0);
    if (state().views.empty()) quit(0);
    return;
  }
}

gboolean on_delete_event(GtkWidget* window, GdkEvent*, gpointer) {
  auto& s = state();
  for (auto& v : s.views) {
    if (GTK_WIDGET(v->window) != window) continue;
    if (s.components.window_event &&
        s.components.window_event(handle(), v->label, WindowEvent::close_requested))
      return TRUE;
    return FALSE;
  }
  return FALSE;
}

// The web view asks to close (a driver ending its session, or the page itself): only driven views
// close; the program's own windows live as long as the process.
void on_web_view_close(WebKitWebView* web_view, gpointer) {
  View* view = find_view(web_view);
  if (view && view->driven) gtk_widget_destroy(GTK_WIDGET(view->window));
}

void on_load_changed(WebKitWebView* web_view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_STARTED) return;
  View* view = find_view(web_view);
  if (!view) return;
  // A new page: the old page's listeners and channels are gone with it.
  view->page->alive = false;
  view->page = std::make_shared<PageToken>();
  view->listeners.clear();
}

// The program's pages, and data they made (a blob of their own origin).
bool is_own_address(std::string_view uri) {
  const std::string& origin = state().asset_origin;
  return is_local_url(uri) || uri == origin ||
         (uri.starts_with("blob:") && is_local_url(uri.substr(5)));
}

// Navigations stay on the program's pages; an address elsewhere goes to the browser instead, so
// no foreign page ever runs in a window (and reads what the window was given at start-up).
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string address = uri ? uri : "";
  if (is_own_address(address)) return FALSE;
  webkit_policy_decision_ignore(decision);
  if (state().config.open_foreign_address) state().config.open_foreign_address(address);
  return TRUE;
}

bool desktop_prefers_dark(GtkSettings* settings) {
  gboolean prefer_dark = FALSE;
  gchar* theme_name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
               &theme_name, nullptr);
  bool dark = prefer_dark || (theme_name && g_str_has_suffix(theme_name, "-dark"));
  g_free(theme_name);
  const char* forced = g_getenv("GTK_THEME");
  return dark || (forced && g_str_has_suffix(forced, ":dark"));
}

bool is_dark(WindowTheme theme) {
  return theme == WindowTheme::system ? state().desktop_dark : theme == WindowTheme::dark;
}

}  // namespace

std::string page_url(const std::string& page) {
  return state().asset_origin + "/" + page;
}

bool is_local_url(std::string_view url) {
  const std::string& origin = state().asset_origin;
  return url.size() > origin.size() && url.starts_with(origin) && url[origin.size()] == '/';
}

WebKitWebView* create_web_view(const WindowSpec& spec) {
  auto& s = state();
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  if (!spec.background_throttling) disable_feature(settings, "HiddenPageDOMTimerThrottling");
  // Chosen before the view exists, so its first page starts the way it will draw.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   acceleration_policy(spec.webview_transparent));

  // The label is known before any page script runs, so the page picks its view synchronously.
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  Json init = s.config.page_init;
  init["label"] = spec.label;
  init["dark"] = is_dark(spec.theme);
  std::string source = "window.__QUILLO_INIT__=Object.freeze(" + init.dump() + ");";
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  if (spec.webview_transparent) {
    // See-through from the first frame: the page's own styles come later, and a window shown
    // while its page loads would keep that first opaque frame under everything drawn after it.
    WebKitUserStyleSheet* see_through = webkit_user_style_sheet_new(
        "html,body{background:transparent!important}", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(content, see_through);
    webkit_user_style_sheet_unref(see_through);
  }

  // Every window shows a page of the same program from the same origin: the later windows join
  // the main window's web process (and so its web context) instead of starting one each.
  WebKitWebView* related = spec.label == s.config.main_window.label
                               ? nullptr
                               : web_view_by_label(s.config.main_window.label);
  const gboolean automation = s.config.automation ? TRUE : FALSE;
  auto* web_view =
      related ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                             "settings", settings, "user-content-manager", content,
                                             "is-controlled-by-automation", automation, nullptr))
              : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", s.context,
                                             "settings", settings, "user-content-manager", content,
                                             "is-controlled-by-automation", automation, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  return web_view;
}

}  // namespace detail

using namespace detail;

void settle_appearance(WindowTheme main_theme) {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return;
  state().desktop_dark = desktop_prefers_dark(settings);
  if (main_theme == WindowTheme::system) return;
  bool dark = main_theme == WindowTheme::dark;
  g_object_set(settings, "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
  if (dark) return;
  // A dark variant named by the theme itself, in the settings or in GTK_THEME.
  gchar* theme_name = nullptr;
  g_object_get(settings, "gtk-theme-name", &theme_name, nullptr);
  if (theme_name && g_str_has_suffix(theme_name, "-dark")) {
    std::string light(theme_name, std::strlen(theme_name) - 5);
    g_object_set(settings, "gtk-theme-name", light.c_str(), nullptr);
  }
  g_free(theme_name);
  if (const char* forced = g_getenv("GTK_THEME"); forced && g_str_has_suffix(forced, ":dark")) {
    std::string light(forced, std::strlen(forced) - 5);
    g_setenv("GTK_THEME", light.c_str(), TRUE);
  }
}

common::Result<bool> window_is_dark(std::string_view label) {
  View* view = find_view(label);
  if (!view) return no_window(label);
  return view->dark;
}

GtkWindow* gtk_window_by_label(std::string_view label) {
  View* view = find_view(label);
  return view ? view->window : nullptr;
}

WebKitWebView* web_view_by_label(std::string_view label) {
  View* view = find_view(label);
  return view ? view->web_view : nullptr;
}

common::Outcome build_window(const WindowSpec& spec) {
  auto& s = state();
  if (find_view(spec.label))
    return common::fail("a window labelled " + spec.label + " exists already");

  auto view = std::make_unique<View>();
  view->label = spec.label;
  view->popup = !spec.focusable && !spec.decorations;
  view->driven = s.config.automation;
  view->dark = is_dark(spec.theme);
  view->see_through = spec.webview_transparent;
  GtkWidget* window = gtk_window_new(view->popup ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL);
  view->window = GTK_WINDOW(window);

  gtk_window_set_title(view->window, spec.title.c_str());
  gtk_window_set_default_size(view->window, static_cast<int>(std::lround(spec.width)),
                              static_cast<int>(std::lround(spec.height)));
  if (view->popup)
    gtk_window_resize(view->window, static_cast<int>(std::lround(spec.width)),
                      static_cast<int>(std::lround(spec.height)));
  gtk_window_set_resizable(view->window, spec.resizable);
  gtk_window_set_decorated(view->window, spec.decorations);
  gtk_window_set_keep_above(view->window, spec.always_on_top);
  gtk_window_set_focus_on_map(view->window, spec.focused);
  gtk_window_set_accept_focus(view->window, spec.focusable);
  gtk_window_set_skip_taskbar_hint(view->window, spec.skip_taskbar);
  gtk_window_set_skip_pager_hint(view->window, spec.skip_taskbar);
  if (spec.visible_on_all_workspaces) gtk_window_stick(view->window);
  if (spec.transparent) {
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) {
      gtk_widget_set_visual(window, rgba);
      gtk_widget_set_app_paintable(window, TRUE);
    }
  }

  view->web_view = create_web_view(spec);
  if (spec.webview_transparent) {
    GdkRGBA clear = {0, 0, 0, 0};
    webkit_web_view_set_background_color(view->web_view, &clear);
  }
  if (!spec.webview_focus) gtk_widget_set_can_focus(GTK_WIDGET(view->web_view), FALSE);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view->web_view));
  gtk_widget_show(GTK_WIDGET(view->web_view));

  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroy), nullptr);
  g_signal_connect(view->web_view, "close", G_CALLBACK(on_web_view_close), nullptr);
  g_signal_connect(view->web_view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(view->web_view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  connect_calls(*view);

  View& added = *view;
  static const bool following = [window] {
    g_signal_connect(gtk_widget_get_screen(window), "composited-changed",
                     G_CALLBACK(follow_compositing), nullptr);
    return true;
  }();
  (void)following;
  s.views.push_back(std::move(view));
  // Realised now, so the window has a monitor and an input shape before it is first shown.
  gtk_widget_realize(window);
  repaint_composited_when_exposed(added);
  mark_compositing(added, screen_is_composited());
  if (spec.min_width > 0 || spec.min_height > 0)
    (void)set_window_min_size(spec.label, spec.min_width, spec.min_height);  // it was just built
  webkit_web_view_load_uri(added.web_view, page_url(spec.url).c_str());
  if (spec.visible) {
    gtk_widget_show(window);
    if (added.popup)
      gdk_window_raise(gtk_widget_get_window(window));
    else if (spec.focused)
      gtk_window_present(added.window);
  }
  return {};
}

bool window_exists(std::string_view label) {
  return find_view(label) != nullptr;
}

std::vector<std::string> window_labels() {
  std::vector<std::string> labels;
  for (auto& v : state().views) labels.push_back(v->label);
  return labels;
}

common::Outcome show_window(std::string_view label) {
  View* view = find_view(label);
  if (!view) return no_window(label);
  if (view->hidden_at && !gtk_widget_get_visible(GTK_WIDGET(view->window))) {
    // Asked for before the window maps, a place is one the window manager keeps.
    gtk_window_move(view->window, view->hidden_at->x, view->hidden_at->y);
    gtk_window_resize(view->window, view->hidden_at->width, view->hidden_at->height);
  }
  gtk_widget_show(GTK_WIDGET(view->window));
  // Override-redirect windows get no stacking from a window manager: raise them ourselves.
  if (view->popup) gdk_window_raise(gtk_widget_get_window(GTK_WIDGET(view->window)));
  return {};
}

common::Outcome hide_window(std::string_view label) {
  View* view = find_view(label);
  if (!view) return no_window(label);
  if (!view->popup && gtk_widget_get_visible(GTK_WIDGET(view->window))) {
    GdkRectangle at{};
    gtk_window_get_position(view->window, &at.x, &at.y);
    gtk_window_get_size(view->window, &at.width, &at.height);
    view->hidden_at = at;
  }
  gtk_widget_hide(GTK_WIDGET(view->window));
  return {};
}

common::Outcome restore_window(std::string_view label) {
  View* view = find_view(label);
  if (!view) return no_window(label);
  gtk_window_deiconify(view->window);
  return {};
}

common::Outcome focus_window(std::string_view label) {
  View* view = find_view(label);
  if (!view) return no_window(label);
  gtk_window_present_with_time(view->window, GDK_CURRENT_TIME);
  return {};
}

common::Outcome set_cursor_passthrough(std::string_view label, bool on) {
  View* view = find_view(label);
  if (!view) return no_window(label);
  if (on) {
    cairo_region_t* empty = cairo_region_create();
    gtk_widget_input_shape_combine_region(GTK_WIDGET(view->window), empty);
    cairo_region_destroy(empty);
  } else {
    gtk_widget_input_shape_combine_region(GTK_WIDGET(view->window), nullptr);
  }
  return {};
}

common::Outcome set_window_position(std::string_view label, PhysicalPosition outer) {
  View* view = find_view(label);
  if (!view) return no_window(label);
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(view->window));
  gtk_window_move(view->window, outer.x / scale, outer.y / scale);
  return {};
}

common::Outcome set_window_size(std::string_view label, PhysicalSize inner) {
  View* view = find_view(label);
  if (!view) return no_window(label);
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(view->window));
  int width = std::max<int>(1, static_cast<int>(inner.width) / scale);
  int height = std::max<int>(1, static_cast<int>(inner.height) / scale);
  // GTK keeps a window that the user may not resize at least as big as its default size, so a
  // resize below it would be ignored: the default size moves with the request.
  if (!gtk_window_get_resizable(view->window))
    gtk_window_set_default_size(view->window, width, height);
  gtk_window_resize(view->window, width, height);
  return {};
}

common::Outcome set_window_shape(std::string_view label,
                                 const std::optional<std::vector<LogicalBox>>& shape) {
  View* view = find_view(label);
  if (!view) return no_window(label);
  if (!shape) {
    gtk_widget_shape_combine_region(GTK_WIDGET(view->window), nullptr);
    return {};
  }
  cairo_region_t* region = cairo_region_create();
  for (const LogicalBox& box : *shape) {
    cairo_rectangle_int_t r{box.x, box.y, box.width, box.height};
    cairo_region_union_rectangle(region, &r);
  }
  gtk_widget_shape_combine_region(GTK_WIDGET(view->window), region);
  cairo_region_destroy(region);
  return {};
}

common::Outcome set_window_min_size(std::string_view label, double logical_width,
                                    double logical_height) {
  View* view = find_view(label);
  if (!view) return no_window(label);
  GdkGeometry geometry{};
  geometry.min_width = static_cast<int>(std::lround(std::max(0.0, logical_width)));
  geometry.min_height = static_cast<int>(std::lround(std::max(0.0, logical_height)));
  gtk_window_set_geometry_hints(view->window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  return {};
}

std::optional<bool> is_window_visible(std::string_view label) {
  View* view = find_view(label);
  if (!view) return std::nullopt;
  return gtk_widget_get_visible(GTK_WIDGET(view->window)) != FALSE;
}

std::optional<double> window_scale_factor(std::string_view label) {
  View* view = find_view(label);
  if (!view) return std::nullopt;
  return gtk_widget_get_scale_factor(GTK_WIDGET(view->window));
}

std::optional<PhysicalPosition> window_frame_origin(std::string_view label) {
  View* view = find_view(label);
  if (!view) return std::nullopt;
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(view->window));
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(view->window));
  int x = 0, y = 0;
  if (gdk_window) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk_window, &frame);
    x = frame.x;
    y = frame.y;
  } else {
    gtk_window_get_position(view->window, &x, &y);
  }
  return PhysicalPosition{x * scale, y * scale};
}

std::optional<PhysicalSize> window_inner_size(std::string_view label) {
  View* view = find_view(label);
  if (!view) return std::nullopt;
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(view->window));
  int width = 0, height = 0;
  gtk_window_get_size(view->window, &width, &height);
  return PhysicalSize{static_cast<std::uint32_t>(width * scale),
                      static_cast<std::uint32_t>(height * scale)};
}

std::optional<MonitorInfo> monitor_of_window(std::string_view label) {
  View* view = find_view(label);
  if (!view) return std::nullopt;
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(view->window));
  if (!gdk_window) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_display_get_default(), gdk_window);
  if (!monitor) return std::nullopt;
  return describe_monitor(monitor);
}

std::optional<std::pair<double, double>> mouse_screen_position() {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return std::nullopt;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  int scale = root_scale();
  return std::pair<double, double>(x * scale, y * scale);
}

std::vector<MonitorInfo> monitors() {
  std::vector<MonitorInfo> all;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return all;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
    all.push_back(describe_monitor(gdk_display_get_monitor(display, i)));
  return all;
}

// GDK answers the nearest monitor for a point off every monitor; the program wants none there.
std::optional<MonitorInfo> monitor_at_point(double x, double y) {
  for (auto& m : monitors()) {
    if (x >= m.position.x && x < m.position.x + static_cast<double>(m.size.width) &&
        y >= m.position.y && y < m.position.y + static_cast<double>(m.size.height))
      return m;
  }
  return std::nullopt;
}

std::optional<MonitorInfo> primary_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!monitor && display && gdk_display_get_n_monitors(display) > 0)
    monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::nullopt;
  return describe_monitor(monitor);
}

bool screen_is_composited() {
  GdkScreen* screen = gdk_screen_get_default();
  return screen && gdk_screen_is_composited(screen);
}

}  // namespace shell
