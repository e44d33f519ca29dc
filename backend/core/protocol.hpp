#pragma once
// The session's wire format as the backend reads it: the hello, the client's text messages, the
// audio frames; and the server events it writes. Every event written here reads under the client's
// decoders.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/dates.hpp"
#include "core/result.hpp"

namespace backend {

using Json = nlohmann::json;

// The protocol version this backend speaks; a hello with a lower one is answered "outdated".
constexpr std::int64_t kProtocolVersion = 0;
// The largest text or binary message a connection accepts (64 MiB), as the client's own limit.
constexpr std::size_t kMaxMessageBytes = 64u << 20;

struct Hello {
  std::int64_t version = 0;
  std::string timeZone;
  std::optional<std::string> token;
};

struct StartMessage {
  std::string session;
  std::optional<std::string> app, bundleID;
};
struct SessionMessage {
  std::string session;
  std::string kind;  // context, finish, cancel, choose, learnChip, adopt, learn, hold, showing
  Json body;         // the variant's record
};
struct CommandMessage {
  std::string id;
  std::string kind;  // settings, addTerm, …
  Json body;
};
struct HistoryMessage {
  Json query;  // as sent, echoed in the page
  std::string search;
  std::string page;  // latest, jump, older, newer
  Millis at = 0;
  std::optional<std::int64_t> limit;
};
struct TimingsMessage {
  Json body;
};
using ClientMessage =
    std::variant<StartMessage, SessionMessage, CommandMessage, HistoryMessage, TimingsMessage>;

struct AudioFrame {
  std::string session;
  std::int64_t offset = 0;
  std::vector<std::int16_t> samples;
};

std::optional<Json> parseJson(std::string_view text);
// True when `text` is one JSON object that parseJson would read, checked without building it.
bool isJsonObject(std::string_view text);
// JSON text; bytes that are not UTF-8 become U+FFFD instead of an exception.
std::string toText(const Json& value);
Result<Hello> readHello(std::string_view text);
Result<ClientMessage> readClientMessage(std::string_view text);
Result<AudioFrame> readAudioFrame(std::span<const std::uint8_t> bytes);

// Identifiers: the 8-4-4-4-12 hexadecimal shape, in lower case; nothing when the text has another
// shape.
std::optional<std::string> normaliseId(std::string_view text);
// Field readers shared by the command handlers.
Result<std::string> idField(const Json& record, const char* key);
Result<std::string> stringField(const Json& record, const char* key);

// Server events. `speech` is a `SpeechStatus` variant ({"ready":{}}, {"loading":{"progress":…}},
// …); `suggestions` the coaching engine's state, "off", "loading" (an analysis runs) or "ready".
Json statusEvent(Json speech, std::string_view suggestions);
Json libraryEvent(Json library);
Json finalEvent(const std::string& session, const std::string& text, bool send);
Json entryEvent(Json entry, bool recorded);
Json closedEvent(const std::string& reason);
Json sessionEvent(Json state);
// A `session` event with no coaching that shows `notice` where the overlay shows what was heard.
Json sessionNoticeEvent(const std::string& session, const std::string& notice);

}  // namespace backend
