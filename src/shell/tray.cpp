#include "shell/tray.hpp"

#include <libayatana-appindicator/app-indicator.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <variant>

#include "common/guarded.hpp"
#include "shell/args.hpp"
#include "shell/events.hpp"
#include "shell/gtk.hpp"
#include "shell/image.hpp"
#include "shell/internal.hpp"

namespace shell {
namespace {

common::Guarded<std::vector<MenuEventHandler>>& menu_handlers() {
  static auto& handlers = *new common::Guarded<std::vector<MenuEventHandler>>;
  return handlers;
}

// The page load that built a menu: its items' activations go back to it while it lives.
struct MenuOwner {
  std::string label;
  std::shared_ptr<detail::PageToken> page;
};

constexpr const char* kItemIdKey = "quillo-menu-id";
constexpr const char* kItemOwnerKey = "quillo-menu-owner";

void on_item_activate(GtkMenuItem* item, gpointer) {
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kItemIdKey));
  std::string item_id = id ? id : "";
  // Copied first: a handler may quit, and a page may replace this menu in answer.
  auto owner = static_cast<const MenuOwner*>(g_object_get_data(G_OBJECT(item), kItemOwnerKey));
  std::optional<MenuOwner> page = owner ? std::optional(*owner) : std::nullopt;
  if (page && page->page->alive)
    detail::deliver_event(page->label, kMenuActivatedEvent, payload_text(Json(item_id)));
  std::vector<MenuEventHandler> handlers = menu_handlers().get();
  for (auto& handler : handlers) handler(detail::handle(), item_id);
}

GtkWidget* new_item_widget(const MenuItemModel& item) {
  switch (item.kind) {
    case MenuItemKind::separator:
      return gtk_separator_menu_item_new();
    case MenuItemKind::check: {
      GtkWidget* widget = gtk_check_menu_item_new_with_label(item.text.c_str());
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
      return widget;
    }
    case MenuItemKind::item:
    case MenuItemKind::submenu:
      return gtk_menu_item_new_with_label(item.text.c_str());
  }
  return nullptr;
}

// Builds the widgets of `items` (already checked), recording each id's widget.
GtkWidget* build_menu_widget(const std::vector<MenuItemModel>& items,
                             const std::shared_ptr<MenuOwner>& owner,
                             std::map<std::string, GtkWidget*>& widgets) {
  GtkWidget* menu = gtk_menu_new();
  for (const auto& item : items) {
    GtkWidget* widget = new_item_widget(item);
    if (item.kind != MenuItemKind::separator) {
      widgets[item.id] = widget;
      g_object_set_data_full(G_OBJECT(widget), kItemIdKey, g_strdup(item.id.c_str()), g_free);
      gtk_widget_set_sensitive(widget, item.enabled);
    }
    if (item.kind == MenuItemKind::submenu) {
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget),
                                build_menu_widget(item.items, owner, widgets));
    } else if (item.kind != MenuItemKind::separator) {
      if (item.accelerator) {
        // Shown beside the item; the key itself is the front end's to handle.
        auto accelerator = parse_accelerator(*item.accelerator);
        GtkWidget* label = gtk_bin_get_child(GTK_BIN(widget));
        if (accelerator && GTK_IS_ACCEL_LABEL(label))
          gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), accelerator->key,
                                    static_cast<GdkModifierType>(accelerator->modifiers));
      }
      if (owner)
        g_object_set_data_full(G_OBJECT(widget), kItemOwnerKey, new MenuOwner(*owner),
                               [](gpointer p) { delete static_cast<MenuOwner*>(p); });
      g_signal_connect(widget, "activate", G_CALLBACK(on_item_activate), nullptr);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
    gtk_widget_show(widget);
  }
  return menu;
}

// A native menu and the description it was built from; destroyed when neither the page's resource
// nor an icon showing it holds it any more.
class NativeMenu {
 public:
  NativeMenu(std::vector<MenuItemModel> model, const std::shared_ptr<MenuOwner>& owner)
      : model_(std::move(model)) {
    menu_ = GTK_MENU(g_object_ref_sink(build_menu_widget(model_, owner, widgets_)));
  }
  ~NativeMenu() {
    gtk_widget_destroy(GTK_WIDGET(menu_));
    g_object_unref(menu_);
  }
  NativeMenu(const NativeMenu&) = delete;
  NativeMenu& operator=(const NativeMenu&) = delete;

  GtkMenu* menu() const { return menu_; }
  GtkWidget* widget(const std::string& id) const {
    auto it = widgets_.find(id);
    return it == widgets_.end() ? nullptr : it->second;
  }

  // The description as the widgets show it now (the user flips check marks).
  std::vector<MenuItemModel> current() const {
    std::vector<MenuItemModel> items = model_;
    refresh(items);
    return items;
  }

 private:
  void refresh(std::vector<MenuItemModel>& items) const {
    for (auto& item : items) {
      if (item.kind == MenuItemKind::separator) continue;
      GtkWidget* w = widget(item.id);
      item.enabled = gtk_widget_get_sensitive(w);
      item.text = gtk_menu_item_get_label(GTK_MENU_ITEM(w));
      if (item.kind == MenuItemKind::check)
        item.checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(w));
      refresh(item.items);
    }
  }

  std::vector<MenuItemModel> model_;
  std::map<std::string, GtkWidget*> widgets_;
  GtkMenu* menu_ = nullptr;
};
using MenuPtr = std::shared_ptr<NativeMenu>;

struct TrayIcon {
  AppIndicator* indicator = nullptr;
  GtkMenu* startup_menu = nullptr;  // kept for the life of the process
  MenuPtr page_menu;                // the menu a page set, held while shown
  std::string default_icon;         // the start-up image's file; empty: none
  // Files of the images shown lately, by content, the one showing last: showing an image again
  // points at its file instead of encoding it anew on the UI thread.
  std::deque<std::pair<std::uint64_t, std::filesystem::path>> icon_files;
  bool as_template = false;
};

// Objects the pages hold by resource id, and the icons. UI thread only.
struct Registry {
  std::map<std::uint64_t, std::variant<PixbufPtr, MenuPtr>> resources;
  std::uint64_t next_rid = 1;
  std::map<std::string, TrayIcon> trays;
};

Registry& registry() {
  static auto& r = *new Registry;
  return r;
}

gboolean on_accelerator(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer id) {
  std::string item_id = static_cast<const char*>(id);
  std::vector<MenuEventHandler> handlers = menu_handlers().get();
  for (auto& handler : handlers) handler(detail::handle(), item_id);
  return TRUE;
}

// The item's accelerator pressed in `window` reaches the menu handlers as the item's choice.
// Accelerators come before the focused web view sees the key.
void bind_accelerator(GtkWindow* window, const Accelerator& accelerator, const std::string& id) {
  auto* group =
      static_cast<GtkAccelGroup*>(g_object_get_data(G_OBJECT(window), "quillo-menu-keys"));
  if (!group) {
    group = gtk_accel_group_new();
    gtk_window_add_accel_group(window, group);
    g_object_set_data_full(G_OBJECT(window), "quillo-menu-keys", group, g_object_unref);
  }
  GClosure* closure = g_cclosure_new(G_CALLBACK(on_accelerator), g_strdup(id.c_str()),
                                     [](gpointer data, GClosure*) { g_free(data); });
  gtk_accel_group_connect(group, accelerator.key,
                          static_cast<GdkModifierType>(accelerator.modifiers), GTK_ACCEL_VISIBLE,
                          closure);
}

// Without a notification host the indicator falls back to an XEmbed icon. The library's own
// fallback renames the icon just after showing it, which GTK does by re-creating the icon's window
// while a resize of the first one is still pending; GDK then loses count and asserts when the new
// window maps. This one shows the icon once, named by the program, and otherwise behaves alike:
// it follows the indicator's status and image and opens its menu on either button.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS
void show_indicator_state(AppIndicator* indicator, GtkStatusIcon* icon) {
  if (app_indicator_get_status(indicator) == APP_INDICATOR_STATUS_PASSIVE) {
    gtk_status_icon_set_visible(icon, FALSE);
    return;
  }
  const char* image = app_indicator_get_icon(indicator);
  if (image && g_path_is_absolute(image))
    gtk_status_icon_set_from_file(icon, image);
  else
    gtk_status_icon_set_from_icon_name(icon, image ? image : "");
  gtk_status_icon_set_visible(icon, TRUE);
}

void on_indicator_status(AppIndicator* indicator, const char*, gpointer icon) {
  show_indicator_state(indicator, GTK_STATUS_ICON(icon));
}

void on_indicator_icon(AppIndicator* indicator, gpointer icon) {
  show_indicator_state(indicator, GTK_STATUS_ICON(icon));
}

void open_indicator_menu(GtkStatusIcon* icon, gpointer indicator) {
  GtkMenu* menu = app_indicator_get_menu(APP_INDICATOR(indicator));
  if (menu)
    gtk_menu_popup(menu, nullptr, nullptr, gtk_status_icon_position_menu, icon, 1,
                   gtk_get_current_event_time());
}

void on_icon_menu(GtkStatusIcon* icon, guint, guint, gpointer indicator) {
  open_indicator_menu(icon, indicator);
}

GtkStatusIcon* xembed_fallback(AppIndicator* indicator) {
  GtkStatusIcon* icon = gtk_status_icon_new();
  gtk_status_icon_set_title(icon, app_indicator_get_title(indicator));
  g_signal_connect(indicator, APP_INDICATOR_SIGNAL_NEW_STATUS, G_CALLBACK(on_indicator_status),
                   icon);
  g_signal_connect(indicator, APP_INDICATOR_SIGNAL_NEW_ICON, G_CALLBACK(on_indicator_icon), icon);
  show_indicator_state(indicator, icon);
  g_signal_connect(icon, "activate", G_CALLBACK(open_indicator_menu), indicator);
  g_signal_connect(icon, "popup-menu", G_CALLBACK(on_icon_menu), indicator);
  return icon;
}

// A notification host appeared after all: the indicator shows there instead.
void xembed_unfallback(AppIndicator* indicator, GtkStatusIcon* icon) {
  g_signal_handlers_disconnect_by_data(indicator, icon);
  gtk_status_icon_set_visible(icon, FALSE);
  g_object_unref(icon);
}
G_GNUC_END_IGNORE_DEPRECATIONS

void use_xembed_fallback() {
  auto* indicators = static_cast<AppIndicatorClass*>(g_type_class_ref(APP_INDICATOR_TYPE));
  indicators->fallback = xembed_fallback;
  indicators->unfallback = xembed_unfallback;
}

}  // namespace

void add_menu_event_handler(MenuEventHandler handler) {
  menu_handlers().with([&](auto& handlers) { handlers.push_back(std::move(handler)); });
}

common::Outcome build_tray_icon(const TrayIconSpec& spec) {
  GtkWindow* key_window =
      spec.accelerator_window.empty() ? nullptr : gtk_window_by_label(spec.accelerator_window);
  std::vector<MenuItemModel> items;
  for (const auto& item_spec : spec.menu) {
    if (!item_spec.accelerator.empty()) {
      auto accelerator = parse_accelerator(item_spec.accelerator);
      if (!accelerator) return common::fail("invalid accelerator " + item_spec.accelerator);
      if (key_window) bind_accelerator(key_window, *accelerator, item_spec.id);
    }
    MenuItemModel item;
    item.id = item_spec.id;
    item.text = item_spec.text;
    item.enabled = item_spec.enabled;
    if (!item_spec.accelerator.empty()) item.accelerator = item_spec.accelerator;
    items.push_back(std::move(item));
  }
  std::map<std::string, GtkWidget*> widgets;
  GtkMenu* menu = GTK_MENU(g_object_ref_sink(build_menu_widget(items, nullptr, widgets)));

  // Without a notification host on the session bus the indicator falls back to an XEmbed icon.
  use_xembed_fallback();
  std::string icon = spec.icon_path.value_or("");
  AppIndicator* indicator =
      app_indicator_new(spec.id.c_str(), icon.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (!indicator) return common::fail("cannot create the notification-area icon");
  app_indicator_set_title(indicator, spec.tooltip.c_str());
  app_indicator_set_menu(indicator, menu);
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  registry().trays[spec.id] = TrayIcon{indicator, menu, nullptr, icon};
  return {};  // the indicator lives as long as the process
}

namespace detail {
namespace {

using Args = const Json&;

const Json* arg(Args args, const char* key) {
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

// The resource of kind T with the `rid` argument.
template <class T>
common::Result<T> resource(const CommandCall& call, Args args, const char* kind,
                           const char* key = "rid") {
  auto rid = read_u64(arg(args, key));
  if (!rid) return common::fail(invalid_argument_error(key, call.name, rid.error()));
  auto& resources = registry().resources;
  auto it = resources.find(*rid);
  if (it == resources.end() || !std::holds_alternative<T>(it->second))
    return common::fail("no " + std::string(kind) + " with resource id " + std::to_string(*rid));
  return std::get<T>(it->second);
}

// The resource of kind T, or none when the argument is null.
template <class T>
common::Result<std::optional<T>> optional_resource(const CommandCall& call, Args args,
                                                   const char* kind, const char* key) {
  const Json* value = arg(args, key);
  if (!value || value->is_null()) return std::optional<T>();
  auto found = resource<T>(call, args, kind, key);
  if (!found) return common::fail(found.take_error());
  return std::optional<T>(std::move(*found));
}

std::uint64_t keep(std::variant<PixbufPtr, MenuPtr> object) {
  auto& r = registry();
  std::uint64_t rid = r.next_rid++;
  r.resources.emplace(rid, std::move(object));
  return rid;
}

Answer image_result(common::Result<PixbufPtr> image) {
  if (!image) return Answer::fail(image.take_error());
  return Answer::value(keep(std::move(*image)));
}

Answer image_new(CommandCall& call, Args) {
  const Bytes* rgba = call.bytes();
  if (!rgba) return Answer::fail(call.name + " takes the pixels as a raw body");
  auto size = read_image_size(call.header("x-image-width"), call.header("x-image-height"));
  if (!size) return Answer::fail(size.take_error());
  return image_result(image_from_rgba(*size, *rgba));
}

Answer image_from_bytes(CommandCall& call, Args) {
  const Bytes* bytes = call.bytes();
  if (!bytes) return Answer::fail(call.name + " takes the encoded image as a raw body");
  return image_result(image_from_encoded(*bytes));
}

Answer image_rgba_command(CommandCall& call, Args args) {
  auto image = resource<PixbufPtr>(call, args, "image");
  if (!image) return Answer::fail(image.take_error());
  return Answer::raw(image_rgba(*image));
}

Answer image_size_command(CommandCall& call, Args args) {
  auto image = resource<PixbufPtr>(call, args, "image");
  if (!image) return Answer::fail(image.take_error());
  auto size = image_size(*image);
  return Answer::value({{"width", size.width}, {"height", size.height}});
}

Answer resources_close(CommandCall& call, Args args) {
  auto rid = read_u64(arg(args, "rid"));
  if (!rid) return Answer::fail(invalid_argument_error("rid", call.name, rid.error()));
  registry().resources.erase(*rid);  // an icon showing a menu keeps its own hold on it
  return Answer::value();
}

Answer menu_new(CommandCall& call, Args args) {
  const Json* items = arg(args, "items");
  auto model = parse_menu_items(items ? *items : Json(nullptr));
  if (!model) return Answer::fail(invalid_argument_error("items", call.name, model.error()));
  View* view = find_view(call.label);
  auto owner = view ? std::make_shared<MenuOwner>(MenuOwner{call.label, view->page}) : nullptr;
  return Answer::value(keep(std::make_shared<NativeMenu>(std::move(*model), owner)));
}

Answer menu_items(CommandCall& call, Args args) {
  auto menu = resource<MenuPtr>(call, args, "menu");
  if (!menu) return Answer::fail(menu.take_error());
  return Answer::value(menu_items_json((*menu)->current()));
}

// One item of a menu, by the `id` argument.
struct FoundItem {
  GtkWidget* widget;
  MenuItemModel model;
};

common::Result<FoundItem> menu_item(const CommandCall& call, Args args) {
  auto menu = resource<MenuPtr>(call, args, "menu");
  if (!menu) return common::fail(menu.take_error());
  auto id = read_text(arg(args, "id"));
  if (!id) return common::fail(invalid_argument_error("id", call.name, id.error()));
  auto items = (*menu)->current();
  MenuItemModel* model = find_menu_item(items, *id);
  if (!model) return common::fail("the menu has no item " + *id);
  return FoundItem{(*menu)->widget(*id), *model};
}

template <Answer (*Body)(CommandCall&, Args, const FoundItem&)>
Answer on_item(CommandCall& call, Args args) {
  auto item = menu_item(call, args);
  if (!item) return Answer::fail(item.take_error());
  return Body(call, args, *item);
}

Answer item_set_text(CommandCall& call, Args args, const FoundItem& item) {
  auto text = read_text(arg(args, "text"));
  if (!text) return Answer::fail(invalid_argument_error("text", call.name, text.error()));
  gtk_menu_item_set_label(GTK_MENU_ITEM(item.widget), text->c_str());
  return Answer::value();
}

Answer item_set_enabled(CommandCall& call, Args args, const FoundItem& item) {
  auto enabled = read_flag(arg(args, "enabled"));
  if (!enabled) return Answer::fail(invalid_argument_error("enabled", call.name, enabled.error()));
  gtk_widget_set_sensitive(item.widget, *enabled);
  return Answer::value();
}

Answer item_set_checked(CommandCall& call, Args args, const FoundItem& item) {
  auto checked = read_flag(arg(args, "checked"));
  if (!checked) return Answer::fail(invalid_argument_error("checked", call.name, checked.error()));
  if (item.model.kind != MenuItemKind::check)
    return Answer::fail(item.model.id + " is no check item");
  // GTK activates a check item whose state is set; only the user's choice is an activation.
  g_signal_handlers_block_by_func(item.widget, reinterpret_cast<gpointer>(on_item_activate),
                                  nullptr);
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item.widget), *checked);
  g_signal_handlers_unblock_by_func(item.widget, reinterpret_cast<gpointer>(on_item_activate),
                                    nullptr);
  return Answer::value();
}

Answer item_is_checked(CommandCall&, Args, const FoundItem& item) {
  if (item.model.kind != MenuItemKind::check)
    return Answer::fail(item.model.id + " is no check item");
  return Answer::value(item.model.checked);
}

// ---- tray ----

common::Result<TrayIcon*> tray(const CommandCall& call, Args args) {
  auto id = read_text(arg(args, "id"));
  if (!id) return common::fail(invalid_argument_error("id", call.name, id.error()));
  auto& trays = registry().trays;
  auto it = trays.find(*id);
  if (it == trays.end()) return common::fail("no notification-area icon " + *id);
  return &it->second;
}

template <Answer (*Body)(CommandCall&, Args, TrayIcon&)>
Answer on_tray(CommandCall& call, Args args) {
  auto icon = tray(call, args);
  if (!icon) return Answer::fail(icon.take_error());
  return Body(call, args, **icon);
}

Answer tray_get_by_id(CommandCall& call, Args args) {
  auto id = read_text(arg(args, "id"));
  if (!id) return Answer::fail(invalid_argument_error("id", call.name, id.error()));
  return Answer::value(registry().trays.contains(*id) ? OrderedJson(*id) : OrderedJson(nullptr));
}

// Icon files kept for images shown again (the dictation's states take turns at each dictation).
constexpr std::size_t kKeptIconFiles = 8;

// FNV-1a over the size and the pixels: the file name of an image's content.
std::uint64_t content_key(const PixbufPtr& image) {
  std::uint64_t key = 14695981039346656037ull;
  auto mix = [&key](std::uint8_t byte) { key = (key ^ byte) * 1099511628211ull; };
  ImageSize size = image_size(image);
  for (std::uint32_t side : {size.width, size.height})
    for (int shift = 0; shift < 32; shift += 8) mix(static_cast<std::uint8_t>(side >> shift));
  for (std::uint8_t byte : image_rgba(image)) mix(byte);
  return key;
}

// The file that holds `image`: written once, then reused while it is among the last few shown.
common::Result<std::filesystem::path> icon_file(TrayIcon& icon, const PixbufPtr& image) {
  auto& files = icon.icon_files;
  std::uint64_t key = content_key(image);
  auto kept = std::find_if(files.begin(), files.end(), [key](auto& f) { return f.first == key; });
  if (kept != files.end()) {
    auto entry = std::move(*kept);
    files.erase(kept);
    files.push_back(std::move(entry));
    return files.back().second;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(key));
  auto path = private_runtime_directory() /
              ("tray-" + std::string(app_indicator_get_id(icon.indicator)) + "-" + hex + ".png");
  if (auto written = write_png(image, path); !written) return common::fail(written.error());
  files.emplace_back(key, path);
  // The oldest is never the one showing, which was just put last.
  if (files.size() > kKeptIconFiles) {
    std::error_code ignored;
    std::filesystem::remove(files.front().second, ignored);
    files.pop_front();
  }
  return path;
}

// The notification area reads icons from files and reloads only when the name changes: each image
// content has a file of its own, so a new image always comes under a new name.
Answer show_image(TrayIcon& icon, const std::optional<PixbufPtr>& image) {
  std::string file = icon.default_icon;
  if (image) {
    auto path = icon_file(icon, *image);
    if (!path) return Answer::fail(path.take_error());
    file = path->string();
  }
  app_indicator_set_icon_full(icon.indicator, file.c_str(),
                              app_indicator_get_title(icon.indicator));
  return Answer::value();
}

Answer tray_set_icon(CommandCall& call, Args args, TrayIcon& icon) {
  auto image = optional_resource<PixbufPtr>(call, args, "image", "icon");
  if (!image) return Answer::fail(image.take_error());
  return show_image(icon, *image);
}

Answer tray_set_icon_as_template(CommandCall& call, Args args, TrayIcon& icon) {
  auto flag = read_flag(arg(args, "asTemplate"));
  if (!flag) return Answer::fail(invalid_argument_error("asTemplate", call.name, flag.error()));
  // Kept for the caller's sake: the notification areas of this platform draw icons as given.
  icon.as_template = *flag;
  return Answer::value();
}

Answer tray_set_icon_with_as_template(CommandCall& call, Args args, TrayIcon& icon) {
  auto image = optional_resource<PixbufPtr>(call, args, "image", "icon");
  if (!image) return Answer::fail(image.take_error());
  auto flag = read_flag(arg(args, "asTemplate"));
  if (!flag) return Answer::fail(invalid_argument_error("asTemplate", call.name, flag.error()));
  icon.as_template = *flag;
  return show_image(icon, *image);
}

Answer tray_set_menu(CommandCall& call, Args args, TrayIcon& icon) {
  auto menu = optional_resource<MenuPtr>(call, args, "menu", "menu");
  if (!menu) return Answer::fail(menu.take_error());
  // The new menu is in place before the one it replaces is let go, so the icon never shows a
  // released menu. No menu puts the start-up one back.
  app_indicator_set_menu(icon.indicator, *menu ? (**menu)->menu() : icon.startup_menu);
  icon.page_menu = menu->value_or(nullptr);
  return Answer::value();
}

Answer tray_set_tooltip(CommandCall& call, Args args, TrayIcon& icon) {
  auto text = read_optional_text(arg(args, "tooltip"));
  if (!text) return Answer::fail(invalid_argument_error("tooltip", call.name, text.error()));
  app_indicator_set_title(icon.indicator, text->value_or("").c_str());
  return Answer::value();
}

Answer tray_set_title(CommandCall& call, Args args, TrayIcon& icon) {
  auto text = read_optional_text(arg(args, "title"));
  if (!text) return Answer::fail(invalid_argument_error("title", call.name, text.error()));
  std::string label = text->value_or("");
  app_indicator_set_label(icon.indicator, label.c_str(), label.c_str());
  return Answer::value();
}

Answer tray_set_visible(CommandCall& call, Args args, TrayIcon& icon) {
  auto visible = read_flag(arg(args, "visible"));
  if (!visible) return Answer::fail(invalid_argument_error("visible", call.name, visible.error()));
  app_indicator_set_status(icon.indicator,
                           *visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
  return Answer::value();
}

struct TrayBuiltin {
  std::string_view name;
  Answer (*run)(CommandCall&, Args);
};

// clang-format off
constexpr TrayBuiltin kTrayBuiltins[] = {
  {"plugin:image|new", image_new},
  {"plugin:image|from_bytes", image_from_bytes},
  {"plugin:image|rgba", image_rgba_command},
  {"plugin:image|size", image_size_command},
  {"plugin:resources|close", resources_close},
  {"plugin:menu|new", menu_new},
  {"plugin:menu|items", menu_items},
  {"plugin:menu|text", on_item<[](CommandCall&, Args, const FoundItem& i) { return Answer::value(i.model.text); }>},
  {"plugin:menu|is_enabled", on_item<[](CommandCall&, Args, const FoundItem& i) { return Answer::value(i.model.enabled); }>},
  {"plugin:menu|is_checked", on_item<item_is_checked>},
  {"plugin:menu|set_text", on_item<item_set_text>},
  {"plugin:menu|set_enabled", on_item<item_set_enabled>},
  {"plugin:menu|set_checked", on_item<item_set_checked>},
  {"plugin:tray|get_by_id", tray_get_by_id},
  {"plugin:tray|set_icon", on_tray<tray_set_icon>},
  {"plugin:tray|set_icon_as_template", on_tray<tray_set_icon_as_template>},
  {"plugin:tray|set_icon_with_as_template", on_tray<tray_set_icon_with_as_template>},
  {"plugin:tray|set_menu", on_tray<tray_set_menu>},
  {"plugin:tray|set_tooltip", on_tray<tray_set_tooltip>},
  {"plugin:tray|set_title", on_tray<tray_set_title>},
  {"plugin:tray|set_visible", on_tray<tray_set_visible>},
};
// clang-format on

}  // namespace

bool run_tray_builtin(CommandCall& call) {
  static const Json kNoArgs = Json::object();
  const Json* json = call.json();
  const Json& args = json && json->is_object() ? *json : kNoArgs;
  for (const TrayBuiltin& builtin : kTrayBuiltins) {
    if (builtin.name != call.name) continue;
    call.reply.answer(builtin.run(call, args));
    return true;
  }
  return false;
}

}  // namespace detail
}  // namespace shell
