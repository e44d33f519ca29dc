// The shell's surface as the program's modules see it: command answers, channels to a page, and the
// application handle. Modules depend on these interfaces only, so their logic runs in tests with
// fakes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace shell {

// Ordered: answers and event payloads keep the member order their writers chose.
using Json = nlohmann::ordered_json;
using OrderedJson = nlohmann::ordered_json;
using Bytes = std::vector<std::uint8_t>;

// The one answer of a command body: a JSON value, a raw byte body, or an error text.
struct Answer {
  enum class Kind { json, bytes, error };
  Kind kind = Kind::json;
  OrderedJson json;  // null unless kind == json
  Bytes bytes;
  std::string error;

  static Answer value(OrderedJson v = nullptr) { return {Kind::json, std::move(v), {}, {}}; }
  static Answer raw(Bytes b) { return {Kind::bytes, nullptr, std::move(b), {}}; }
  static Answer fail(std::string text) { return {Kind::error, nullptr, {}, std::move(text)}; }
  bool ok() const { return kind != Kind::error; }
};

// A byte channel from native code to one web view. Messages arrive in send order. `send` only
// enqueues, so it is safe from audio and input threads; it answers false once the page is gone.
class UiChannel {
 public:
  virtual ~UiChannel() = default;
  virtual bool send(Bytes message) = 0;
  // Bytes sent that the page has not taken yet, for senders that must not outrun it.
  virtual std::size_t undelivered_bytes() const { return 0; }
};
using UiChannelPtr = std::shared_ptr<UiChannel>;

// The application handle: cloned into every thread that emits events or asks for window work.
class ShellHandle {
 public:
  virtual ~ShellHandle() = default;
  // Events to every web view, or to the one with `label`. Failures are returned, never thrown.
  virtual bool emit_event(const std::string& name, const Json& payload) = 0;
  virtual bool emit_event_to(const std::string& label, const std::string& name,
                             const Json& payload) = 0;
  // Runs `work` on the UI thread (the GTK main loop); the only way other threads touch windows.
  virtual void run_on_ui_loop(std::function<void()> work) = 0;
  virtual std::filesystem::path application_data_directory() const = 0;
  // Ends the process after the UI loop has unwound.
  virtual void exit_app(int code) = 0;
  virtual void restart_app() = 0;
};
using ShellHandlePtr = std::shared_ptr<ShellHandle>;

}  // namespace shell
