// A window that takes the input focus and reports, one line each on stdout, what reaches it:
//   "ready <window id>"          once it is mapped and focused
//   "key press|release <keysym>" for each key event (the unshifted keysym's name)
//   "button press|release <n>"   for each button event over the window
//   "focus in|out"               when the focus comes or goes (not for grabs)
// Usage: quillo_keylog [x y width height]
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>

namespace {

void report(const char* format, auto... values) {
  std::printf(format, values...);
  std::putchar('\n');
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  int geometry[4] = {40, 40, 320, 160};
  if (argc == 5) {
    for (int i = 0; i < 4; ++i) geometry[i] = std::atoi(argv[i + 1]);
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: %s [x y width height]\n", argv[0]);
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  const int screen = DefaultScreen(display);
  XSetWindowAttributes attributes{};
  attributes.background_pixel = WhitePixel(display, screen);
  attributes.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                          FocusChangeMask | StructureNotifyMask;
  Window window = XCreateWindow(display, RootWindow(display, screen), geometry[0], geometry[1],
                                static_cast<unsigned>(geometry[2]),
                                static_cast<unsigned>(geometry[3]), 0, CopyFromParent, InputOutput,
                                CopyFromParent, CWBackPixel | CWEventMask, &attributes);
  XStoreName(display, window, "quillo keylog");
  XMapRaised(display, window);

  bool ready = false;
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    switch (event.type) {
      case MapNotify:
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        break;
      case FocusIn:
      case FocusOut: {
        const auto& focus = event.xfocus;
        if (focus.mode != NotifyNormal && focus.mode != NotifyWhileGrabbed) break;
        if (focus.detail == NotifyInferior || focus.detail == NotifyPointer) break;
        if (event.type == FocusIn && !ready) {
          ready = true;
          report("ready %lu", window);
        } else {
          report("focus %s", event.type == FocusIn ? "in" : "out");
        }
        break;
      }
      case KeyPress:
      case KeyRelease: {
        const KeySym keysym = XLookupKeysym(&event.xkey, 0);
        const char* name = keysym == NoSymbol ? nullptr : XKeysymToString(keysym);
        report("key %s %s", event.type == KeyPress ? "press" : "release", name ? name : "unknown");
        break;
      }
      case ButtonPress:
      case ButtonRelease:
        report("button %s %u", event.type == ButtonPress ? "press" : "release",
               event.xbutton.button);
        break;
      default:
        break;
    }
  }
}
