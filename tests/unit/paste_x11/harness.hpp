// Test processes for the X11 tests: a private Xvfb server, helper programs started with argument
// vectors, and their output. Every child dies with the test process, whatever ends it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace x11test {

using namespace std::chrono_literals;

class Child {
 public:
  Child() = default;
  // Starts `argv` with `env` added to our environment; its stdout is ours to read when
  // `capture` is set, otherwise it goes to our stderr.
  static Child start(const std::vector<std::string>& argv, bool capture,
                     const std::vector<std::string>& env = {});
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  ~Child();  // kills and reaps

  pid_t pid() const { return pid_; }
  // The next line of its output, without the newline; none at the deadline or at its end.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout);
  // Everything it writes until it ends (or the deadline), then its exit status (-1: killed).
  int finish(std::string* output, std::chrono::milliseconds timeout);
  void kill();

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  std::string buffer_;
};

// Runs a program to its end: exit status and output.
struct Run {
  int status;
  std::string output;
};
Run run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout = 10s);

// An Xvfb server on a display number it picks itself, so parallel tests never collide.
class Xvfb {
 public:
  // None when Xvfb is missing or does not come up.
  static std::optional<Xvfb> start();
  const std::string& display() const { return display_; }

 private:
  Child server_;
  std::string display_;
};

bool program_exists(const std::string& name);

// The keycode of a keysym in the $DISPLAY server's keyboard map; 0 when it has none.
unsigned keycode_of(std::uint32_t keysym);

}  // namespace x11test
