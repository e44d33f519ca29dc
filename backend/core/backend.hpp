#pragma once
// The backend's state and behaviour, apart from sockets: the WebSocket sessions (hello, dictations,
// commands, history), the HTTP endpoints, the sign-in service and the test knobs. Everything here
// runs on the network thread; recognition runs on workers and comes back through the loop executor.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>

#include "core/audio.hpp"
#include "core/auth.hpp"
#include "core/estimate.hpp"
#include "core/http.hpp"
#include "core/protocol.hpp"
#include "core/recognizer.hpp"
#include "core/store.hpp"
#include "core/words.hpp"

namespace backend {

class Executor {
 public:
  virtual ~Executor() = default;
  virtual void post(std::function<void()> task) = 0;
  virtual void postAfter(std::chrono::milliseconds delay, std::function<void()> task) = 0;
};

// Runs tasks one after another on an executor's threads: the steps of one utterance keep their
// order.
class SerialQueue : public std::enable_shared_from_this<SerialQueue> {
 public:
  explicit SerialQueue(Executor& executor) : executor_(executor) {}
  void post(std::function<void()> task);

 private:
  void drain();
  Executor& executor_;
  std::mutex lock_;
  std::deque<std::function<void()>> tasks_;
  bool running_ = false;
};

// One WebSocket connection as the backend drives it.
class ConnectionSink {
 public:
  virtual ~ConnectionSink() = default;
  virtual void sendText(std::string text) = 0;
  virtual void close(std::string reason) = 0;  // a normal close handshake
  virtual void drop() = 0;                     // the TCP connection cut, no handshake
  virtual void stopReading() = 0;              // unread pings go unanswered
  virtual void resumeReading() = 0;
};

struct BackendOptions {
  AuthSettings auth;
  bool control = false;    // the test knobs' endpoint
  std::string dataFolder;  // shown by /health
  std::function<Result<std::string>(const std::string&)> speak;
  // The coaching engine's tables; without them nothing is suggested and no estimate is made.
  std::shared_ptr<const WordTable> words;
};

// Knobs of the WebSocket side (the sign-in service has its own).
struct SessionKnobs {
  std::optional<std::int64_t> dropAfterFrames;  // cut each connection after this many more frames
  bool answerPings = true;
  std::int64_t finalDelayMs = 0;
  std::int64_t suppressFinals = 0;  // leave out this many finals
  bool duplicateFinals = false;
  std::optional<std::string> finalText;
  std::int64_t minVersion = kProtocolVersion;
  // Holds the speech status at "asleep" or "loading" whatever the recogniser does; a `retry`
  // wakes a held sleep into a held load.
  std::optional<std::string> holdSpeech;
};

using ConnectionId = std::uint64_t;

// Dictations one account may have open (started, neither finished nor cancelled) at once. The
// program opens one at a time and a few more while finals are on their way; a start past this is
// refused.
constexpr std::size_t kMaxOpenDictations = 8;

class Backend {
 public:
  // The speech status is "loading" until a recogniser is given or loaded.
  Backend(Store& store, Executor& loop, Executor& workers, BackendOptions options);
  ~Backend();

  // Loads the recogniser on a worker; the speech status follows its progress. Dictations that
  // arrive meanwhile keep their audio and are recognised once it is there.
  void loadRecognizer(RecognizerLoader load);
  void useRecognizer(std::shared_ptr<Recognizer> recognizer);

  ConnectionId open(std::shared_ptr<ConnectionSink> sink);
  void text(ConnectionId connection, std::string_view text);
  void binary(ConnectionId connection, std::span<const std::uint8_t> bytes);
  void ping(ConnectionId connection);
  void closed(ConnectionId connection, const std::string& why);

  HttpResponse http(const HttpRequest& request);

  // For tests and the benchmark: the number of dictations held in memory.
  std::size_t dictationsHeld() const { return dictations_.size(); }
  // Forgets dictations nobody finished and those finished long ago. Runs on a timer while any are
  // held; public for tests.
  void sweep(Millis now);

 private:
  struct Connection;
  struct Dictation;
  struct Final {
    std::string text;
    bool send = false;
  };
  struct Speech {
    enum class State { loading, ready, failed } state = State::loading;
    double progress = 0;
    std::string failure;
  };

  void hello(Connection& c, std::string_view text);
  void start(Connection& c, const StartMessage& m);
  void session(Connection& c, const SessionMessage& m);
  void command(Connection& c, const CommandMessage& m);
  void history(Connection& c, const HistoryMessage& m);
  void audio(Connection& c, std::span<const std::uint8_t> bytes);
  void advance(Dictation& d);
  void heard(const std::string& id, Hearing heard);
  void recognised(const std::string& id, Hearing heard);
  void sendState(Dictation& d);
  void adoptUpgrade(Dictation& d, const std::string& upgradeId);
  void markDueShown(Dictation& d, std::int64_t count);
  void speechLoading(double progress);
  void speechFailed(const std::string& why);
  Json speechStatus() const;
  void sendStatus();
  void deliverFinal(Dictation& d, bool firstTime);
  void sendTo(ConnectionId id, const Json& event);
  void sendTextTo(ConnectionId id, std::string event);
  void sendToAccount(AccountId account, const Json& event);
  void sendLibrary(AccountId account);
  void reject(Connection& c, const std::string& reason);
  void logReceived(Json entry);
  void logError(Connection& c, const std::string& message);
  void scheduleSweep();
  std::size_t openDictations(AccountId account) const;
  void forgetOldestClosed(AccountId account);
  void writeRecording(Dictation& d, std::int64_t samples, Json entry);

  Json loadLibrary(AccountId account);
  Json libraryFor(AccountId account);
  void saveLibrary(AccountId account, const Json& library);
  Json statusFor(AccountId account) const;
  // Counts a dictation's English words towards the next analysis; true when it is due.
  static bool countForAnalysis(Json& library, std::int64_t words);
  void startAnalysis(AccountId account);
  void finishAnalysis(AccountId account, std::vector<Json> found);
  Json vocabularyFor(AccountId account, std::span<const EntryFigures> figures,
                     const OffsetAt& offset, const Json& library);
  void addTypedWord(Connection& c, const CommandMessage& m);
  HttpResponse seedCoaching(const Json& body);

  HttpResponse api(const HttpRequest& request, AccountId account);
  HttpResponse control(const HttpRequest& request);
  HttpResponse seedHistory(const Json& body);
  void deleteAccount(AccountId account);

  Store& store_;
  std::shared_ptr<Recognizer> recognizer_;  // none while it loads
  Speech speech_;
  Executor& loop_;
  Executor& workers_;
  BackendOptions options_;
  std::shared_ptr<const WordTable> words_;  // never null: an empty table without options.words
  std::shared_ptr<const VocabularyModel> vocabularyModel_;
  Json starters_;
  EstimateRules estimateRules_;
  std::set<AccountId> analyzing_;
  struct CachedEstimate {
    std::string key;  // what it was computed from
    Json value;
  };
  std::map<AccountId, CachedEstimate> estimates_;
  AuthService auth_;
  SessionKnobs knobs_;
  std::map<ConnectionId, std::unique_ptr<Connection>> connections_;
  std::map<std::string, std::unique_ptr<Dictation>> dictations_;
  std::map<AccountId, std::string> timeZones_;  // the latest hello's zone of each account
  std::deque<Json> log_;
  std::int64_t logSeq_ = 0;
  ConnectionId nextConnection_ = 1;
  bool sweepScheduled_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace backend
