// A window with one text field, for the paste tests. It takes the input focus once mapped and
// reports on stdout, one line each: "ready <window id>", "text <field text in hex>" after every
// change, and "activate" when Return is pressed in the field (which then empties it).
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

namespace {

void report(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

void on_changed(GtkEditable* field, gpointer) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (const char* p = gtk_entry_get_text(GTK_ENTRY(field)); *p != '\0'; ++p) {
    auto byte = static_cast<unsigned char>(*p);
    hex += kHex[byte >> 4];
    hex += kHex[byte & 15];
  }
  report("text " + hex);
}

void on_activate(GtkEntry* field, gpointer) {
  report("activate");
  gtk_entry_set_text(field, "");
}

gboolean on_map(GtkWidget* window, GdkEvent*, gpointer) {
  gdk_window_focus(gtk_widget_get_window(window), GDK_CURRENT_TIME);
  return FALSE;
}

gboolean on_focus_in(GtkWidget* window, GdkEvent*, gpointer) {
  static bool reported = false;
  if (!reported) {
    reported = true;
    report("ready " + std::to_string(GDK_WINDOW_XID(gtk_widget_get_window(window))));
  }
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 60);
  GtkWidget* field = gtk_entry_new();
  gtk_container_add(GTK_CONTAINER(window), field);
  g_signal_connect(field, "changed", G_CALLBACK(on_changed), nullptr);
  g_signal_connect(field, "activate", G_CALLBACK(on_activate), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(on_map), nullptr);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(field);
  gtk_main();
  return 0;
}
