/*
 * Turns the client's text and audio bytes into typed messages, and builds the JSON of the server's
 * events. readClientMessage parses the text, takes its single key as the kind and hands the body
 * to the reader for that kind. The readers check ids and the fields they need, and pass other
 * records on as raw JSON for the handlers. A refusal is a failed Result whose text usually names
 * the path of the bad field, built up as each caller puts its own prefix in front.
 */
#include "core/protocol.hpp"

#include <cctype>
#include <cstring>

#include "common/bounded_json.hpp"

namespace backend {
namespace {

// The limit is 2^53 - 1, up to which a double holds every whole number exactly. A number written
// as 5.0 is parsed as floating point and refused.
bool isSafeInteger(const Json& v) {
  constexpr std::int64_t kLimit = (std::int64_t{1} << 53) - 1;
  if (v.is_number_integer()) {
    const auto i = v.get<std::int64_t>();
    return i >= -kLimit && i <= kLimit;
  }
  return false;
}

// Returns a copy, so the message does not depend on the parsed tree, which is gone once
// readClientMessage returns.
Result<Json> record(const Json& holder, const char* key, const std::string& path) {
  const auto it = holder.find(key);
  if (it == holder.end() || !it->is_object())
    return fail(path + "." + key + ": expected an object");
  return *it;
}

// A one-key object naming a variant: its name and record.
Result<std::pair<std::string, Json>> variant(const Json& value, const std::string& path,
                                             std::initializer_list<const char*> names) {
  // For {"finish":{"samples":16000}} the answer is the name "finish" and the inner object.
  // Requiring exactly one key also makes begin() valid below.
  if (!value.is_object() || value.size() != 1) return fail(path + ": expected one variant key");
  const auto first = value.begin();
  const std::string name = first.key();
  const Json& body = first.value();
  bool known = false;
  for (const char* n : names) known = known || name == n;
  if (!known) return fail(path + ": unknown variant " + name);
  if (!body.is_object()) return fail(path + "." + name + ": expected an object");
  return std::pair<std::string, Json>{name, body};
}

// A value of the wrong type counts as absent, so a bad optional field does not refuse the whole
// message.
std::optional<std::string> optionalString(const Json& holder, const char* key) {
  const auto it = holder.find(key);
  if (it == holder.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

Result<ClientMessage> readStart(const Json& body) {
  auto start = record(body, "_0", "start");
  if (!start) return fail(start.error());
  auto session = idField(*start, "session");
  if (!session) return fail("start._0." + session.error());
  return ClientMessage{
      StartMessage{*session, optionalString(*start, "app"), optionalString(*start, "bundleID")}};
}

// Only "finish" and "context" have their fields checked here. The records of the other kinds pass
// through as sent, so whoever handles them must check what they read.
Result<ClientMessage> readSession(const Json& body) {
  auto id = idField(body, "id");
  if (!id) return fail("session." + id.error());
  const auto message = body.find("message");
  if (message == body.end()) return fail("session.message: missing");
  auto v = variant(
      *message, "session.message",
      {"context", "finish", "cancel", "choose", "learnChip", "adopt", "learn", "hold", "showing"});
  if (!v) return fail(v.error());
  auto& [kind, record] = *v;
  if (kind == "finish") {
    const auto samples = record.find("samples");
    // The order matters: the number is read only after it is known to be present and whole. Zero
    // samples is accepted.
    if (samples == record.end() || !isSafeInteger(*samples) || samples->get<std::int64_t>() < 0) {
      return fail("session.message.finish.samples: expected a whole number of samples");
    }
  }
  // A missing text becomes a null value, which fails the same string test as a wrong type.
  if (kind == "context" && !record.value("text", Json()).is_string()) {
    return fail("session.message.context.text: expected a string");
  }
  return ClientMessage{SessionMessage{*id, kind, record}};
}

// Checks the id and the command's name but none of its fields. A new command must be added to this
// list, or it is refused as an unknown variant before any handler sees it.
Result<ClientMessage> readCommand(const Json& body) {
  auto id = idField(body, "id");
  if (!id) return fail("command." + id.error());
  const auto command = body.find("_0");
  if (command == body.end()) return fail("command._0: missing");
  auto v = variant(*command, "command._0",
                   {"settings", "dismissUpgrade", "restoreUpgrade", "dismissSpelling",
                    "restoreSpelling", "addUpgrade", "removeUpgrade", "addSpelling", "addTerm",
                    "deleteTerm", "addSnippet", "deleteSnippet", "addWord", "learnEdit",
                    "deleteEntry", "clearHistory", "analyze", "markSeen", "retry"});
  if (!v) return fail(v.error());
  return ClientMessage{CommandMessage{*id, v->first, v->second}};
}

Result<ClientMessage> readHistory(const Json& body) {
  auto query = record(body, "_0", "history");
  if (!query) return fail(query.error());
  HistoryMessage h;
  h.query = *query;
  auto search = stringField(*query, "search");
  if (!search) return fail("history._0." + search.error());
  h.search = *search;
  const auto page = query->find("page");
  if (page == query->end()) return fail("history._0.page: missing");
  auto v = variant(*page, "history._0.page", {"latest", "jump", "older", "newer"});
  if (!v) return fail(v.error());
  h.page = v->first;
  // "latest" needs no date, so the time keeps its default of 0.
  if (h.page != "latest") {
    // A jump names its date "to", while older and newer name it "than", as in
    // {"older":{"than":"..."}}.
    const char* key = h.page == "jump" ? "to" : "than";
    const auto date = v->second.find(key);
    std::optional<Millis> at;
    if (date != v->second.end() && date->is_string()) at = parseIsoDate(date->get<std::string>());
    // One test covers a date that is missing, is not a string or cannot be parsed.
    if (!at) return fail("history._0.page." + h.page + "." + key + ": expected a date");
    h.at = *at;
  }
  // A null limit means the same as none at all, and h.limit stays empty.
  if (const auto limit = query->find("limit"); limit != query->end() && !limit->is_null()) {
    if (!isSafeInteger(*limit)) return fail("history._0.limit: expected a whole number");
    h.limit = limit->get<std::int64_t>();
  }
  return ClientMessage{std::move(h)};
}

}  // namespace

std::optional<Json> parseJson(std::string_view text) {
  // Copying or printing a tree recurses: a client's document nested 100,000 deep would end the
  // server there, so it is refused as unreadable.
  if (!common::json_depth_within(text)) return std::nullopt;
  // The last argument turns off exceptions: bad text gives a discarded value, which is tested
  // next.
  Json value = Json::parse(text.begin(), text.end(), nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

// The cheap look at the first character comes before the two scans of the whole text. The depth
// check is the one parseJson makes, so both refuse the same nesting.
bool isJsonObject(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && text[first] == '{' && common::json_depth_within(text) &&
         Json::accept(text.begin(), text.end());
}

// An indent of -1 writes everything on one line.
std::string toText(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Lower case lets ids be compared as plain strings, and matches the ids that readAudioFrame writes
// from raw bytes.
std::optional<std::string> normaliseId(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  std::string out(text);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    // The four dash positions must hold a dash and all the others a hexadecimal digit, so a dash
    // elsewhere is refused too.
    if (dash ? out[i] != '-' : !std::isxdigit(static_cast<unsigned char>(out[i]))) {
      return std::nullopt;
    }
    out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[i])));
  }
  return out;
}

// A missing field, a wrong type and a bad shape give the same error. It names only the key, and
// callers add the path: "start._0." in front of "session: expected an id".
Result<std::string> idField(const Json& holder, const char* key) {
  const auto it = holder.find(key);
  if (it == holder.end() || !it->is_string()) return fail(std::string(key) + ": expected an id");
  auto id = normaliseId(it->get<std::string>());
  if (!id) return fail(std::string(key) + ": expected an id");
  return *id;
}

Result<std::string> stringField(const Json& holder, const char* key) {
  const auto it = holder.find(key);
  if (it == holder.end() || !it->is_string()) return fail(std::string(key) + ": expected a string");
  return it->get<std::string>();
}

// Only the shape is judged here: the version is not compared with kProtocolVersion, and the token
// is passed on unchecked. A missing token stays distinct from an empty one.
Result<Hello> readHello(std::string_view text) {
  const auto value = parseJson(text);
  if (!value || !value->is_object()) return fail("the first message must be a hello object");
  const auto version = value->find("version");
  if (version == value->end() || !isSafeInteger(*version)) {
    return fail("hello.version: expected a whole number");
  }
  Hello hello;
  hello.version = version->get<std::int64_t>();
  hello.timeZone = optionalString(*value, "timeZone").value_or("UTC");
  hello.token = optionalString(*value, "token");
  return hello;
}

Result<ClientMessage> readClientMessage(std::string_view text) {
  const auto value = parseJson(text);
  if (!value) return fail("not JSON");
  // Exactly one key is required, so a message cannot carry two kinds at once.
  if (!value->is_object() || value->size() != 1)
    return fail("expected an object with one kind key");
  const auto first = value->begin();
  const std::string kind = first.key();
  const Json& body = first.value();
  if (!body.is_object()) return fail(kind + ": expected an object");
  if (kind == "start") return readStart(body);
  if (kind == "session") return readSession(body);
  if (kind == "command") return readCommand(body);
  if (kind == "history") return readHistory(body);
  if (kind == "timings") {
    auto t = record(body, "_0", "timings");
    if (!t) return fail(t.error());
    return ClientMessage{TimingsMessage{*t}};
  }
  return fail("unknown kind " + kind);
}

// The layout is 16 bytes of session id, 8 bytes of offset, then 16-bit samples, both numbers with
// the low byte first. A frame of 24 bytes is valid and has no samples; one of 344 bytes has 160.
// An odd size would leave half a sample.
Result<AudioFrame> readAudioFrame(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 24 || bytes.size() % 2 != 0) {
    return fail("an audio frame of " + std::to_string(bytes.size()) + " bytes");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  AudioFrame frame;
  for (std::size_t i = 0; i < 16; ++i) {
    // The index counts bytes, each giving two digits, so dashes before bytes 4, 6, 8 and 10 make
    // the 8-4-4-4-12 shape.
    if (i == 4 || i == 6 || i == 8 || i == 10) frame.session += '-';
    frame.session += kHex[bytes[i] >> 4];
    frame.session += kHex[bytes[i] & 15];
  }
  std::uint64_t offset = 0;
  // Runs from the last byte down so that the first ends up lowest: bytes 0x10, 0x27 and six zeros
  // give 0x2710, or 10000.
  for (int i = 7; i >= 0; --i) offset = (offset << 8) | bytes[16 + static_cast<std::size_t>(i)];
  frame.offset = static_cast<std::int64_t>(offset);
  frame.samples.resize((bytes.size() - 24) / 2);
  for (std::size_t i = 0; i < frame.samples.size(); ++i) {
    // The bytes are joined as an int and then narrowed, which restores the sign: 0xFF and 0xFF
    // give 65535, stored as -1.
    frame.samples[i] = static_cast<std::int16_t>(bytes[24 + 2 * i] | (bytes[25 + 2 * i] << 8));
  }
  return frame;
}

Json statusEvent(Json speech, std::string_view suggestions) {
  Json status = Json::object();
  status["speech"] = std::move(speech);
  // The state becomes a key with an empty record, as in {"suggestions":{"ready":{}}}.
  status["suggestions"][std::string(suggestions)] = Json::object();
  Json event;
  event["status"]["status"] = std::move(status);
  return event;
}

// The outer key names the event and the inner one is a field of its record, so the repeated name
// is intended.
Json libraryEvent(Json library) {
  return {{"library", {{"library", std::move(library)}}}};
}

Json finalEvent(const std::string& session, const std::string& text, bool send) {
  Json body = {{"session", session}, {"text", text}};
  // The key is written only when true; otherwise the event has no "send" at all.
  if (send) body["send"] = true;
  return {{"final", std::move(body)}};
}

Json entryEvent(Json entry, bool recorded) {
  return {{"entry", {{"entry", std::move(entry)}, {"recorded", recorded}}}};
}

Json closedEvent(const std::string& reason) {
  return {{"closed", {{"reason", reason}}}};
}

Json sessionEvent(Json state) {
  // Starts as null; indexing with a key turns it into an object, level by level.
  Json event;
  event["session"]["state"] = std::move(state);
  return event;
}

// The lists are explicit empty arrays and the flags false, so the record keeps its full shape with
// nothing to coach.
Json sessionNoticeEvent(const std::string& session, const std::string& notice) {
  return {{"session",
           {{"state",
             {{"session", session},
              {"callouts", Json::array()},
              {"chips", Json::array()},
              {"struggling", false},
              {"heard", notice},
              {"names", Json::array()},
              {"due", Json::array()},
              {"news", false}}}}}};
}

}  // namespace backend
