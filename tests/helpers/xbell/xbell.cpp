// Watches the display's bell: prints "ready" once it listens, then "bell <percent>" for every
// XkbBellNotify, until it is killed. Usage: quillo_xbell
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <cstdio>

int main() {
  int opcode = 0;
  int event_base = 0;
  int error_base = 0;
  int major = XkbMajorVersion;
  int minor = XkbMinorVersion;
  Display* display = XkbOpenDisplay(nullptr, &event_base, &error_base, &major, &minor, nullptr);
  if (!display || !XkbQueryExtension(display, &opcode, &event_base, &error_base, &major, &minor)) {
    std::fprintf(stderr, "no display with the keyboard extension\n");
    return 1;
  }
  XkbSelectEvents(display, XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask);
  XSync(display, False);
  std::printf("ready\n");
  std::fflush(stdout);
  while (true) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != event_base) continue;
    const auto& any = reinterpret_cast<const XkbAnyEvent&>(event);
    if (any.xkb_type != XkbBellNotify) continue;
    std::printf("bell %d\n", reinterpret_cast<const XkbBellNotifyEvent&>(event).percent);
    std::fflush(stdout);
  }
}
