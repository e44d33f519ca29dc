// One IPC invocation as the program's invoke handler sees it, and the single answer it owes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>

#include "shell/api.hpp"

namespace shell {

// Where an answer goes. The shell's sink finishes the page's request; tests record answers.
// `finish` may be called from any thread.
class ReplySink {
 public:
  virtual ~ReplySink() = default;
  virtual void finish(Answer answer) = 0;
};

// The answer slot of one call: move-only, and used up by its one answer. A reply dropped without
// an answer still answers, with an internal error, so the page never waits forever.
class Reply {
 public:
  Reply() = default;
  explicit Reply(std::unique_ptr<ReplySink> sink) : sink_(std::move(sink)) {}
  Reply(Reply&&) noexcept = default;
  Reply& operator=(Reply&& other) noexcept;
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply();

  // Sends the answer and empties the reply; a second answer is a programming fault and is dropped.
  void answer(Answer answer);
  bool answered() const { return sink_ == nullptr; }

 private:
  std::unique_ptr<ReplySink> sink_;
};

// Request header names are compared in lower case.
using Headers = std::map<std::string, std::string>;

// Arguments: a JSON object keyed by argument name, or a raw byte body.
using CallBody = std::variant<Json, Bytes>;

// Opens the native end of a page channel from the id the page passed ("__CHANNEL__:<id>").
using ChannelOpener = std::function<UiChannelPtr(std::uint64_t id)>;

struct CommandCall {
  std::string name;
  CallBody body = Json::object();
  Headers headers;
  std::string label;   // label of the invoking web view's window
  ShellHandlePtr app;  // the application that owns the invoking web view
  ChannelOpener open_channel;
  Reply reply;
  // When the call was made: a command that waits for its turn still counts from here.
  std::chrono::steady_clock::time_point arrived = std::chrono::steady_clock::now();

  bool raw() const { return std::holds_alternative<Bytes>(body); }
  const Json* json() const { return std::get_if<Json>(&body); }
  const Bytes* bytes() const { return std::get_if<Bytes>(&body); }
  // The header's value, or null when absent. `name` in lower case.
  const std::string* header(const std::string& name) const;
};

// The shell's error texts for calls the program does not handle.
std::string not_found_error(std::string_view command);
std::string invalid_argument_error(std::string_view key, std::string_view command,
                                   std::string_view reason);

}  // namespace shell
