#pragma once
// What the backend keeps per connection and per dictation; shared by its two source files.
#include "core/backend.hpp"
#include "core/live.hpp"

namespace backend {

struct Backend::Connection {
  ConnectionId id = 0;
  std::shared_ptr<ConnectionSink> sink;
  bool greeted = false;
  bool done = false;
  std::optional<AccountId> account;
  std::optional<std::int64_t> framesLeft;
};

struct Backend::Dictation {
  std::string id;
  AccountId account = 0;
  Millis started = 0, touched = 0;
  std::optional<std::string> app, bundleID, site;
  DictationAudio audio;
  std::int64_t fed = 0;
  std::optional<std::int64_t> finishAt;
  bool finishing = false;
  std::optional<Final> final;
  ConnectionId owner = 0;
  std::shared_ptr<SerialQueue> queue;
  std::shared_ptr<std::unique_ptr<Utterance>> utterance =
      std::make_shared<std::unique_ptr<Utterance>>();
  // Live coaching: the library record as the dictation began (what the words are checked
  // against), its state, and the last state sent.
  Json library;
  LiveDictation live;
  std::string sentState;
};

}  // namespace backend
