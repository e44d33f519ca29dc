// Open things of one kind, by the ids the pages hold: ids count up from 1 and are never reused.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "common/guarded.hpp"

namespace common {

template <class T>
class Registry {
 public:
  std::uint64_t add(std::shared_ptr<T> item) {
    return table_.with([&](Table& t) {
      const std::uint64_t id = t.next_id++;
      t.items.emplace(id, std::move(item));
      return id;
    });
  }
  // Null when the id is not (or no longer) registered.
  std::shared_ptr<T> find(std::uint64_t id) const {
    return table_.with([id](const Table& t) -> std::shared_ptr<T> {
      auto it = t.items.find(id);
      return it == t.items.end() ? nullptr : it->second;
    });
  }
  // Removes the item and answers it, or null.
  std::shared_ptr<T> take(std::uint64_t id) {
    return table_.with([id](Table& t) -> std::shared_ptr<T> {
      auto it = t.items.find(id);
      if (it == t.items.end()) return nullptr;
      auto item = std::move(it->second);
      t.items.erase(it);
      return item;
    });
  }
  std::size_t size() const {
    return table_.with([](const Table& t) { return t.items.size(); });
  }

 private:
  struct Table {
    std::map<std::uint64_t, std::shared_ptr<T>> items;
    std::uint64_t next_id = 1;
  };
  Guarded<Table> table_;
};

}  // namespace common
