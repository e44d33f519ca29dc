// Paints the desktop, the root window, in one colour, so that a test can tell the bare desktop
// from a window's pixels on the screen. The colour is also published as the desktop's picture
// (_XROOTPMAP_ID), which a compositing manager paints instead of the root window.
// Usage: quillo_xroot RRGGBB
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 2 || std::strlen(argv[1]) != 6) {
    std::fprintf(stderr, "usage: quillo_xroot RRGGBB\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  const unsigned long rgb = std::strtoul(argv[1], nullptr, 16);
  Window root = DefaultRootWindow(display);
  // The default visual is 24-bit true colour under the test display: the pixel is the colour.
  Pixmap picture =
      XCreatePixmap(display, root, 1, 1, DefaultDepth(display, DefaultScreen(display)));
  GC gc = XCreateGC(display, picture, 0, nullptr);
  XSetForeground(display, gc, rgb);
  XFillRectangle(display, picture, gc, 0, 0, 1, 1);
  XFreeGC(display, gc);
  XSetWindowBackgroundPixmap(display, root, picture);
  XClearWindow(display, root);
  Atom property = XInternAtom(display, "_XROOTPMAP_ID", False);
  XChangeProperty(display, root, property, XA_PIXMAP, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&picture), 1);
  // The picture outlives this helper (an earlier one's stays too: the test display is short-lived).
  XSetCloseDownMode(display, RetainPermanent);
  XSync(display, False);
  XCloseDisplay(display);
  return 0;
}
