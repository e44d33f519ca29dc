// A window manager reduced to placement: a window that maps without asking for a place (no user- or
// program-specified position in WM_NORMAL_HINTS) is put where the manager likes, centred along the
// top of the screen, as a desktop's manager re-places a window that was hidden and shown again.
// Every other request is granted as asked. No frames, no focus, no stacking. Usage: quillo_xplacer
// (runs until killed; prints "placing" once it manages the screen)
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>

namespace {

bool refused = false;

int on_error(Display*, XErrorEvent* error) {
  // BadAccess on the root's redirect: another manager runs.
  if (error->error_code == BadAccess) refused = true;
  return 0;
}

bool asks_for_place(Display* display, Window window) {
  XSizeHints hints{};
  long supplied = 0;
  if (!XGetWMNormalHints(display, window, &hints, &supplied)) return false;
  return (hints.flags & (USPosition | PPosition)) != 0;
}

}  // namespace

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  XSetErrorHandler(on_error);
  const Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureRedirectMask | SubstructureNotifyMask);
  XSync(display, False);
  if (refused) {
    std::fprintf(stderr, "another window manager runs\n");
    return 1;
  }
  std::printf("placing\n");
  std::fflush(stdout);
  const int screen_width = DisplayWidth(display, DefaultScreen(display));
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == ConfigureRequest) {
      const XConfigureRequestEvent& request = event.xconfigurerequest;
      XWindowChanges changes{
          request.x,     request.y,     request.width, request.height, request.border_width,
          request.above, request.detail};
      XConfigureWindow(display, request.window, static_cast<unsigned>(request.value_mask),
                       &changes);
    } else if (event.type == MapRequest) {
      const Window window = event.xmaprequest.window;
      if (!asks_for_place(display, window)) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, window, &attributes))
          XMoveWindow(display, window, (screen_width - attributes.width) / 2, 20);
      }
      XMapWindow(display, window);
    }
    XSync(display, False);
  }
}
