#include "common/injected_keys.hpp"

#include <deque>
#include <mutex>

namespace common {
namespace {

struct Pending {
  std::uint32_t keycode;
  bool press;
  InjectionClock::time_point deadline;
};

struct InjectionLog {
  std::mutex mutex;
  std::deque<Pending> pending;
};

InjectionLog& injection_log() {
  static auto& log = *new InjectionLog;
  return log;
}

void drop_expired(std::deque<Pending>& pending, InjectionClock::time_point now) {
  while (!pending.empty() && pending.front().deadline < now) pending.pop_front();
}

}  // namespace

void record_injected_key(std::uint32_t keycode, bool press, InjectionClock::time_point now) {
  auto& log = injection_log();
  std::lock_guard lock(log.mutex);
  drop_expired(log.pending, now);
  log.pending.push_back({keycode, press, now + kInjectionDeadline});
}

bool consume_injected_key(std::uint32_t keycode, bool press, InjectionClock::time_point now) {
  auto& log = injection_log();
  std::lock_guard lock(log.mutex);
  drop_expired(log.pending, now);
  for (auto it = log.pending.begin(); it != log.pending.end(); ++it) {
    if (it->keycode == keycode && it->press == press) {
      log.pending.erase(it);
      return true;
    }
  }
  return false;
}

}  // namespace common
