// Latency of the hot key on X11: from a key press injected with XTest to the "hotkey" event handed
// to the shell, against the same press reaching a bare XInput2 client in the same run.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/injected_keys.hpp"
#include "hotkey/commands.hpp"
#include "hotkey/x11/x11_input_thread.hpp"
#include "lib/goal.hpp"
#include "xvfb.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Presses that enter the figures, after kWarmUp uncounted ones. With 500 values p99 lands on index
// 494 of the sorted list, so five slower presses lie above it.
constexpr int kPresses = 500;
constexpr int kWarmUp = 20;
// A keycode, not a keysym: XTestFakeKeyEvent takes it and the raw events report it in `detail`.
// The hot key itself is configured by the name "f8", so the server's key map has to put that name
// on this code.
constexpr unsigned kF8 = 74;

// When each side saw the n-th press and release.
struct Arrivals {
  // Guards the vectors and counters below, which the watching thread and the thread that calls
  // emit_event write while main waits on them.
  std::mutex mutex;
  std::condition_variable changed;
  // Position is the only link between a press and its arrival: element i here belongs to element i
  // of `sent` in main, so one lost or doubled event would shift every later pair.
  std::vector<Clock::time_point> hotkey_presses, raw_presses;
  int hotkey_releases = 0, raw_releases = 0;

  // Checks `ready` with the mutex held, so the predicate may read the fields directly. Returns
  // false if it still does not hold after 2 s, which main treats as a lost event.
  template <typename Ready>
  bool wait(Ready ready) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 2s, [&] { return ready(); });
  }
};

// Stands in for the shell at the end of the path being timed: the moment emit_event is entered is
// the arrival time of the hot key.
class TimingShell : public shell::ShellHandle {
 public:
  explicit TimingShell(Arrivals& arrivals) : arrivals_(arrivals) {}
  bool emit_event(const std::string&, const shell::Json& payload) override {
    // Taken before the lock, so that waiting for the mutex does not count as latency.
    const auto now = Clock::now();
    {
      std::lock_guard lock(arrivals_.mutex);
      if (payload["type"] == "down")
        arrivals_.hotkey_presses.push_back(now);
      else
        ++arrivals_.hotkey_releases;
    }
    // Notified after the lock is released, so the woken waiter does not run straight into a held
    // mutex.
    arrivals_.changed.notify_all();
    return true;
  }
  bool emit_event_to(const std::string&, const std::string&, const shell::Json&) override {
    return true;
  }
  // There is no UI loop here: the work runs at once on the calling thread, and its time is part of
  // the measured path.
  void run_on_ui_loop(std::function<void()> work) override { work(); }
  std::filesystem::path application_data_directory() const override { return {}; }
  void exit_app(int) override {}
  void restart_app() override {}

 private:
  Arrivals& arrivals_;
};

// The reference: a client that does nothing but read raw key events.
void watch_raw_events(Display* display, int xi_opcode, Arrivals& arrivals,
                      const std::atomic<bool>& stop) {
  while (!stop) {
    // XPending also counts events already read into Xlib's queue, which poll on the socket would
    // not show. The 50 ms limit on the poll bounds how long a set `stop` goes unnoticed.
    if (!XPending(display)) {
      pollfd fd{ConnectionNumber(display), POLLIN, 0};
      poll(&fd, 1, 50);
      continue;
    }
    XEvent event;
    XNextEvent(display, &event);
    // XInput2 events arrive as generic events, told apart by the extension's opcode; anything else
    // on this connection is dropped.
    if (event.xcookie.type != GenericEvent || event.xcookie.extension != xi_opcode) continue;
    // The payload has to be fetched separately and, once fetched, given back with XFreeEventData
    // below.
    if (!XGetEventData(display, &event.xcookie)) continue;
    const auto now = Clock::now();
    const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
    if (raw->detail == static_cast<int>(kF8)) {
      std::lock_guard lock(arrivals.mutex);
      if (event.xcookie.evtype == XI_RawKeyPress)
        arrivals.raw_presses.push_back(now);
      else
        ++arrivals.raw_releases;
    }
    XFreeEventData(display, &event.xcookie);
    arrivals.changed.notify_all();
  }
}

// Sorts its own copy and rounds the index down: for 500 values 0.5 gives 249.5, so index 249, and
// 0.99 gives 494.01, so index 494. `values` must not be empty, since size() - 1 would wrap.
double percentile_us(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
  return values[index];
}

}  // namespace

int main() {
  if (!test_display::on_path("Xvfb")) {
    std::printf("bench_hotkey: skipped, Xvfb is missing (scripts/deps.sh installs it)\n");
    return 0;
  }
  test_display::Xvfb xvfb;
  if (!xvfb.start()) {
    std::printf("bench_hotkey: no free display for Xvfb\n");
    return 1;
  }
  // Must come before XOpenDisplay(nullptr), which takes the display's name from this variable.
  setenv("DISPLAY", xvfb.display.c_str(), 1);

  Arrivals arrivals;
  // Two connections, so that once the watching thread runs it has `watcher` to itself while main
  // injects through `injector`.
  Display* watcher = XOpenDisplay(nullptr);
  Display* injector = XOpenDisplay(nullptr);
  // major and minor go in as the version this client asks for and come back as the one the server
  // supports.
  int xi_opcode = 0, first_event = 0, first_error = 0, major = 2, minor = 2;
  XQueryExtension(watcher, "XInputExtension", &xi_opcode, &first_event, &first_error);
  XIQueryVersion(watcher, &major, &minor);
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawKeyPress);
  XISetMask(bits, XI_RawKeyRelease);
  XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
  XISelectEvents(watcher, DefaultRootWindow(watcher), &mask, 1);
  // Waits until the server has processed the selection; otherwise the first press could pass
  // before raw events are reported to this client.
  XSync(watcher, False);
  std::atomic<bool> stop_watching{false};
  std::thread watching(watch_raw_events, watcher, xi_opcode, std::ref(arrivals),
                       std::cref(stop_watching));

  common::InjectedKeys injected;
  hotkey::X11InputThread input(injected);
  hotkey::Hotkey hot_key(input);
  hotkey::hotkey_start(hot_key, std::make_shared<TimingShell>(arrivals));
  hotkey::hotkey_configure(hot_key, "f8", true);
  // Without the grabs in place the first press would not reach the hot key and the run would end
  // as a lost press.
  if (!input.wait_for_grabs(5s)) {
    std::printf("bench_hotkey: the input thread did not start\n");
    std::fflush(stdout);
    // Leaves without running destructors: `watching` is still joinable, and destroying it would
    // call std::terminate. stdout is flushed by hand because _Exit need not do so.
    std::_Exit(1);
  }

  std::vector<Clock::time_point> sent;
  for (int i = 0; i < kWarmUp + kPresses; ++i) {
    // Read before the event is even queued, so both latencies include the XTest request and its
    // trip to the server.
    sent.push_back(Clock::now());
    XTestFakeKeyEvent(injector, kF8, True, CurrentTime);
    XFlush(injector);
    // The number of presses sent so far. Both sides must have seen that many before the key goes
    // up, so presses do not overlap.
    const auto n = sent.size();
    bool ok = arrivals.wait(
        [&] { return arrivals.hotkey_presses.size() >= n && arrivals.raw_presses.size() >= n; });
    // Sent even if the press was not seen. Waiting for both releases then makes sure the key is up
    // before the next round presses it again.
    XTestFakeKeyEvent(injector, kF8, False, CurrentTime);
    XFlush(injector);
    ok = ok && arrivals.wait([&] {
      return arrivals.hotkey_releases >= static_cast<int>(n) &&
             arrivals.raw_releases >= static_cast<int>(n);
    });
    if (!ok) {
      std::printf("bench_hotkey: press %d was lost\n", i);
      std::fflush(stdout);
      std::_Exit(1);
    }
  }

  std::vector<double> hotkey_us, raw_us;
  {
    std::lock_guard lock(arrivals.mutex);
    // Skips the warm-up: indices 20 to 519 are used, the same ones in all three vectors.
    for (int i = kWarmUp; i < kWarmUp + kPresses; ++i) {
      const auto index = static_cast<std::size_t>(i);
      hotkey_us.push_back(
          std::chrono::duration<double, std::micro>(arrivals.hotkey_presses[index] - sent[index])
              .count());
      raw_us.push_back(
          std::chrono::duration<double, std::micro>(arrivals.raw_presses[index] - sent[index])
              .count());
    }
  }
  const double hotkey_p50 = percentile_us(hotkey_us, 0.5),
               hotkey_p99 = percentile_us(hotkey_us, 0.99);
  const double raw_p50 = percentile_us(raw_us, 0.5), raw_p99 = percentile_us(raw_us, 0.99);
  std::printf("hotkey: XTest press -> \"hotkey\" emitted, %d presses: p50 %.0f us, p99 %.0f us\n",
              kPresses, hotkey_p50, hotkey_p99);
  std::printf("hotkey: reference, XTest press -> bare XInput2 client: p50 %.0f us, p99 %.0f us\n",
              raw_p50, raw_p99);
  std::printf("hotkey: ratio to the reference: p50 %.2f, p99 %.2f; goal p99 <= 2 ms\n",
              hotkey_p50 / raw_p50, hotkey_p99 / raw_p99);
  bench::mark_goal(hotkey_p99 <= 2000);
  // The order matters: the thread uses `watcher` until it has seen the flag, so the connection may
  // be closed only after the join.
  stop_watching = true;
  watching.join();
  XCloseDisplay(watcher);
  XCloseDisplay(injector);
  xvfb.stop();  // the hot key's input thread notices and ends
  return 0;
}
