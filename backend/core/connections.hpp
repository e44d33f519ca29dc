#pragma once
// Which connections the server holds, by peer address, and which of them sit idle waiting for a
// request. A peer at its cap, or a process out of descriptors, makes room by shedding the
// connection that has waited longest; with none idle, a newcomer from that peer is refused.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace backend {

class ConnectionTable {
 public:
  using Id = std::uint64_t;
  explicit ConnectionTable(std::size_t perPeer) : perPeer_(perPeer) {}

  struct Admission {
    std::optional<Id> id;    // the newcomer's; nothing when it is refused
    std::optional<Id> shed;  // an idle connection of the same peer, out of the table: close it
  };
  Admission admit(const std::string& peer);
  void idle(Id id);  // waiting for its next request
  void busy(Id id);  // a request came in: it is answered, or it became a WebSocket session
  void closed(Id id);
  // The connection idle longest, of any peer, out of the table: close it.
  std::optional<Id> shedOldest();
  std::size_t count(const std::string& peer) const;

 private:
  void remove(Id id);
  struct Entry {
    std::string peer;
    std::optional<std::uint64_t> idleSince;
  };
  std::size_t perPeer_;
  Id next_ = 1;
  std::uint64_t clock_ = 0;  // orders the idle ones by when they went idle
  std::map<Id, Entry> entries_;
  std::map<std::string, std::size_t> counts_;
  std::set<std::pair<std::uint64_t, Id>> idle_;
};

}  // namespace backend
