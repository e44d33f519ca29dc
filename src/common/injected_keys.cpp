/*
 * Keeps a queue of expected key events behind one guard: recording appends a record, consuming
 * removes the first that matches, and both first discard what has expired.
 */
#include "common/injected_keys.hpp"

namespace common {
namespace {

// Stopping at the first live record is enough only while deadlines rise from front to back, so
// callers' times must not run backwards.
template <class Pending>
void drop_expired(std::deque<Pending>& pending, InjectedKeys::Clock::time_point now) {
  while (!pending.empty() && pending.front().deadline < now) pending.pop_front();
}

}  // namespace

void InjectedKeys::record(std::uint32_t keycode, bool press, Clock::time_point now) {
  pending_.with([&](std::deque<Pending>& pending) {
    drop_expired(pending, now);
    pending.push_back({keycode, press, now + kInjectionDeadline});
  });
}

bool InjectedKeys::consume(std::uint32_t keycode, bool press, Clock::time_point now) {
  return pending_.with([&](std::deque<Pending>& pending) {
    drop_expired(pending, now);
    for (auto it = pending.begin(); it != pending.end(); ++it) {
      if (it->keycode == keycode && it->press == press) {
        pending.erase(it);
        return true;
      }
    }
    return false;
  });
}

}  // namespace common
