// Prints the top-level window the pointer is in, as the X server picks it: a window whose input
// shape leaves the pointer out does not count, so this tells whether a click-through window
// would take a click here. Prints 0x0 over the bare root window.
// Usage: quillo_xpointer
#include <X11/Xlib.h>

#include <cstdio>

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  Window root = DefaultRootWindow(display);
  Window pointer_root = 0, child = 0;
  int root_x = 0, root_y = 0, x = 0, y = 0;
  unsigned int mask = 0;
  if (!XQueryPointer(display, root, &pointer_root, &child, &root_x, &root_y, &x, &y, &mask)) {
    std::fprintf(stderr, "the pointer is on another screen\n");
    XCloseDisplay(display);
    return 1;
  }
  std::printf("0x%lx\n", static_cast<unsigned long>(child));
  XCloseDisplay(display);
  return 0;
}
