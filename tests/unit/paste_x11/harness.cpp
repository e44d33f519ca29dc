/*
 * Forks helper programs, collects their output through a pipe and makes sure each is killed and
 * reaped. A `Child` owns one process and the read end of its pipe; moving it hands both over, and
 * `kill()` is the single place that lets go of them. `run()` starts a captured child and drains it
 * to the end, while `Xvfb::start()` keeps its server in a `Child` and learns the display number
 * through a second pipe. Waits with a time-out turn it into one deadline up front, so repeated
 * polls cannot stretch it.
 */
#include "harness.hpp"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

extern char** environ;

namespace x11test {
namespace {

using Clock = std::chrono::steady_clock;

// Rounds up, so 0.4 ms left still polls for 1 ms instead of giving up early. It stops at 0 because
// poll() takes a negative time-out as "wait for ever".
int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

bool program_exists(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    auto end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    auto candidate = dirs.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

Child Child::start(const std::vector<std::string>& argv, bool capture,
                   const std::vector<std::string>& env) {
  // Everything the child needs is built before fork: after it only async-signal-safe calls run.
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    bool replaced = false;
    for (const auto& extra : env) {
      // An inherited variable that `env` also sets is dropped, so the child sees one value: with
      // HOME=/x in `env`, an inherited HOME=/root is left out.
      replaced =
          replaced || entry.substr(0, entry.find('=') + 1) == extra.substr(0, extra.find('=') + 1);
    }
    if (!replaced) environment.push_back(entry);
  }
  environment.insert(environment.end(), env.begin(), env.end());
  std::vector<char*> envp, args;
  // These pointers lead into the strings themselves, so `environment` must not change from here
  // until exec.
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_copy = argv;
  for (auto& a : argv_copy) args.push_back(a.data());
  args.push_back(nullptr);

  int pipe_fds[2] = {-1, -1};
  // Close-on-exec keeps this pipe out of other children, which would otherwise hold it open. The
  // copy dup2() puts on descriptor 1 does not carry the flag and survives exec.
  if (capture && pipe2(pipe_fds, O_CLOEXEC) != 0) std::abort();
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died before prctl() took effect, and then no signal would ever come.
    if (getppid() != parent) _exit(127);
    dup2(capture ? pipe_fds[1] : 2, 1);
    setpgid(0, 0);
    execvpe(args[0], args.data(), envp.data());
    _exit(127);
  }
  Child child;
  child.pid_ = pid;
  if (capture) {
    // With our copy of the write end open, read() would never report the end of the output.
    close(pipe_fds[1]);
    child.out_fd_ = pipe_fds[0];
  }
  return child;
}

Child::Child(Child&& other) noexcept {
  *this = std::move(other);
}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    kill();
    pid_ = std::exchange(other.pid_, -1);
    out_fd_ = std::exchange(other.out_fd_, -1);
    buffer_ = std::move(other.buffer_);
  }
  return *this;
}

Child::~Child() {
  kill();
}

void Child::kill() {
  // The guard matters: with `pid_` at -1, as after a failed fork, kill(-1) would signal every
  // process we may signal.
  if (pid_ > 0) {
    ::kill(-pid_, SIGKILL);  // its own process group: helpers it started go too
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  if (out_fd_ >= 0) {
    close(out_fd_);
    out_fd_ = -1;
  }
}

// Bytes after the newline stay in `buffer_` for the next call. So does an unfinished last line,
// which `finish()` then picks up.
std::optional<std::string> Child::read_line(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    auto newline = buffer_.find('\n');
    if (newline != std::string::npos) {
      auto line = buffer_.substr(0, newline);
      buffer_.erase(0, newline + 1);
      return line;
    }
    if (out_fd_ < 0) return std::nullopt;
    pollfd fd{out_fd_, POLLIN, 0};
    if (poll(&fd, 1, remaining_ms(deadline)) <= 0) return std::nullopt;
    char chunk[65536];
    auto got = read(out_fd_, chunk, sizeof chunk);
    if (got <= 0) return std::nullopt;
    buffer_.append(chunk, static_cast<std::size_t>(got));
  }
}

int Child::finish(std::string* output, std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  std::string collected = std::move(buffer_);
  while (out_fd_ >= 0) {
    pollfd fd{out_fd_, POLLIN, 0};
    if (poll(&fd, 1, remaining_ms(deadline)) <= 0) break;
    char chunk[65536];
    auto got = read(out_fd_, chunk, sizeof chunk);
    if (got <= 0) break;
    collected.append(chunk, static_cast<std::size_t>(got));
  }
  if (output != nullptr) *output = std::move(collected);
  int status = -1;
  while (pid_ > 0) {
    int raw;
    if (waitpid(pid_, &raw, WNOHANG) == pid_) {
      status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
      pid_ = -1;
      break;
    }
    if (Clock::now() >= deadline) break;
    std::this_thread::sleep_for(5ms);
  }
  // Ends a child that outlived the deadline, whose status stays -1, and closes the pipe.
  kill();
  return status;
}

Run run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
  auto child = Child::start(argv, true);
  Run result{};
  result.status = child.finish(&result.output, timeout);
  return result;
}

unsigned keycode_of(std::uint32_t keysym) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 0;
  unsigned keycode = XKeysymToKeycode(display, keysym);
  XCloseDisplay(display);
  return keycode;
}

std::optional<Xvfb> Xvfb::start() {
  if (!program_exists("Xvfb")) return std::nullopt;
  int fds[2];
  // Plain pipe(), without close-on-exec: Xvfb must inherit the write end under the number passed
  // to it.
  if (pipe(fds) != 0) return std::nullopt;
  // -displayfd: Xvfb takes the first free display and writes its number once it accepts clients.
  Xvfb server;
  server.server_ = Child::start({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                 "1024x768x24", "-nolisten", "tcp", "-noreset"},
                                false);
  // If Xvfb exits early, the read below now sees the end of the pipe instead of waiting out the 10
  // seconds.
  close(fds[1]);
  std::string number;
  auto deadline = Clock::now() + 10s;
  for (;;) {
    pollfd fd{fds[0], POLLIN, 0};
    if (poll(&fd, 1, remaining_ms(deadline)) <= 0) break;
    char c;
    if (read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  close(fds[0]);
  if (number.empty()) return std::nullopt;
  server.display_ = ":" + number;
  return server;
}

}  // namespace x11test
