// The shell's built-in commands ("plugin:<group>|<name>") that the front end calls. The access
// table grants more keys than this platform has a use for; those answer that they are unsupported.
#include <map>

#include "shell/args.hpp"
#include "shell/gtk.hpp"
#include "shell/internal.hpp"

namespace shell::detail {
namespace {

using Args = const Json&;

OrderedJson position_json(PhysicalPosition p) {
  return {{"x", p.x}, {"y", p.y}};
}
OrderedJson size_json(PhysicalSize s) {
  return {{"width", s.width}, {"height", s.height}};
}

OrderedJson monitor_json(const std::optional<MonitorInfo>& m) {
  if (!m) return nullptr;
  return {{"name", m->name ? OrderedJson(*m->name) : OrderedJson(nullptr)},
          {"position", position_json(m->position)},
          {"size", size_json(m->size)},
          {"workArea",
           {{"position", position_json(m->work_area_position)},
            {"size", size_json(m->work_area_size)}}},
          {"scaleFactor", m->scale_factor}};
}

// The window a window command is about: its `label` argument, or the caller's own window.
std::string target_label(const CommandCall& call, Args args) {
  auto it = args.find("label");
  if (it != args.end() && it->is_string()) return it->get<std::string>();
  return call.label;
}

Answer done(const std::optional<std::string>& error) {
  return error ? Answer::fail(*error) : Answer::value();
}

template <class T>
Answer query(const std::optional<T>& value, const std::string& label) {
  if (!value) return Answer::fail("no window labelled " + label);
  return Answer::value(OrderedJson(*value));
}

Answer text_arg(Args args, const char* key, const std::string& command, std::string& out) {
  auto result = read_text(args.contains(key) ? &args.at(key) : nullptr);
  if (!result.value) return Answer::fail(invalid_argument_error(key, command, result.reason));
  out = std::move(*result.value);
  return Answer::value();
}

// ---- event ----

Answer event_listen(CommandCall& call, Args args) {
  std::string event;
  if (auto a = text_arg(args, "event", call.name, event); !a.ok()) return a;
  if (!valid_event_name(event)) return Answer::fail("invalid event name " + event);
  View* view = find_view(call.label);
  if (!view) return Answer::fail("no window labelled " + call.label);
  std::uint64_t id = state().next_listener_id++;
  view->listeners[event].push_back(id);
  return Answer::value(id);
}

Answer event_unlisten(CommandCall& call, Args args) {
  std::string event;
  if (auto a = text_arg(args, "event", call.name, event); !a.ok()) return a;
  View* view = find_view(call.label);
  if (!view) return Answer::value();
  auto it = view->listeners.find(event);
  if (it == view->listeners.end()) return Answer::value();
  auto& ids = it->second;
  auto id = args.find("eventId");
  if (id != args.end() && id->is_number_unsigned())
    std::erase(ids, id->get<std::uint64_t>());
  else if (!ids.empty())
    ids.pop_back();
  if (ids.empty()) view->listeners.erase(it);
  return Answer::value();
}

Answer event_emit(CommandCall& call, Args args, bool targeted) {
  std::string event, target;
  if (auto a = text_arg(args, "event", call.name, event); !a.ok()) return a;
  if (!valid_event_name(event)) return Answer::fail("invalid event name " + event);
  if (targeted) {
    auto it = args.find("target");
    if (it != args.end() && it->is_object() && it->contains("label") && (*it)["label"].is_string())
      target = (*it)["label"].get<std::string>();
    else if (auto a = text_arg(args, "target", call.name, target); !a.ok())
      return a;
  }
  Json payload = args.contains("payload") ? args.at("payload") : Json(nullptr);
  if (targeted) {
    deliver_event(target, event, payload);
  } else {
    deliver_event({}, event, payload);
    deliver_to_native_listeners(event, payload);
  }
  return Answer::value();
}

// ---- window ----

Answer window_command(CommandCall& call, std::string_view name, Args args) {
  std::string label = target_label(call, args);
  GtkWindow* window = gtk_window_by_label(label);
  if (!window) return Answer::fail("no window labelled " + label);
  GtkWidget* widget = GTK_WIDGET(window);
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  auto state_flags = gdk_window ? gdk_window_get_state(gdk_window) : GdkWindowState{};

  if (name == "show") return done(show_window(label));
  if (name == "hide") return done(hide_window(label));
  if (name == "is_visible") return query(is_window_visible(label), label);
  if (name == "scale_factor") return query(window_scale_factor(label), label);
  if (name == "title") {
    const char* title = gtk_window_get_title(window);
    return Answer::value(title ? title : "");
  }
  if (name == "is_focused") return Answer::value(gtk_window_is_active(window) != FALSE);
  if (name == "is_maximized") return Answer::value(gtk_window_is_maximized(window) != FALSE);
  if (name == "is_minimized") return Answer::value((state_flags & GDK_WINDOW_STATE_ICONIFIED) != 0);
  if (name == "is_fullscreen")
    return Answer::value((state_flags & GDK_WINDOW_STATE_FULLSCREEN) != 0);
  if (name == "is_decorated") return Answer::value(gtk_window_get_decorated(window) != FALSE);
  if (name == "is_resizable") return Answer::value(gtk_window_get_resizable(window) != FALSE);
  if (name == "is_always_on_top") return Answer::value((state_flags & GDK_WINDOW_STATE_ABOVE) != 0);
  if (name == "is_enabled") return Answer::value(gtk_widget_is_sensitive(widget) != FALSE);
  if (name == "is_closable" || name == "is_maximizable" || name == "is_minimizable")
    return Answer::value(gtk_window_get_type_hint(window) == GDK_WINDOW_TYPE_HINT_NORMAL);
  if (name == "inner_size" || name == "outer_size") {
    auto size = window_inner_size(label);
    if (!size) return Answer::fail("no window labelled " + label);
    return Answer::value(size_json(*size));
  }
  if (name == "inner_position" || name == "outer_position") {
    auto origin = window_frame_origin(label);
    if (!origin) return Answer::fail("no window labelled " + label);
    return Answer::value(position_json(*origin));
  }
  if (name == "current_monitor") return Answer::value(monitor_json(monitor_of_window(label)));
  if (name == "theme") return Answer::value("light");
  if (name == "set_min_size") {
    auto value = args.find("value");
    if (value == args.end() || value->is_null()) return done(set_window_min_size(label, 0, 0));
    if (!value->is_object() || !(*value)["width"].is_number() || !(*value)["height"].is_number())
      return Answer::fail(invalid_argument_error(
          "value", call.name, "expected {width, height} or null, found " + describe_json(*value)));
    return done(set_window_min_size(label, (*value)["width"].get<double>(),
                                    (*value)["height"].get<double>()));
  }
  if (name == "start_dragging") {
    auto pointer = mouse_screen_position();
    int scale = gtk_widget_get_scale_factor(widget);
    if (pointer)
      gtk_window_begin_move_drag(window, 1, static_cast<int>(pointer->first) / scale,
                                 static_cast<int>(pointer->second) / scale, GDK_CURRENT_TIME);
    return Answer::value();
  }
  if (name == "internal_toggle_maximize") {
    if (gtk_window_is_maximized(window))
      gtk_window_unmaximize(window);
    else
      gtk_window_maximize(window);
    return Answer::value();
  }
  return Answer::fail("plugin:window|" + std::string(name) + " is not supported on this platform");
}

Answer screen_command(std::string_view name, Args args) {
  if (name == "cursor_position") {
    auto p = mouse_screen_position();
    if (!p) return Answer::fail("no pointer");
    return Answer::value({{"x", p->first}, {"y", p->second}});
  }
  if (name == "primary_monitor") return Answer::value(monitor_json(primary_monitor()));
  if (name == "available_monitors") {
    OrderedJson all = OrderedJson::array();
    for (auto& m : monitors()) all.push_back(monitor_json(m));
    return Answer::value(all);
  }
  if (name == "monitor_from_point") {
    auto x = args.find("x"), y = args.find("y");
    if (x == args.end() || y == args.end() || !x->is_number() || !y->is_number())
      return Answer::fail(invalid_argument_error("x", "plugin:window|monitor_from_point",
                                                 "expected numbers x and y"));
    return Answer::value(monitor_json(monitor_at_point(x->get<double>(), y->get<double>())));
  }
  if (name == "get_all_windows") return Answer::value(OrderedJson(window_labels()));
  return Answer::fail("not found");
}

// ---- webview ----

Answer webview_command(CommandCall& call, std::string_view name, Args args) {
  if (name == "get_all_webviews") {
    OrderedJson all = OrderedJson::array();
    for (auto& label : window_labels()) all.push_back({{"label", label}, {"windowLabel", label}});
    return Answer::value(std::move(all));
  }
  std::string label = target_label(call, args);
  if (name == "webview_size") {
    auto size = window_inner_size(label);
    if (!size) return Answer::fail("no window labelled " + label);
    return Answer::value(size_json(*size));
  }
  if (name == "webview_position") return Answer::value({{"x", 0}, {"y", 0}});
  return Answer::fail("plugin:webview|" + std::string(name) + " is not supported on this platform");
}

// ---- app ----

Answer app_command(std::string_view name) {
  const auto& config = state().config;
  if (name == "version") return Answer::value(config.version);
  if (name == "name") return Answer::value(config.product_name);
  if (name == "identifier") return Answer::value(config.identifier);
  if (name == "supports_multiple_windows") return Answer::value(true);
  return Answer::fail("plugin:app|" + std::string(name) + " is not supported on this platform");
}

}  // namespace

bool run_builtin(CommandCall& call) {
  std::string_view full = call.name;
  auto bar = full.find('|');
  if (bar == std::string_view::npos) return false;
  std::string_view group = full.substr(7, bar - 7);  // after "plugin:"
  std::string_view name = full.substr(bar + 1);

  // Components that serve their own group (the HTTP and WebSocket components).
  for (auto& [plugin_group, handler] : state().components.plugins)
    if (plugin_group == group) return handler(call);

  static const Json kNoArgs = Json::object();
  const Json* json = call.json();
  const Json& args = json && json->is_object() ? *json : kNoArgs;

  Answer answer = Answer::fail(std::string(full) + " is not supported on this platform");
  if (group == "event") {
    if (name == "listen")
      answer = event_listen(call, args);
    else if (name == "unlisten")
      answer = event_unlisten(call, args);
    else if (name == "emit" || name == "emit_to")
      answer = event_emit(call, args, name == "emit_to");
    else
      return false;
  } else if (group == "window") {
    if (name == "cursor_position" || name == "primary_monitor" || name == "available_monitors" ||
        name == "monitor_from_point" || name == "get_all_windows")
      answer = screen_command(name, args);
    else
      answer = window_command(call, name, args);
  } else if (group == "webview") {
    answer = webview_command(call, name, args);
  } else if (group == "app") {
    answer = app_command(name);
  }
  call.reply.answer(std::move(answer));
  return true;
}

}  // namespace shell::detail
