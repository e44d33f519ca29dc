// Helpers for tests and benchmarks that need an X server of their own: an Xvfb on a free display
// and child processes started from argument vectors.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace test_display {

inline bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    const auto end = std::min(dirs.find(':', start), dirs.size());
    const auto candidate = std::filesystem::path(dirs.substr(start, end - start)) / program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

inline pid_t spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

inline int run(const std::vector<std::string>& args) {
  const pid_t pid = spawn(args);
  if (pid < 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An Xvfb of our own on the first free display from :191; ready once it wrote its number.
struct Xvfb {
  pid_t pid = -1;
  std::string display;

  bool start() {
    for (int number = 191; number < 240; ++number) {
      if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number))) continue;
      int ready[2];
      if (pipe(ready) != 0) return false;
      fcntl(ready[0], F_SETFD, FD_CLOEXEC);
      pid = spawn({"Xvfb", ":" + std::to_string(number), "-nolisten", "tcp", "-screen", "0",
                   "640x480x24", "-displayfd", std::to_string(ready[1])});
      close(ready[1]);
      std::string reply;
      pollfd fd{ready[0], POLLIN, 0};
      char buffer[32];
      while (pid > 0 && reply.find('\n') == std::string::npos && poll(&fd, 1, 10000) > 0) {
        const auto got = read(ready[0], buffer, sizeof buffer);
        if (got <= 0) break;
        reply.append(buffer, static_cast<std::size_t>(got));
      }
      close(ready[0]);
      if (reply.find('\n') != std::string::npos) {
        display = ":" + std::to_string(number);
        return true;
      }
      stop();  // the display was taken after all; try the next one
    }
    return false;
  }

  void stop() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
};

}  // namespace test_display
