/*
 * Runs espeak-ng as a child process with a pipe on each side: the text goes in, the input is
 * closed, and the WAV is read back until end of file or a 20 second deadline. The child is reaped
 * before the result is judged, so its exit status counts along with the audio.
 */
#include "core/speech.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

extern char** environ;

namespace backend {
namespace {

constexpr int kSynthesiserNice = 10;

}  // namespace

Result<std::string> speak(const std::string& text) {
  int in[2], out[2];
  // Close-on-exec keeps these descriptors out of the child; the copies dup2 puts on 0 and 1 do not
  // carry the flag.
  if (pipe2(in, O_CLOEXEC) != 0) return fail("pipe failed");
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return fail("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  char program[] = "espeak-ng", stdinFlag[] = "--stdin", stdoutFlag[] = "--stdout",
       voiceFlag[] = "-v", voice[] = "en-us";
  char* argv[] = {program, voiceFlag, voice, stdinFlag, stdoutFlag, nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The child's ends must be closed here: while this process held out[1], the read loop would
  // never see end of file.
  close(in[0]);
  close(out[1]);
  if (spawned != 0) {
    close(in[1]);
    close(out[0]);
    return fail("cannot start espeak-ng");
  }
  // Recognition comes first: the synthesiser gets the processor only when the recognisers leave it.
  setpriority(PRIO_PROCESS, static_cast<id_t>(pid), kSynthesiserNice);
  // The text is at most a few kilobytes, well within a pipe's buffer.
  const std::string line = text + "\n";
  const bool written = write(in[1], line.data(), line.size()) == static_cast<ssize_t>(line.size());
  // Closing the input tells the child that the text is complete.
  close(in[1]);

  std::string wav;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool timedOut = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{out[0], POLLIN, 0};
    // A timeout or an interrupted poll goes back to the deadline check.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[65536];
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    wav.append(buffer, static_cast<std::size_t>(n));
  }
  close(out[0]);
  // Killing comes before waitpid, which would otherwise block on a child still running.
  if (timedOut) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  if (timedOut) return fail("espeak-ng took too long");
  if (!written || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || wav.size() <= 44) {
    return fail("espeak-ng failed");
  }
  return wav;
}

}  // namespace backend
