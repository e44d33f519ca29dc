/*
 * Sends chords of key presses and releases as fake X11 input over a connection that is opened on
 * the first send and then kept. Each send holds the mutex throughout, refreshes the key map,
 * translates every keysym, and only then logs and injects the events in order.
 */
#include "paste/x11/xtest_key_sender.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <vector>

namespace paste {

XTestKeySender::XTestKeySender(common::InjectedKeys& injected, std::string display_name)
    : injected_(injected), display_name_(std::move(display_name)) {}

XTestKeySender::~XTestKeySender() {
  if (display_ != nullptr) XCloseDisplay(display_);
}

bool XTestKeySender::open() {
  if (display_ != nullptr) return true;
  display_ = XOpenDisplay(display_name_.empty() ? nullptr : display_name_.c_str());
  if (display_ == nullptr) return false;
  int event_base, error_base, major, minor;
  // Without the extension the connection is of no use; resetting the pointer makes the next send
  // try again from the start.
  if (!XTestQueryExtension(display_, &event_base, &error_base, &major, &minor)) {
    XCloseDisplay(display_);
    display_ = nullptr;
    return false;
  }
  return true;
}

void XTestKeySender::send(const std::vector<KeyInput>& inputs) {
  std::lock_guard lock(mutex_);
  if (!open()) return;
  // Keep the key map current: a layout switch arrives as MappingNotify.
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    if (event.type == MappingNotify) XRefreshKeyboardMapping(&event.xmapping);
  }
  std::vector<unsigned> keycodes;
  // Translating everything first means an unmapped key cannot leave earlier keys of the chord held
  // down.
  for (const auto& input : inputs) {
    KeyCode keycode = XKeysymToKeycode(display_, input.keysym);
    if (keycode == 0) return;
    keycodes.push_back(keycode);
  }
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    injected_.record(keycodes[i], inputs[i].press);
    XTestFakeKeyEvent(display_, keycodes[i], inputs[i].press ? True : False, CurrentTime);
  }
  // Flushes Xlib's output buffer and waits until the server has processed the requests.
  XSync(display_, False);
}

}  // namespace paste
