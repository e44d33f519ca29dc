// The launcher of a POSIX build: the new program takes this process's place with exec, so the
// single-instance lock and socket (close-on-exec) pass to it without a window in which two run.
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "update/install.hpp"

namespace update {
namespace {

class PosixLauncher final : public InstallLauncher {
 public:
  long shell_execute(const std::string&, const std::string&) override {
    return 31;  // no association for installers here; the POSIX flow never asks
  }
  std::string os_message(int code) override { return system_message(code); }
  int replace_process(const std::filesystem::path& program,
                      const std::vector<std::string>& argv) override {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::fflush(nullptr);
    ::execv(program.c_str(), args.data());
    return errno;
  }
  void exit_now(int code) override {
    std::fflush(nullptr);
    std::_Exit(code);
  }
};

}  // namespace

std::shared_ptr<InstallLauncher> make_system_launcher() {
  return std::make_shared<PosixLauncher>();
}

}  // namespace update
