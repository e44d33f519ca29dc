// The input thread on X11. Observing and swallowing are separate there: XInput2 raw events show
// every key and button press on the server (grabs or not), and only grabs keep an event from the
// focused application. So the thread feeds raw events to the state machine and, after every change
// of the hot-key state, brings its grabs in line with the plan derived from that state.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "hotkey/x11/x11_input_thread.hpp"

#include "hotkey/grab_plan.hpp"
#include "hotkey/hotkey.hpp"
#include "hotkey/keys.hpp"

namespace hotkey {
namespace {

// How often a wanted keyboard grab is tried again while another client holds the keyboard.
constexpr int kKeyboardRetryMs = 100;

using Requests = X11InputThread::Requests;

void wake_input_thread(Requests& requests) {
  const std::uint64_t one = 1;
  if (requests.wake_fd >= 0) (void)!write(requests.wake_fd, &one, sizeof one);
}

void publish_applied(Requests& requests, std::uint64_t target) {
  {
    std::lock_guard lock(requests.mutex);
    requests.applied = std::max(requests.applied, target);
  }
  requests.progressed.notify_all();
}

void publish_ended(Requests& requests) {
  {
    std::lock_guard lock(requests.mutex);
    requests.ended = true;
  }
  requests.progressed.notify_all();
}

// X errors. Xlib's error handlers are process-wide and their defaults end the process. Errors on
// the input thread's connections are collected for the grab that caused them, and a lost
// connection ends only the input thread; errors on other connections (the UI toolkit's, the key
// sender's) go to whichever handler was there before.

// Set once, before the handlers are installed; read by the handlers on any thread.
std::atomic<Display*> g_observer_display{nullptr};
std::atomic<Display*> g_grabber_display{nullptr};
XErrorHandler g_previous_error_handler = nullptr;
XIOErrorHandler g_previous_io_error_handler = nullptr;

bool is_ours(Display* display) {
  return display && (display == g_observer_display || display == g_grabber_display);
}

std::vector<unsigned long>& failed_serials() {
  static auto& serials = *new std::vector<unsigned long>;  // touched only on the input thread
  return serials;
}

int on_x_error(Display* display, XErrorEvent* error) {
  if (is_ours(display)) {
    failed_serials().push_back(error->serial);
    return 0;
  }
  return g_previous_error_handler ? g_previous_error_handler(display, error) : 0;
}

bool g_connection_lost = false;  // input thread only

int on_io_error(Display* display) {
  if (is_ours(display)) return 0;  // Xlib goes on to the connection's own exit handler
  return g_previous_io_error_handler ? g_previous_io_error_handler(display) : 0;
}

void on_connection_lost(Display*, void*) {
  g_connection_lost = true;
}

void install_error_handlers(Display* observer, Display* grabber) {
  g_observer_display = observer;
  g_grabber_display = grabber;
  g_previous_error_handler = XSetErrorHandler(on_x_error);
  g_previous_io_error_handler = XSetIOErrorHandler(on_io_error);
  XSetIOErrorExitHandler(observer, on_connection_lost, nullptr);
  XSetIOErrorExitHandler(grabber, on_connection_lost, nullptr);
}

// Grabs.

std::string key_label(std::uint32_t keycode, std::uint32_t modifiers) {
  auto name = key_name(keycode);
  std::string label = name ? std::string(*name) : "keycode " + std::to_string(keycode);
  return modifiers == modmask::any ? label : "Alt+" + label;
}

std::string button_label(std::uint32_t button) {
  auto name = mouse_button_name(button);
  return name ? std::string(*name) : "button " + std::to_string(button);
}

template <typename T>
std::vector<T> minus(const std::vector<T>& a, const std::vector<T>& b) {
  std::vector<T> out;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

class Grabs {
 public:
  Grabs(Display* display, Window root) : display_(display), root_(root) {}

  void apply(const GrabPlan& wanted) {
    for (const auto& grab : minus(held_.keys, wanted.keys))
      XUngrabKey(display_, static_cast<int>(grab.keycode), grab.modifiers, root_);
    for (const auto& grab : minus(held_.buttons, wanted.buttons))
      XUngrabButton(display_, grab.button, grab.modifiers, root_);

    std::vector<std::pair<unsigned long, std::string>> attempts;  // request serial, what it grabs
    for (const auto& grab : minus(wanted.keys, held_.keys)) {
      attempts.emplace_back(NextRequest(display_), key_label(grab.keycode, grab.modifiers));
      XGrabKey(display_, static_cast<int>(grab.keycode), grab.modifiers, root_, False,
               GrabModeAsync, GrabModeAsync);
    }
    for (const auto& grab : minus(wanted.buttons, held_.buttons)) {
      attempts.emplace_back(NextRequest(display_), button_label(grab.button));
      XGrabButton(display_, grab.button, grab.modifiers, root_, False,
                  ButtonPressMask | ButtonReleaseMask, GrabModeAsync, GrabModeAsync, None, None);
    }
    held_.keys = wanted.keys;
    held_.buttons = wanted.buttons;
    held_.keyboard = wanted.keyboard;
    if (!wanted.keyboard && keyboard_grabbed_) {
      XUngrabKeyboard(display_, CurrentTime);
      keyboard_grabbed_ = false;
    }

    failed_serials().clear();
    XSync(display_, False);
    report_failures(attempts);
    retry_keyboard();
  }

  // A wanted keyboard grab fails while another client holds the keyboard (an open menu, say);
  // it is tried again until it succeeds or is no longer wanted.
  void retry_keyboard() {
    if (!held_.keyboard || keyboard_grabbed_) return;
    const int status =
        XGrabKeyboard(display_, root_, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    keyboard_grabbed_ = status == GrabSuccess;
    if (!keyboard_grabbed_ && !keyboard_refusal_logged_) {
      std::fprintf(stderr,
                   "hotkey: the keyboard is grabbed by another program; keys cannot be swallowed "
                   "during the capture until it lets go\n");
      keyboard_refusal_logged_ = true;
    }
    if (keyboard_grabbed_) keyboard_refusal_logged_ = false;
  }

  bool keyboard_pending() const { return held_.keyboard && !keyboard_grabbed_; }
  bool keyboard_held() const { return keyboard_grabbed_; }

 private:
  // Once per key for the life of the thread: a grab the window manager keeps (Alt+Escape, say)
  // fails again at every dictation, and saying so each time tells nothing new.
  void report_failures(const std::vector<std::pair<unsigned long, std::string>>& attempts) {
    for (auto serial : failed_serials()) {
      auto it = std::find_if(attempts.begin(), attempts.end(),
                             [&](const auto& attempt) { return attempt.first == serial; });
      const std::string what = it == attempts.end() ? "a key" : it->second;
      if (reported_.insert(what).second)
        std::fprintf(stderr, "hotkey: %s cannot be swallowed: another program has grabbed it\n",
                     what.c_str());
    }
    failed_serials().clear();
  }

  Display* display_;
  Window root_;
  GrabPlan held_;
  bool keyboard_grabbed_ = false;
  bool keyboard_refusal_logged_ = false;
  std::set<std::string> reported_;  // grabs another program holds, said once each
};

// Observation.

// The modifier bits that the Alt keys set; core events and grabs speak in these.
std::uint32_t alt_modifier_mask(Display* display) {
  XModifierKeymap* map = XGetModifierMapping(display);
  if (!map) return 0;
  std::uint32_t mask = 0;
  for (int modifier = 0; modifier < 8; ++modifier) {
    for (int i = 0; i < map->max_keypermod; ++i) {
      const auto code = map->modifiermap[modifier * map->max_keypermod + i];
      if (code == keycode::left_alt || code == keycode::right_alt) mask |= 1u << modifier;
    }
  }
  XFreeModifiermap(map);
  if (mask == 0)
    std::fprintf(stderr,
                 "hotkey: no modifier carries the Alt keys; Alt + digit cannot be swallowed\n");
  return mask;
}

ModifierTracker initial_modifiers(Display* display) {
  char keys[32] = {};
  XQueryKeymap(display, keys);
  ModifierTracker tracker;
  for (std::uint32_t code :
       {keycode::left_alt, keycode::right_alt, keycode::left_super, keycode::right_super}) {
    tracker.update(code, (keys[code / 8] >> (code % 8)) & 1);
  }
  return tracker;
}

// The XTest devices: synthesized keys, ours and other programs' alike, come from these. Only
// their events can be ours.
std::set<int> xtest_devices(Display* display) {
  std::set<int> ids;
  int count = 0;
  XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
  for (int i = 0; i < count; ++i) {
    if (devices[i].name && std::string(devices[i].name).find("XTEST") != std::string::npos)
      ids.insert(devices[i].deviceid);
  }
  if (devices) XIFreeDeviceInfo(devices);
  return ids;
}

bool select_raw_events(Display* display, Window root, int& xi_opcode) {
  int first_event = 0, first_error = 0;
  if (!XQueryExtension(display, "XInputExtension", &xi_opcode, &first_event, &first_error)) {
    std::fprintf(stderr,
                 "hotkey: the X server has no XInput extension; the hot key will not fire\n");
    return false;
  }
  int major = 2, minor = 2;
  if (XIQueryVersion(display, &major, &minor) != Success || major < 2) {
    std::fprintf(stderr, "hotkey: the X server lacks XInput 2; the hot key will not fire\n");
    return false;
  }
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawKeyPress);
  XISetMask(bits, XI_RawKeyRelease);
  XISetMask(bits, XI_RawButtonPress);
  XISetMask(bits, XI_RawButtonRelease);
  XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
  XISelectEvents(display, root, &mask, 1);
  return true;
}

// Two connections: the X server does not send a client the raw events of a device that this same
// client has grabbed, so the grabs live on a connection of their own and the observer keeps seeing
// the releases of grabbed keys and every key of a capture.
class Observer {
 public:
  Observer(Display* observer, Display* grabber, int xi_opcode, Hotkey& hotkey,
           common::InjectedKeys& injected, Requests& requests)
      : hotkey_(hotkey),
        injected_(injected),
        requests_(requests),
        observer_(observer),
        grabber_(grabber),
        xi_opcode_(xi_opcode),
        grabs_(grabber, DefaultRootWindow(grabber)),
        alt_mask_(alt_modifier_mask(observer)),
        modifiers_(initial_modifiers(observer)),
        xtest_devices_(xtest_devices(observer)) {}

  void run() {
    const int wake_fd = requests_.wake_fd;
    std::uint64_t served = 0;
    while (!g_connection_lost) {
      drain_wake_fd(wake_fd);
      const auto target = requested();
      if (target != served) {
        update_grabs(false);
        served = target;
        publish_applied(requests_, target);
      }
      grabs_.retry_keyboard();
      while (!g_connection_lost && XPending(observer_)) handle_next_event();
      drain_grabber();
      if (g_connection_lost) break;

      pollfd fds[3] = {{ConnectionNumber(observer_), POLLIN, 0},
                       {ConnectionNumber(grabber_), POLLIN, 0},
                       {wake_fd, POLLIN, 0}};
      int timeout = -1;
      if (grabs_.keyboard_pending() || wake_fd < 0) timeout = kKeyboardRetryMs;
      poll(fds, wake_fd >= 0 ? 3 : 2, timeout);
    }
    std::fprintf(stderr, "hotkey: the connection to the X server was lost; the hot key stops\n");
  }

 private:
  std::uint64_t requested() {
    std::lock_guard lock(requests_.mutex);
    return requests_.requested;
  }

  static void drain_wake_fd(int fd) {
    std::uint64_t count = 0;
    if (fd >= 0) (void)!read(fd, &count, sizeof count);
  }

  // The grabbed keys and buttons arrive here as core events; the observer has already seen them.
  // X turns a passive grab, once its key or button is pressed, into a grab of the whole keyboard
  // (or pointer) until the release: every other key, a modifier's release and the other buttons
  // would go to us instead of the focused application while the shortcut is held. So the grab is
  // let go at once, and only the press itself is swallowed. Its release then reaches the focused
  // application as a release without a press, which applications ignore (they act on presses);
  // the observer still sees it raw, so the hot key's "up" is unchanged. A capture's own keyboard
  // grab is kept: it is meant to take every key.
  void drain_grabber() {
    while (!g_connection_lost && XPending(grabber_)) {
      XEvent event;
      XNextEvent(grabber_, &event);
      if (event.type == KeyPress && !grabs_.keyboard_held())
        XUngrabKeyboard(grabber_, event.xkey.time);
      else if (event.type == ButtonPress)
        XUngrabPointer(grabber_, event.xbutton.time);
    }
    if (!g_connection_lost) XFlush(grabber_);
  }

  void update_grabs(bool force) {
    const auto inputs = current_grab_inputs(hotkey_);
    if (!force && applied_inputs_ && *applied_inputs_ == inputs) return;
    grabs_.apply(grab_plan(inputs, alt_mask_));
    applied_inputs_ = inputs;
  }

  void handle_next_event() {
    XEvent event;
    XNextEvent(observer_, &event);
    if (event.type == MappingNotify) {
      on_mapping_changed(event.xmapping);
      return;
    }
    XGenericEventCookie* cookie = &event.xcookie;
    if (cookie->type != GenericEvent || cookie->extension != xi_opcode_) return;
    if (!XGetEventData(observer_, cookie)) return;
    const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
    switch (cookie->evtype) {
      case XI_RawKeyPress:
        on_key(raw, true);
        break;
      case XI_RawKeyRelease:
        on_key(raw, false);
        break;
      case XI_RawButtonPress:
        on_button(raw, true);
        break;
      case XI_RawButtonRelease:
        on_button(raw, false);
        break;
      default:
        break;
    }
    XFreeEventData(observer_, cookie);
  }

  void on_key(const XIRawEvent* raw, bool press) {
    const auto code = static_cast<std::uint32_t>(raw->detail);
    modifiers_.update(code, press);
    const bool synthesized = xtest_devices_.empty() || xtest_devices_.count(raw->sourceid) > 0;
    if (synthesized && injected_.consume(code, press)) return;  // our own key
    handle_key_event(hotkey_, classify_key(code, press, modifiers_));
    update_grabs(false);
  }

  void on_button(const XIRawEvent* raw, bool press) {
    auto event = classify_button(static_cast<std::uint32_t>(raw->detail), press);
    if (!event) return;
    handle_key_event(hotkey_, *event);
    update_grabs(false);
  }

  void on_mapping_changed(XMappingEvent& mapping) {
    XRefreshKeyboardMapping(&mapping);
    if (mapping.request != MappingModifier) return;
    const auto mask = alt_modifier_mask(observer_);
    if (mask == alt_mask_) return;
    alt_mask_ = mask;
    update_grabs(true);
  }

  Hotkey& hotkey_;
  common::InjectedKeys& injected_;
  Requests& requests_;
  Display* observer_;
  Display* grabber_;
  int xi_opcode_;
  Grabs grabs_;
  std::uint32_t alt_mask_;
  ModifierTracker modifiers_;
  std::set<int> xtest_devices_;
  std::optional<GrabInputs> applied_inputs_;
};

void input_thread_main(Hotkey& hotkey, common::InjectedKeys& injected, Requests& requests) {
  try {
    Display* observer = XOpenDisplay(nullptr);
    Display* grabber = observer ? XOpenDisplay(nullptr) : nullptr;
    if (!observer || !grabber) {
      std::fprintf(stderr, "hotkey: cannot open the X display; the hot key will not fire\n");
      if (observer) XCloseDisplay(observer);
      publish_ended(requests);
      return;
    }
    install_error_handlers(observer, grabber);
    int xi_opcode = 0;
    if (!select_raw_events(observer, DefaultRootWindow(observer), xi_opcode)) {
      publish_ended(requests);
      return;
    }
    Observer thread(observer, grabber, xi_opcode, hotkey, injected, requests);
    thread.run();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "hotkey: the input thread stopped: %s\n", error.what());
  } catch (...) {
    std::fprintf(stderr, "hotkey: the input thread stopped\n");
  }
  publish_ended(requests);
}

}  // namespace

X11InputThread::X11InputThread(common::InjectedKeys& injected) : injected_(injected) {
  requests_.wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

void X11InputThread::start(Hotkey& hotkey) {
  {
    std::lock_guard lock(requests_.mutex);
    ++requests_.requested;  // the first grabs, once observing has begun
    requests_.started = true;
  }
  try {
    std::thread(input_thread_main, std::ref(hotkey), std::ref(injected_), std::ref(requests_))
        .detach();
  } catch (const std::system_error& error) {
    std::fprintf(stderr, "hotkey: failed to spawn thread: %s\n", error.what());
    std::abort();
  }
}

void X11InputThread::request_grab_update() {
  {
    std::lock_guard lock(requests_.mutex);
    ++requests_.requested;
  }
  wake_input_thread(requests_);
}

bool X11InputThread::wait_for_grabs(std::chrono::milliseconds timeout) {
  std::unique_lock lock(requests_.mutex);
  if (!requests_.started) return false;
  const auto target = requests_.requested;
  requests_.progressed.wait_for(lock, timeout,
                                [&] { return requests_.applied >= target || requests_.ended; });
  return requests_.applied >= target && !requests_.ended;
}

}  // namespace hotkey
