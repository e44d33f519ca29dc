/*
 * Lends a piece of work the local offsets of a named zone by setting the process-wide TZ variable,
 * then restores the old value once the work returns.
 */
#include "core/local_time.hpp"

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>

namespace backend {

bool knownTimeZone(const std::string& name) {
  if (name.empty() || name.size() > 64 || name.front() == '/' ||
      name.find("..") != std::string::npos) {
    return false;
  }
  for (const char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '+' && c != '-' &&
        c != '/') {
      return false;
    }
  }
  // The name must be a regular file, so a directory of zones is refused.
  struct stat info {};
  return stat(("/usr/share/zoneinfo/" + name).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void withTimeZone(const std::string& name, const std::function<void(const OffsetAt&)>& work) {
  static std::mutex lock;
  std::lock_guard guard(lock);
  const char* old = std::getenv("TZ");
  // Copied because setenv may invalidate the pointer from getenv.
  const std::optional<std::string> previous = old ? std::optional<std::string>(old) : std::nullopt;
  setenv("TZ", knownTimeZone(name) ? name.c_str() : "UTC", 1);
  tzset();
  // The offset function is right only while the work runs, and the work must not call
  // withTimeZone: the lock is held.
  work([](Millis at) {
    const std::time_t seconds = static_cast<std::time_t>(floorDiv(at, 1000));
    std::tm local{};
    localtime_r(&seconds, &local);
    return static_cast<int>(local.tm_gmtoff);
  });
  if (previous) {
    setenv("TZ", previous->c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace backend
