// Time from paste_text to the text standing in a GTK field, against `xdotool type` of the same
// text into the same field, on a private Xvfb server. Prints p50 and p95 of each and their ratio.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/injected_keys.hpp"
#include "common/serial_worker.hpp"
#include "harness.hpp"
#include "lib/goal.hpp"
#include "paste/commands.hpp"
#include "paste/x11/x11_clipboard.hpp"
#include "paste/x11/xtest_key_sender.hpp"

namespace {

using namespace x11test;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 100;

// Two lower-case digits per byte, so "A1" becomes "4131". Going through unsigned char keeps bytes
// from 0x80 up from turning into negative indices.
std::string hex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) out += {kHex[c >> 4], kHex[c & 15]};
  return out;
}

// Reads lines until one equals `wanted` and drops the others on the way. The 10 s cover the whole
// wait, not each line: every read gets just the time that is left. No line at all ends the wait
// with false.
bool wait_for_line(Child& window, const std::string& wanted) {
  auto deadline = Clock::now() + 10s;
  while (Clock::now() < deadline) {
    auto line = window.read_line(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
    if (!line) return false;
    if (*line == wanted) return true;
  }
  return false;
}

// Rounds to the nearest index: for 100 values 0.5 gives 49.5 + 0.5, so index 50, and 0.95 gives
// 94.05 + 0.5, so index 94. `values` must not be empty.
double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

// Measures `insert` kRounds times: from its call until the field holds the text; Return then
// empties the field for the next round.
template <class Insert>
std::vector<double> measure(Child& window, paste::Paste& paste, const char* label, Insert insert) {
  std::vector<double> ms;
  for (int i = 0; i < kRounds; ++i) {
    // The round number makes every text of a run different, so a late line from an earlier round
    // cannot be taken for this one.
    std::string text = "Quillo dictated this, round " + std::to_string(i);
    auto start = Clock::now();
    insert(text);
    // The window reports the field's content as hex, so the comparison covers the exact bytes of
    // the whole text; partial content on the way there does not match and is skipped.
    if (!wait_for_line(window, "text " + hex(text))) {
      std::fprintf(stderr, "bench_paste: %s round %d never reached the field\n", label, i);
      std::exit(1);
    }
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    // Outside the measured time. Waiting for "activate" keeps the next round from inserting before
    // Return has been handled.
    paste::paste_return(paste);
    wait_for_line(window, "activate");
  }
  return ms;
}

}  // namespace

int main() {
  for (const char* program : {"Xvfb", "xdotool"}) {
    if (!program_exists(program)) {
      std::printf("bench_paste: skipped, %s is missing\n", program);
      return 0;
    }
  }
  auto server = Xvfb::start();
  if (!server) {
    std::fprintf(stderr, "bench_paste: Xvfb did not start\n");
    return 1;
  }
  // Set before the window, the clipboard and the key sender are created, so that programs started
  // from here inherit the private display.
  setenv("DISPLAY", server->display().c_str(), 1);
  // GDK_BACKEND=x11 keeps GTK on the Xvfb server even when the bench is started from a Wayland
  // session.
  auto window = Child::start({QUILLO_TEST_WINDOW}, true, {"NO_AT_BRIDGE=1", "GDK_BACKEND=x11"});
  // The "ready " line is the signal that the field has the focus; keys sent earlier could go
  // nowhere.
  auto ready = window.read_line(10s);
  if (!ready || !ready->starts_with("ready ")) {
    std::fprintf(stderr, "bench_paste: the test window did not take the focus\n");
    return 1;
  }

  common::InjectedKeys injected;
  paste::X11Clipboard clipboard;
  paste::XTestKeySender keys(injected);
  common::SerialWorker lane("paste-lane");
  // Declared after the clipboard, the key sender and the lane it is built from, and therefore
  // destroyed before them.
  paste::Paste paste(clipboard, keys, lane);
  auto pasted = measure(window, paste, "paste_text", [&](const std::string& text) {
    paste::paste_text(paste, Clock::now(), text);
  });
  // `paste` is handed over here too, but just for the Return between rounds, so both runs empty
  // the field the same way. `--delay 0` removes xdotool's pause between keys; starting its process
  // is part of each round.
  auto typed = measure(window, paste, "xdotool type", [](const std::string& text) {
    run({"xdotool", "type", "--delay", "0", text});
  });

  double paste_p50 = percentile(pasted, 0.5), paste_p95 = percentile(pasted, 0.95);
  double type_p50 = percentile(typed, 0.5), type_p95 = percentile(typed, 0.95);
  std::printf(
      "paste_text into a GTK field, %d rounds: p50 %.2f ms, p95 %.2f ms (goal: p95 <= 50 ms)\n",
      kRounds, paste_p50, paste_p95);
  std::printf("xdotool type of the same text:        p50 %.2f ms, p95 %.2f ms\n", type_p50,
              type_p95);
  std::printf("ratio paste_text / xdotool type:      p50 %.3f, p95 %.3f\n", paste_p50 / type_p50,
              paste_p95 / type_p95);
  // Only the p95 of paste_text is held to a goal; the ratios are printed for comparison.
  bench::mark_goal(paste_p95 <= 50);
  return 0;
}
