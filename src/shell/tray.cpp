#include "shell/tray.hpp"

#include <libayatana-appindicator/app-indicator.h>

#include "common/guarded.hpp"
#include "shell/gtk.hpp"
#include "shell/internal.hpp"

namespace shell {
namespace {

common::Guarded<std::vector<MenuEventHandler>>& menu_handlers() {
  static auto& handlers = *new common::Guarded<std::vector<MenuEventHandler>>;
  return handlers;
}

void dispatch_menu_event(const char* id) {
  std::vector<MenuEventHandler> handlers = menu_handlers().get();
  std::string item_id = id ? id : "";
  for (auto& handler : handlers) handler(detail::handle(), item_id);
}

void on_item_activate(GtkMenuItem* item, gpointer) {
  dispatch_menu_event(
      static_cast<const char*>(g_object_get_data(G_OBJECT(item), "quillo-menu-id")));
}

gboolean on_accelerator(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer id) {
  dispatch_menu_event(static_cast<const char*>(id));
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

}  // namespace

std::optional<Accelerator> parse_accelerator(const std::string& text) {
  Accelerator accelerator;
  gchar** parts = g_strsplit(text.c_str(), "+", -1);
  guint count = g_strv_length(parts);
  bool ok = count > 0;
  for (guint i = 0; ok && i < count; ++i) {
    std::string part = parts[i];
    if (i + 1 < count) {
      gchar* lower = g_ascii_strdown(part.c_str(), -1);
      std::string name = lower;
      g_free(lower);
      if (name == "cmdorctrl" || name == "commandorcontrol" || name == "ctrl" || name == "control")
        accelerator.modifiers |= GDK_CONTROL_MASK;
      else if (name == "shift")
        accelerator.modifiers |= GDK_SHIFT_MASK;
      else if (name == "alt" || name == "option")
        accelerator.modifiers |= GDK_MOD1_MASK;
      else if (name == "super" || name == "meta")
        accelerator.modifiers |= GDK_SUPER_MASK;
      else
        ok = false;
    } else {
      guint key = gdk_keyval_from_name(part.c_str());
      if (key == GDK_KEY_VoidSymbol || key == 0) {
        gchar* lower = g_ascii_strdown(part.c_str(), -1);
        key = gdk_keyval_from_name(lower);
        g_free(lower);
      }
      ok = key != GDK_KEY_VoidSymbol && key != 0;
      accelerator.key = gdk_keyval_to_lower(key);
    }
  }
  g_strfreev(parts);
  if (!ok) return std::nullopt;
  return accelerator;
}

void add_menu_event_handler(MenuEventHandler handler) {
  menu_handlers().with([&](auto& handlers) { handlers.push_back(std::move(handler)); });
}

common::Outcome build_tray_icon(const TrayIconSpec& spec) {
  GtkWindow* key_window =
      spec.accelerator_window.empty() ? nullptr : gtk_window_by_label(spec.accelerator_window);
  GtkWidget* menu = gtk_menu_new();
  for (const auto& item_spec : spec.menu) {
    GtkWidget* item = gtk_menu_item_new_with_label(item_spec.text.c_str());
    g_object_set_data_full(G_OBJECT(item), "quillo-menu-id", g_strdup(item_spec.id.c_str()),
                           g_free);
    gtk_widget_set_sensitive(item, item_spec.enabled);
    if (!item_spec.accelerator.empty()) {
      auto accelerator = parse_accelerator(item_spec.accelerator);
      if (!accelerator) return common::fail("invalid accelerator " + item_spec.accelerator);
      GtkWidget* label = gtk_bin_get_child(GTK_BIN(item));
      gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), accelerator->key,
                                static_cast<GdkModifierType>(accelerator->modifiers));
      if (key_window) bind_accelerator(key_window, *accelerator, item_spec.id);
    }
    g_signal_connect(item, "activate", G_CALLBACK(on_item_activate), nullptr);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    gtk_widget_show(item);
  }

  // Without a notification host on the session bus the indicator falls back to an XEmbed icon.
  std::string icon = spec.icon_path.value_or("");
  AppIndicator* indicator =
      app_indicator_new(spec.id.c_str(), icon.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (!indicator) return common::fail("cannot create the notification-area icon");
  app_indicator_set_title(indicator, spec.tooltip.c_str());
  app_indicator_set_menu(indicator, GTK_MENU(menu));
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  return {};  // the indicator lives as long as the process
}

}  // namespace shell
