// A window with one text field, for the paste tests. It takes the input focus once mapped and
// reports on stdout, one line each: "ready <window id>", "text <field text in hex>" after every
// change, and "activate" when Return is pressed in the field (which then empties it).
// With --multiline the field is a text view instead of a one-line entry: an entry keeps no more
// than 64 KiB, a text view takes any paste. Return then starts a new line, as it does there.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

void report(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

void report_text(const char* text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string line = "text ";
  line.reserve(5 + 2 * std::strlen(text));
  for (const char* p = text; *p != '\0'; ++p) {
    auto byte = static_cast<unsigned char>(*p);
    line += kHex[byte >> 4];
    line += kHex[byte & 15];
  }
  report(line);
}

void on_entry_changed(GtkEditable* field, gpointer) {
  report_text(gtk_entry_get_text(GTK_ENTRY(field)));
}

void on_buffer_changed(GtkTextBuffer* buffer, gpointer) {
  GtkTextIter start;
  GtkTextIter end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  char* text = gtk_text_buffer_get_text(buffer, &start, &end, TRUE);
  report_text(text);
  g_free(text);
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
  bool multiline = argc > 1 && std::strcmp(argv[1], "--multiline") == 0;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 400, multiline ? 200 : 60);
  GtkWidget* field;
  if (multiline) {
    field = gtk_text_view_new();
    g_signal_connect(gtk_text_view_get_buffer(GTK_TEXT_VIEW(field)), "changed",
                     G_CALLBACK(on_buffer_changed), nullptr);
  } else {
    field = gtk_entry_new();
    g_signal_connect(field, "changed", G_CALLBACK(on_entry_changed), nullptr);
    g_signal_connect(field, "activate", G_CALLBACK(on_activate), nullptr);
  }
  gtk_container_add(GTK_CONTAINER(window), field);
  g_signal_connect(window, "map-event", G_CALLBACK(on_map), nullptr);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(field);
  gtk_main();
  return 0;
}
