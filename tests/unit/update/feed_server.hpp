// Starts tests/servers/update-server.mjs on an ephemeral loopback port for one test.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "update/http.hpp"

// POSIX leaves the declaration of `environ` to the program. The child gets the test's environment
// through it.
extern char** environ;

namespace update_test {

// The constructor returns only after the server has reported its port, so requests can follow at
// once. Copying is deleted because two owners would stop the same child.
class FeedServer {
 public:
  explicit FeedServer(std::vector<std::string> options) {
    int to_child[2], from_child[2];
    // Close-on-exec keeps the child from inheriting the pipe ends themselves. If it held the write
    // end of its own input, closing `stdin_` would never reach it as end of file.
    if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe");
    std::vector<std::string> argv{
        "node", std::string(QUILLO_SOURCE_DIR) + "/tests/servers/update-server.mjs", "--port", "0"};
    argv.insert(argv.end(), options.begin(), options.end());
    // These pointers lead into the strings of `argv`, which must not change until the spawn is
    // done.
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made by `dup2` do not carry the close-on-exec flag, so 0 and 1 survive into node.
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    int rc = posix_spawnp(&pid_, "node", &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_child[0]);
    ::close(from_child[1]);
    stdin_ = to_child[1];
    if (rc != 0) throw std::runtime_error("cannot start node");
    std::string line;
    char c;
    pollfd p{from_child[0], POLLIN, 0};
    // Reads single bytes up to the first newline, waiting at most 20 seconds for each; a timeout
    // or end of file leaves the line as it is.
    while (line.find('\n') == std::string::npos) {
      if (::poll(&p, 1, 20000) <= 0 || ::read(from_child[0], &c, 1) != 1) break;
      line += c;
    }
    ::close(from_child[0]);
    // `{"port":40123}` gives 40123; an object without that key gives 0, which counts as a failed
    // start.
    port_ = nlohmann::json::parse(line, nullptr, false).value("port", 0);
    if (port_ == 0) throw std::runtime_error("update server did not start: " + line);
  }
  ~FeedServer() {
    ::close(stdin_);  // the server ends when its input closes
    ::kill(pid_, SIGTERM);
    // Waiting reaps the child, so a test that starts one server per row leaves no zombies.
    int status;
    ::waitpid(pid_, &status, 0);
  }
  FeedServer(const FeedServer&) = delete;
  FeedServer& operator=(const FeedServer&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // Every request the server saw, in order: {path, accept, userAgent}.
  nlohmann::json requests() const {
    update::HttpRequest request;
    request.url = url("/__stats");
    request.accept = "application/json";
    // Goes through the real curl transport, the same kind of client that the update check uses.
    auto response = update::make_curl_transport()->get(request);
    return nlohmann::json::parse(response.body.begin(), response.body.end())["requests"];
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int port_ = 0;
};

}  // namespace update_test
