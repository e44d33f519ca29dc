#include "sound/x11/system_bell.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace sound {

void ring_system_bell() {
  // A connection of its own: this runs on whatever thread serves the command.
  Display* display = XOpenDisplay(nullptr);
  if (!display) return;
  XkbBell(display, None, 0, None);
  XCloseDisplay(display);  // flushes the request
}

}  // namespace sound
