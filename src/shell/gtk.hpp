// The GTK objects behind a label, for adapters that need more than windows.hpp offers. UI thread
// only; the pointers stay valid until the window is destroyed (the program's windows never are).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string_view>

namespace shell {

GtkWindow* gtk_window_by_label(std::string_view label);
WebKitWebView* web_view_by_label(std::string_view label);

}  // namespace shell
