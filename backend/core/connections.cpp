/*
 * Keeps three indexes in step: the entries by id, a count per peer, and the idle set ordered by a
 * counter that grows with each move to idle. Every removal goes through `remove`, which updates
 * all three. A newcomer is not idle until `idle` is called for it.
 */
#include "core/connections.hpp"

namespace backend {

ConnectionTable::Admission ConnectionTable::admit(const std::string& peer) {
  Admission admission;
  if (count(peer) >= perPeer_) {
    // The set runs from longest idle to newest, so the first entry of this peer is the one to
    // shed.
    for (const auto& [since, id] : idle_) {
      if (entries_.at(id).peer != peer) continue;
      admission.shed = id;
      break;
    }
    if (!admission.shed) return admission;
    remove(*admission.shed);
  }
  const Id id = next_++;
  entries_[id] = Entry{peer, std::nullopt};
  ++counts_[peer];
  admission.id = id;
  return admission;
}

void ConnectionTable::idle(Id id) {
  const auto it = entries_.find(id);
  if (it == entries_.end() || it->second.idleSince) return;
  it->second.idleSince = ++clock_;
  idle_.emplace(*it->second.idleSince, id);
}

void ConnectionTable::busy(Id id) {
  const auto it = entries_.find(id);
  if (it == entries_.end() || !it->second.idleSince) return;
  idle_.erase({*it->second.idleSince, id});
  it->second.idleSince.reset();
}

void ConnectionTable::closed(Id id) {
  remove(id);
}

std::optional<ConnectionTable::Id> ConnectionTable::shedOldest() {
  if (idle_.empty()) return std::nullopt;
  const Id id = idle_.begin()->second;
  remove(id);
  return id;
}

std::size_t ConnectionTable::count(const std::string& peer) const {
  const auto it = counts_.find(peer);
  return it == counts_.end() ? 0 : it->second;
}

void ConnectionTable::remove(Id id) {
  const auto it = entries_.find(id);
  if (it == entries_.end()) return;
  // Must come before the erase: `busy` needs the entry's `idleSince` to find its key in `idle_`.
  busy(id);
  if (--counts_[it->second.peer] == 0) counts_.erase(it->second.peer);
  entries_.erase(it);
}

}  // namespace backend
