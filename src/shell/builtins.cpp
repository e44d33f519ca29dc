// The shell's built-in commands ("plugin:<group>|<name>") that the front end calls. The access
// table grants more keys than this platform has a use for; those answer that they are unsupported.
#include <map>

#include "shell/args.hpp"
#include "shell/gtk.hpp"
#include "shell/internal.hpp"
#include "shell/net/plugin_commands.hpp"

namespace shell::detail {
namespace {

using Args = const Json&;

// The double braces matter: a list whose elements are all pairs starting with a string becomes a
// JSON object, so this gives {"x":…,"y":…} in that order and not an array of arrays. The other
// builders here rely on the same rule.
OrderedJson position_json(PhysicalPosition p) {
  return {{"x", p.x}, {"y", p.y}};
}
OrderedJson size_json(PhysicalSize s) {
  return {{"width", s.width}, {"height", s.height}};
}

// Takes an optional so that "no monitor" becomes JSON null, a successful answer the page can test
// for, rather than an error. A monitor without a name likewise keeps its "name" member, set to
// null.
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
  // A `label` that is missing or not a string is not refused: the command then applies to the
  // window that sent it. A string is taken as it is, even when no such window exists, and the
  // lookup that follows reports that.
  auto it = args.find("label");
  if (it != args.end() && it->is_string()) return it->get<std::string>();
  return call.label;
}

// Turns the result of an action that yields no value into an answer: success is JSON null, failure
// carries the error text.
Answer done(const common::Outcome& status) {
  return status ? Answer::value() : Answer::fail(status.error());
}

// For window queries where an empty optional means the window is unknown. The value itself may be
// false: a hidden window gives an optional holding false, which is answered as false and not as an
// error.
template <class T>
Answer query(const std::optional<T>& value, const std::string& label) {
  if (!value) return Answer::fail("no window labelled " + label);
  return Answer::value(OrderedJson(*value));
}

// Reads a required string into `out`. The returned answer serves as a status: callers pass it on
// when it is not ok and otherwise discard it. On failure `out` keeps its old value, and the error
// text names the key and the command.
Answer text_arg(Args args, const char* key, const std::string& command, std::string& out) {
  // The `contains` test comes first because `at` throws on a missing key, while `read_text` takes
  // a null pointer to mean missing.
  auto result = read_text(args.contains(key) ? &args.at(key) : nullptr);
  if (!result) return Answer::fail(invalid_argument_error(key, command, result.error()));
  out = std::move(*result);
  return Answer::value();
}

// ---- event ----

Answer event_listen(CommandCall& call, Args args) {
  std::string event;
  if (auto a = text_arg(args, "event", call.name, event); !a.ok()) return a;
  if (!valid_event_name(event)) return Answer::fail("invalid event name " + event);
  View* view = find_view(call.label);
  if (!view) return Answer::fail("no window labelled " + call.label);
  // The counter belongs to the application state and not to the view, so two windows never get the
  // same id. The page hands this number back as `eventId` to unlisten. These ids are unrelated to
  // those of `listen_event`, which has a counter of its own.
  std::uint64_t id = state().next_listener_id++;
  view->listeners[event].push_back(id);
  return Answer::value(id);
}

// Removing what is already gone succeeds: an unknown window, an event without listeners or an id
// not in the list is answered with null like a real removal. Only a missing or non-string `event`
// is an error.
Answer event_unlisten(CommandCall& call, Args args) {
  std::string event;
  if (auto a = text_arg(args, "event", call.name, event); !a.ok()) return a;
  View* view = find_view(call.label);
  if (!view) return Answer::value();
  auto it = view->listeners.find(event);
  if (it == view->listeners.end()) return Answer::value();
  auto& ids = it->second;
  auto id = args.find("eventId");
  // With an unsigned `eventId` exactly that listener goes. Without one the latest registration
  // goes: from ids 4, 7, 9 the 9 is dropped.
  if (id != args.end() && id->is_number_unsigned())
    std::erase(ids, id->get<std::uint64_t>());
  else if (!ids.empty())
    ids.pop_back();
  // An event stays in the map only while it has listeners. `ids` refers into this entry, so it
  // must not be used after the erase.
  if (ids.empty()) view->listeners.erase(it);
  return Answer::value();
}

// Serves both "emit" and "emit_to". With `targeted` the event goes to one label and native
// listeners are not told; without it every web view and the native listeners get it, the same
// split as between `emit_event` and `emit_event_to`.
Answer event_emit(CommandCall& call, Args args, bool targeted) {
  std::string event, target;
  if (auto a = text_arg(args, "event", call.name, event); !a.ok()) return a;
  if (!valid_event_name(event)) return Answer::fail("invalid event name " + event);
  if (targeted) {
    auto it = args.find("target");
    // The target may be an object with a string `label` or a plain string: {"label":"main"} and
    // "main" mean the same. Anything else ends in the invalid-argument answer for "target".
    if (it != args.end() && it->is_object() && it->contains("label") && (*it)["label"].is_string())
      target = (*it)["label"].get<std::string>();
    else if (auto a = text_arg(args, "target", call.name, target); !a.ok())
      return a;
  }
  // The page's payload is forwarded as text and handed to native listeners in place: never
  // copied as a tree.
  static const Json kNoPayload = nullptr;
  auto given = args.find("payload");
  // Both branches are const lvalues of one type, so this binds a reference without copying; the
  // fallback is static for that reason. An event sent without a payload arrives with null.
  const Json& payload = given == args.end() ? kNoPayload : *given;
  std::string text = payload_text(payload);
  if (targeted) {
    deliver_event(target, event, text);
  } else {
    // The empty label stands for every web view.
    deliver_event({}, event, text);
    deliver_to_native_listeners(event, payload);
  }
  return Answer::value();
}

// ---- window ----

// The window a window command is about, with what most of them read.
struct Target {
  std::string label;
  // Both pointers are borrowed, since `find_target` takes no reference on the window. A Target is
  // meant for the one command that looked it up and should not be stored.
  GtkWindow* window;
  GtkWidget* widget;
  // A snapshot from the time of the lookup. It has no bits set while the widget has no GDK window
  // yet, so such a window reads as neither minimized, fullscreen nor always on top.
  GdkWindowState state;
};

std::optional<Target> find_target(const CommandCall& call, Args args) {
  std::string label = target_label(call, args);
  GtkWindow* window = gtk_window_by_label(label);
  if (!window) return std::nullopt;
  GtkWidget* widget = GTK_WIDGET(window);
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  return Target{std::move(label), window, widget,
                gdk_window ? gdk_window_get_state(gdk_window) : GdkWindowState{}};
}

// A window command: the target window is looked up first; none is an error.
template <Answer (*Body)(CommandCall&, Args, const Target&)>
Answer on_window(CommandCall& call, Args args) {
  // The body can rely on `w.window` and `w.widget` being non-null, because it runs only after a
  // successful lookup.
  auto target = find_target(call, args);
  if (!target) return Answer::fail("no window labelled " + target_label(call, args));
  return Body(call, args, *target);
}

Answer window_set_min_size(CommandCall& call, Args args, const Target& w) {
  auto value = args.find("value");
  // Null or an absent `value` is a valid request and is passed on as a minimum of 0 by 0.
  if (value == args.end() || value->is_null()) return done(set_window_min_size(w.label, 0, 0));
  if (!value->is_object() || !(*value)["width"].is_number() || !(*value)["height"].is_number())
    return Answer::fail(invalid_argument_error(
        "value", call.name, "expected {width, height} or null, found " + describe_json(*value)));
  return done(set_window_min_size(w.label, (*value)["width"].get<double>(),
                                  (*value)["height"].get<double>()));
}

Answer window_start_dragging(CommandCall&, Args, const Target& w) {
  auto pointer = mouse_screen_position();
  int scale = gtk_widget_get_scale_factor(w.widget);
  // The pointer position is divided by the scale factor because GTK takes drag coordinates in its
  // own scaled units: at scale 2 a pointer at x = 301 is passed as 150. The 1 is the primary mouse
  // button, which the drag treats as held. Without a pointer no drag starts, yet the command still
  // succeeds.
  if (pointer)
    gtk_window_begin_move_drag(w.window, 1, static_cast<int>(pointer->first) / scale,
                               static_cast<int>(pointer->second) / scale, GDK_CURRENT_TIME);
  return Answer::value();
}

Answer window_toggle_maximize(CommandCall&, Args, const Target& w) {
  // GTK only passes the wish to the window manager, so the answer may reach the page before the
  // window has changed, and `is_maximized` can briefly give the old state.
  if (gtk_window_is_maximized(w.window))
    gtk_window_unmaximize(w.window);
  else
    gtk_window_maximize(w.window);
  return Answer::value();
}

// Answers both "inner_size" and "outer_size", so a page gets the same numbers for the two.
Answer window_size(CommandCall&, Args, const Target& w) {
  auto size = window_inner_size(w.label);
  if (!size) return Answer::fail("no window labelled " + w.label);
  return Answer::value(size_json(*size));
}

// Answers both "inner_position" and "outer_position" with the frame's origin.
Answer window_position(CommandCall&, Args, const Target& w) {
  auto origin = window_frame_origin(w.label);
  if (!origin) return Answer::fail("no window labelled " + w.label);
  return Answer::value(position_json(*origin));
}

// ---- screen ----

Answer cursor_position(CommandCall&, Args) {
  auto p = mouse_screen_position();
  if (!p) return Answer::fail("no pointer");
  return Answer::value({{"x", p->first}, {"y", p->second}});
}

Answer available_monitors(CommandCall&, Args) {
  // Created as an array explicitly so that a list without entries is sent as [] and not as null,
  // which a page could not iterate over.
  OrderedJson all = OrderedJson::array();
  for (auto& m : monitors()) all.push_back(monitor_json(m));
  return Answer::value(all);
}

Answer monitor_from_point(CommandCall& call, Args args) {
  auto x = args.find("x"), y = args.find("y");
  // Integers and fractions both pass. One check covers the two coordinates, so the error asks for
  // both together.
  if (x == args.end() || y == args.end() || !x->is_number() || !y->is_number())
    return Answer::fail(invalid_argument_error("x", call.name, "expected numbers x and y"));
  return Answer::value(monitor_json(monitor_at_point(x->get<double>(), y->get<double>())));
}

// ---- webview ----

Answer all_webviews(CommandCall&, Args) {
  OrderedJson all = OrderedJson::array();
  // Each window counts as one web view carrying the window's own label, which is why both members
  // hold the same text.
  for (auto& label : window_labels()) all.push_back({{"label", label}, {"windowLabel", label}});
  return Answer::value(std::move(all));
}

Answer webview_size(CommandCall& call, Args args) {
  std::string label = target_label(call, args);
  // The web view is reported as filling its window: its size is the window's inner size, matching
  // the fixed position 0, 0 that the table gives for "webview_position".
  auto size = window_inner_size(label);
  if (!size) return Answer::fail("no window labelled " + label);
  return Answer::value(size_json(*size));
}

// ---- the network components ----

// Runs a command of the WebSocket or HTTP component, which answers when its step is done; the
// call lives until then.
template <void (*Body)(const net::NetworkCall&, const net::Answering&)>
void network(CommandCall& call, Args) {
  // The call is moved to shared ownership because the answer may come after this function has
  // returned. From here on the caller's `call` is moved-from, so the arguments are read again from
  // `owned`, and the `Args` parameter is left unnamed.
  auto owned = std::make_shared<CommandCall>(std::move(call));
  static const Json kNoArgs = Json::object();
  static const Bytes kNoBody;
  const Json* json = owned->json();
  const Bytes* bytes = owned->bytes();
  net::NetworkCall net{owned->name,
                       json && json->is_object() ? *json : kNoArgs,
                       bytes ? *bytes : kNoBody,
                       owned->headers,
                       [owned](const Json& reference) -> UiChannelPtr {
                         // A reference such as "__CHANNEL__:7" opens channel 7. A malformed
                         // reference, or a call that cannot open channels, gives null, which the
                         // component has to expect.
                         auto id = read_channel_id(&reference);
                         if (!id || !owned->open_channel) return nullptr;
                         return owned->open_channel(*id);
                       },
                       state().components.http_scope,
                       [label = owned->label]() -> std::shared_ptr<net::PageLink> {
                         // The view is looked up by label whenever the link is asked for, and no
                         // pointer to it is kept, because the window may close while a request is
                         // running. A closed window gives null.
                         View* view = find_view(label);
                         return view ? page_link(*view) : nullptr;
                       }};
  // The callback holds `owned`, so the call, its arguments and its reply live as long as the
  // component keeps the callback.
  Body(net, [owned](Answer answer) { owned->reply.answer(std::move(answer)); });
}

// ---- the table ----

using Run = void (*)(CommandCall&, Args);

// Adapts a body that returns its answer to the `Run` signature. The body is a template argument,
// so each entry of the table is a plain function pointer and the table can be constexpr; lambdas
// used there must not capture anything. The reply is sent before this returns, unlike in
// `network`.
template <Answer (*Body)(CommandCall&, Args)>
void answered(CommandCall& call, Args args) {
  call.reply.answer(Body(call, args));
}

template <Answer (*Body)(CommandCall&, Args, const Target&)>
void answered_on_window(CommandCall& call, Args args) {
  call.reply.answer(on_window<Body>(call, args));
}

// A value read off the target window.
template <OrderedJson (*Read)(const Target&)>
void window_value(CommandCall& call, Args args) {
  // `Read` runs only when the window was found, so the small readers in the table need no null
  // check on it.
  auto target = find_target(call, args);
  call.reply.answer(target ? Answer::value(Read(*target))
                           : Answer::fail("no window labelled " + target_label(call, args)));
}

struct Builtin {
  std::string_view name;
  Run run;
  // Entries that leave this out are available in every application; the others exist only once the
  // builder has added their component.
  enum class Needs { nothing, websocket, http } needs = Needs::nothing;
};
constexpr auto kWebsocket = Builtin::Needs::websocket;
constexpr auto kHttp = Builtin::Needs::http;

// clang-format off
constexpr Builtin kBuiltins[] = {
  {"plugin:event|listen", answered<event_listen>},
  {"plugin:event|unlisten", answered<event_unlisten>},
  {"plugin:event|emit", answered<[](CommandCall& c, Args a) { return event_emit(c, a, false); }>},
  {"plugin:event|emit_to", answered<[](CommandCall& c, Args a) { return event_emit(c, a, true); }>},

  {"plugin:window|show", answered_on_window<[](CommandCall&, Args, const Target& w) { return done(show_window(w.label)); }>},
  {"plugin:window|hide", answered_on_window<[](CommandCall&, Args, const Target& w) { return done(hide_window(w.label)); }>},
  {"plugin:window|is_visible", answered_on_window<[](CommandCall&, Args, const Target& w) { return query(is_window_visible(w.label), w.label); }>},
  {"plugin:window|scale_factor", answered_on_window<[](CommandCall&, Args, const Target& w) { return query(window_scale_factor(w.label), w.label); }>},
  {"plugin:window|title", window_value<[](const Target& w) -> OrderedJson { return gtk_window_get_title(w.window) ? gtk_window_get_title(w.window) : ""; }>},
  {"plugin:window|is_focused", window_value<[](const Target& w) -> OrderedJson { return gtk_window_is_active(w.window) != FALSE; }>},
  {"plugin:window|is_maximized", window_value<[](const Target& w) -> OrderedJson { return gtk_window_is_maximized(w.window) != FALSE; }>},
  {"plugin:window|is_minimized", window_value<[](const Target& w) -> OrderedJson { return (w.state & GDK_WINDOW_STATE_ICONIFIED) != 0; }>},
  {"plugin:window|is_fullscreen", window_value<[](const Target& w) -> OrderedJson { return (w.state & GDK_WINDOW_STATE_FULLSCREEN) != 0; }>},
  {"plugin:window|is_decorated", window_value<[](const Target& w) -> OrderedJson { return gtk_window_get_decorated(w.window) != FALSE; }>},
  {"plugin:window|is_resizable", window_value<[](const Target& w) -> OrderedJson { return gtk_window_get_resizable(w.window) != FALSE; }>},
  {"plugin:window|is_always_on_top", window_value<[](const Target& w) -> OrderedJson { return (w.state & GDK_WINDOW_STATE_ABOVE) != 0; }>},
  {"plugin:window|is_enabled", window_value<[](const Target& w) -> OrderedJson { return gtk_widget_is_sensitive(w.widget) != FALSE; }>},
  {"plugin:window|is_closable", window_value<[](const Target& w) -> OrderedJson { return gtk_window_get_type_hint(w.window) == GDK_WINDOW_TYPE_HINT_NORMAL; }>},
  {"plugin:window|is_maximizable", window_value<[](const Target& w) -> OrderedJson { return gtk_window_get_type_hint(w.window) == GDK_WINDOW_TYPE_HINT_NORMAL; }>},
  {"plugin:window|is_minimizable", window_value<[](const Target& w) -> OrderedJson { return gtk_window_get_type_hint(w.window) == GDK_WINDOW_TYPE_HINT_NORMAL; }>},
  {"plugin:window|inner_size", answered_on_window<window_size>},
  {"plugin:window|outer_size", answered_on_window<window_size>},
  {"plugin:window|inner_position", answered_on_window<window_position>},
  {"plugin:window|outer_position", answered_on_window<window_position>},
  {"plugin:window|current_monitor", window_value<[](const Target& w) -> OrderedJson { return monitor_json(monitor_of_window(w.label)); }>},
  {"plugin:window|theme", window_value<[](const Target& w) -> OrderedJson { auto dark = window_is_dark(w.label); return dark && *dark ? "dark" : "light"; }>},
  {"plugin:window|set_min_size", answered_on_window<window_set_min_size>},
  {"plugin:window|start_dragging", answered_on_window<window_start_dragging>},
  {"plugin:window|internal_toggle_maximize", answered_on_window<window_toggle_maximize>},
  {"plugin:window|cursor_position", answered<cursor_position>},
  {"plugin:window|primary_monitor", answered<[](CommandCall&, Args) { return Answer::value(monitor_json(primary_monitor())); }>},
  {"plugin:window|available_monitors", answered<available_monitors>},
  {"plugin:window|monitor_from_point", answered<monitor_from_point>},
  {"plugin:window|get_all_windows", answered<[](CommandCall&, Args) { return Answer::value(OrderedJson(window_labels())); }>},

  {"plugin:webview|get_all_webviews", answered<all_webviews>},
  {"plugin:webview|webview_size", answered<webview_size>},
  {"plugin:webview|webview_position", answered<[](CommandCall&, Args) { return Answer::value({{"x", 0}, {"y", 0}}); }>},

  {"plugin:app|version", answered<[](CommandCall&, Args) { return Answer::value(state().config.version); }>},
  {"plugin:app|name", answered<[](CommandCall&, Args) { return Answer::value(state().config.product_name); }>},
  {"plugin:app|identifier", answered<[](CommandCall&, Args) { return Answer::value(state().config.identifier); }>},
  {"plugin:app|supports_multiple_windows", answered<[](CommandCall&, Args) { return Answer::value(true); }>},

  {"plugin:websocket|connect", network<net::websocket_connect>, kWebsocket},
  {"plugin:websocket|send", network<net::websocket_send>, kWebsocket},
  {"plugin:http|fetch", network<net::http_fetch_command>, kHttp},
  {"plugin:http|fetch_send", network<net::http_fetch_send>, kHttp},
  {"plugin:http|fetch_read_body", network<net::http_fetch_read_body>, kHttp},
  {"plugin:http|fetch_cancel", network<net::http_fetch_cancel>, kHttp},
  {"plugin:http|fetch_cancel_body", network<net::http_fetch_cancel_body>, kHttp},
};
// clang-format on

bool component_added(Builtin::Needs needs) {
  const auto& components = state().components;
  switch (needs) {
    case Builtin::Needs::nothing:
      return true;
    case Builtin::Needs::websocket:
      return components.has_websocket;
    case Builtin::Needs::http:
      // The HTTP component has no flag of its own: holding a scope function is what marks it as
      // added. Adding it with an empty function therefore leaves its commands unavailable.
      return static_cast<bool>(components.http_scope);
  }
  return false;
}

}  // namespace

// True means the call is answered or will be, as with the network commands; false means it was
// left untouched and the caller must see to it. Names without a '|' are not built-ins and are
// turned away first.
bool run_builtin(CommandCall& call) {
  if (call.name.find('|') == std::string::npos) return false;
  static const Json kNoArgs = Json::object();
  const Json* json = call.json();
  // A raw body, or JSON that is not an object, is read as having no arguments, so the bodies can
  // look up keys without checking the kind first.
  const Json& args = json && json->is_object() ? *json : kNoArgs;
  for (const Builtin& builtin : kBuiltins) {
    // A command whose component was not added is skipped as if it were not listed: without the
    // WebSocket component "plugin:websocket|connect" runs on to the unsupported answer below.
    if (builtin.name != call.name || !component_added(builtin.needs)) continue;
    // `call` may be moved-from after this, and `args` may refer into it, so neither may be used
    // before the return.
    builtin.run(call, args);
    return true;
  }
  // The tray commands are not in the table. They must be tried before the fallback below, which
  // would otherwise answer them as unsupported.
  if (run_tray_builtin(call)) return true;
  // Unknown event commands are not found; the access table grants other groups' keys this
  // platform has no use for, and those are unsupported.
  if (call.name.starts_with("plugin:event|")) return false;
  call.reply.answer(Answer::fail(call.name + " is not supported on this platform"));
  return true;
}

}  // namespace shell::detail
