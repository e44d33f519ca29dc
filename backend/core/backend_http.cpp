// The backend's HTTP side: health, the sign-in service, the REST endpoints and the test knobs.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "core/backend.hpp"
#include "core/backend_state.hpp"
#include "core/crypto.hpp"
#include "core/library.hpp"
#include "core/text.hpp"
#include "core/wav.hpp"

namespace backend {

namespace {

// Compared with the size of the string, so it counts bytes: a letter outside ASCII uses more than
// one.
constexpr std::size_t kMaxSpeechText = 2000;
// 3,155,760,000 seconds, the furthest a seeded entry's `ago` may lie in the past or the future.
constexpr double kCentury = 100 * 365.25 * 86400;  // seconds

// A whole number in [low, high], written as an integer or as a number without a fraction; nothing
// for anything else, so no value from a test can overflow what it is stored in.
std::optional<std::int64_t> wholeIn(const Json& v, std::int64_t low, std::int64_t high) {
  // Comes before the integer test, which is true for unsigned numbers as well; read as signed, a
  // value above the signed maximum would turn negative. A negative `high` is ruled out first
  // because its cast to unsigned would be huge and let everything through.
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (high < 0 || u > static_cast<std::uint64_t>(high)) return std::nullopt;
    return static_cast<std::int64_t>(u) >= low ? std::optional(static_cast<std::int64_t>(u))
                                               : std::nullopt;
  }
  if (v.is_number_integer()) {
    const auto i = v.get<std::int64_t>();
    return i >= low && i <= high ? std::optional(i) : std::nullopt;
  }
  // 5.0 gives 5 and 5.5 gives nothing. The range is tested before the cast because converting a
  // double that does not fit the integer type is undefined.
  if (v.is_number_float()) {
    const double d = v.get<double>();
    if (!std::isfinite(d) || d != std::floor(d) || d < static_cast<double>(low) ||
        d > static_cast<double>(high)) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

// Both bounds are included and fractions are allowed. Text, booleans and null are not numbers
// here, so they give nothing.
std::optional<double> numberIn(const Json& v, double low, double high) {
  if (!v.is_number()) return std::nullopt;
  const double d = v.get<double>();
  return std::isfinite(d) && d >= low && d <= high ? std::optional(d) : std::nullopt;
}

HttpResponse outOfRange(const std::string& what, const std::string& range) {
  return errorResponse(400, "invalid_request", what + ": expected " + range);
}

// A 204 answer has no body, so the content type is cleared as well.
HttpResponse noContent() {
  HttpResponse r;
  r.status = 204;
  r.contentType.clear();
  return r;
}

HttpResponse wavResponse(std::string wav) {
  HttpResponse r;
  r.contentType = "audio/wav";
  r.body = std::move(wav);
  return r;
}

std::optional<std::string> bearer(const HttpRequest& request) {
  const std::string header = request.header("authorization");
  constexpr std::string_view kPrefix = "Bearer ";
  // The prefix must match exactly, capital and space included, and something must follow it:
  // "Bearer " alone counts as no token.
  if (header.size() <= kPrefix.size() || header.compare(0, kPrefix.size(), kPrefix) != 0) {
    return std::nullopt;
  }
  return header.substr(kPrefix.size());
}

// A soft tone for seeded entries that come with a recording.
std::vector<std::int16_t> tone(double seconds) {
  // The length is held between a tenth of a second and ten seconds, so an entry of 60 seconds gets
  // a tone of 10 and one of 0 still has samples.
  const auto count = static_cast<std::size_t>(std::clamp(seconds, 0.1, 10.0) * kSampleRate);
  std::vector<std::int16_t> samples(count);
  for (std::size_t i = 0; i < count; ++i) {
    // The peak of 3000 is well inside the 16-bit range of ±32767, so the cast cannot overflow.
    samples[i] = static_cast<std::int16_t>(
        3000 * std::sin(2 * M_PI * 440.0 * static_cast<double>(i) / kSampleRate));
  }
  return samples;
}

}  // namespace

// The order of the checks matters. Health and control requests are answered before the log line is
// written, so polling the log does not fill it. The sign-in paths come before the `/v1/` check
// because they are how a client gets the token that check asks for.
HttpResponse Backend::http(const HttpRequest& request) {
  const std::string& path = request.path;
  const Millis now = nowMillis();
  if (path == "/health") {
    if (request.method != "GET") return errorResponse(405, "method_not_allowed", "use GET");
    // The value of `speech` is just the name of the first key in the status object, without its
    // details.
    return jsonResponse(200, {{"service", "quillo-backend"},
                              {"uid", static_cast<std::int64_t>(getuid())},
                              {"pid", static_cast<std::int64_t>(getpid())},
                              {"data", options_.dataFolder},
                              {"control", options_.control},
                              {"speech", speechStatus().begin().key()}});
  }
  if (path.starts_with("/control/")) {
    // With the knobs off the answer is the same as for an unknown path. The loopback test comes
    // second, so only a backend with the knobs on ever answers 403 here.
    if (!options_.control) return errorResponse(404, "not_found", "no such path");
    if (!request.loopback)
      return errorResponse(403, "forbidden", "the control endpoint is loopback only");
    return control(request);
  }
  // The log never holds query strings: they carry codes and challenges.
  logReceived({{"kind", "http"}, {"method", request.method}, {"path", path}});
  if (path == "/auth/v1/authorize") {
    if (request.method != "GET") return errorResponse(405, "method_not_allowed", "use GET");
    return auth_.authorize(request, now);
  }
  if (path == "/auth/v1/token") {
    if (request.method != "POST") return errorResponse(405, "method_not_allowed", "use POST");
    return auth_.token(request, now);
  }
  if (path.starts_with("/v1/")) {
    // A missing header and a token that accountOf does not accept end in the same 401. `api` is
    // called only from here, so it can rely on an account that came from the token.
    const auto token = bearer(request);
    const auto account = token ? auth_.accountOf(*token, now) : std::nullopt;
    if (!account) return errorResponse(401, "unauthorized", "a valid bearer token is required");
    return api(request, *account);
  }
  return errorResponse(404, "not_found", "no such path");
}

// Each path accepts one method and answers 405 to the others. The account comes from the token and
// never from the request, so a caller can name only its own recordings and delete only its own
// account.
HttpResponse Backend::api(const HttpRequest& request, AccountId account) {
  const std::string& path = request.path;
  constexpr std::string_view kRecordings = "/v1/recordings/";
  if (path.starts_with(kRecordings)) {
    if (request.method != "GET") return errorResponse(405, "method_not_allowed", "use GET");
    // The rest of the path must be an id, and only its normalised form goes to the store; anything
    // else is refused before the lookup.
    const auto id = normaliseId(std::string_view(path).substr(kRecordings.size()));
    if (!id) return errorResponse(400, "invalid_request", "a recording is named by its entry's id");
    auto samples = store_.recording(account, *id);
    if (!samples) return errorResponse(404, "not_found", "no recording for that entry");
    return wavResponse(encodeWav(*samples, kSampleRate));
  }
  if (path == "/v1/speech") {
    if (request.method != "GET") return errorResponse(405, "method_not_allowed", "use GET");
    const std::string text = request.param("text");
    // Text made of spaces, tabs and line breaks alone is treated like missing text.
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
      return errorResponse(400, "invalid_request", "text is required");
    }
    if (text.size() > kMaxSpeechText)
      return errorResponse(413, "too_long", "the text is too long to speak");
    HttpResponse r;
    // The answer is left as a task so that the synthesiser does not run inside this call. The task
    // holds copies of the function and the text, because the request and this call may be gone
    // when it runs. Without a `speak` function it ends in the same 502 as a failed synthesis.
    r.deferred = [speak = options_.speak, text] {
      auto wav = speak ? speak(text) : Result<std::string>(fail("no synthesiser"));
      return wav ? wavResponse(std::move(*wav)) : errorResponse(502, "speech_failed", wav.error());
    };
    return r;
  }
  if (path == "/v1/account") {
    if (request.method != "DELETE") return errorResponse(405, "method_not_allowed", "use DELETE");
    deleteAccount(account);
    return noContent();
  }
  return errorResponse(404, "not_found", "no such path");
}

// Works from the outside in: connections are told first, then open dictations are dropped, and the
// stored data goes last, so no dictation of this account is still held when its rows are deleted.
void Backend::deleteAccount(AccountId account) {
  for (auto& [id, c] : connections_) {
    // A connection that has not signed in has no account and never matches. One already marked
    // done is not told again.
    if (c->account == account && !c->done) reject(*c, "deleted");
  }
  for (auto it = dictations_.begin(); it != dictations_.end();) {
    // `erase` returns the following iterator, so the loop must step forward itself only when it
    // keeps the dictation.
    it = it->second->account == account ? dictations_.erase(it) : std::next(it);
  }
  if (auto done = store_.deleteAccount(account); !done) {
    std::fprintf(stderr, "backend: account %lld not deleted: %s\n", static_cast<long long>(account),
                 done.error().c_str());
  }
}

// Called only by `http`, after the checks for the option and for loopback. An empty body becomes
// an empty object, so knobs that need no input can be posted without one.
HttpResponse Backend::control(const HttpRequest& request) {
  const std::string name = request.path.substr(std::string_view("/control/").size());
  const std::string& method = request.method;
  Json body = Json::object();
  if (!request.body.empty()) {
    auto parsed = parseJson(request.body);
    if (!parsed) return errorResponse(400, "invalid_request", "the body must be JSON");
    body = std::move(*parsed);
  }
  const auto devAccount = [&] {
    return store_.accountFor(options_.auth.email, options_.auth.name);
  };

  if (name == "log" && method == "GET") {
    // Entries strictly after `since` are returned, so a poller passes the last number it saw: 7
    // gives 8 and later. A missing or non-numeric value counts as 0.
    const std::int64_t since =
        request.param("since").empty() ? 0 : std::atoll(request.param("since").c_str());
    Json entries = Json::array();
    for (const auto& e : log_) {
      if (e["seq"].get<std::int64_t>() > since) entries.push_back(e);
    }
    return jsonResponse(200, {{"entries", std::move(entries)}});
  }
  if (name == "log" && method == "DELETE") {
    // The sequence counter is not reset, so numbers keep rising and a poller's `since` stays valid
    // after a clear.
    log_.clear();
    return noContent();
  }
  // The log's GET and DELETE are dealt with above; everything below is POST only.
  if (method != "POST") return errorResponse(405, "method_not_allowed", "use POST");
  if (name == "knobs") {
    if (!body.is_object()) return errorResponse(400, "invalid_request", "expected an object");
    // Checked whole before any is set, so a refused request changes nothing.
    SessionKnobs knobs = knobs_;
    AuthKnobs authKnobs = auth_.knobs;
    for (const auto& [key, v] : body.items()) {
      const auto range = [&](std::int64_t low, std::int64_t high) {
        return outOfRange(
            key, "a whole number from " + std::to_string(low) + " to " + std::to_string(high));
      };
      if (key == "dropAfterFrames") {
        // Null removes the limit. Zero is refused, as the count starts at 1.
        if (v.is_null()) {
          knobs.dropAfterFrames.reset();
        } else if (const auto n = wholeIn(v, 1, 1'000'000'000)) {
          knobs.dropAfterFrames = n;
        } else {
          return range(1, 1'000'000'000);
        }
      } else if (key == "answerPings" || key == "duplicateFinals") {
        if (!v.is_boolean()) return outOfRange(key, "true or false");
        (key == "answerPings" ? knobs.answerPings : knobs.duplicateFinals) = v.get<bool>();
      } else if (key == "finalDelayMs") {
        const auto n = wholeIn(v, 0, 3'600'000);
        if (!n) return range(0, 3'600'000);
        knobs.finalDelayMs = *n;
      } else if (key == "suppressFinals") {
        const auto n = wholeIn(v, 0, 1'000'000);
        if (!n) return range(0, 1'000'000);
        knobs.suppressFinals = *n;
      } else if (key == "finalText") {
        if (!v.is_null() && !v.is_string()) return outOfRange(key, "a text or null");
        // Null removes the fixed text, while an empty string is a value and counts as set.
        knobs.finalText = v.is_null() ? std::nullopt : std::optional(v.get<std::string>());
      } else if (key == "minVersion") {
        const auto n = wholeIn(v, -1'000'000'000, 1'000'000'000);
        if (!n) return range(-1'000'000'000, 1'000'000'000);
        knobs.minVersion = *n;
      } else if (key == "holdSpeech") {
        if (!v.is_null() && v != "asleep" && v != "loading") {
          return outOfRange(key, "\"asleep\", \"loading\" or null");
        }
        knobs.holdSpeech = v.is_null() ? std::nullopt : std::optional(v.get<std::string>());
      } else if (key == "refuseTokens" || key == "refreshStatusTimes") {
        // The upper bound also keeps the casts to int below within range.
        const auto n = wholeIn(v, 0, 1'000'000);
        if (!n) return range(0, 1'000'000);
        (key == "refuseTokens" ? authKnobs.refuseTokens : authKnobs.refreshStatusTimes) =
            static_cast<int>(*n);
      } else if (key == "refreshStatus") {
        // It becomes the status line of an answer.
        const auto n = wholeIn(v, 100, 599);
        if (!n) return range(100, 599);
        authKnobs.refreshStatus = static_cast<int>(*n);
        // A status on its own is armed for one use: {"refreshStatus": 503} with the count at 0
        // sets it to 1. A count in the same request wins, even if it is 0, and a count still above
        // 0 is left alone.
        if (authKnobs.refreshStatusTimes == 0 && !body.contains("refreshStatusTimes")) {
          authKnobs.refreshStatusTimes = 1;
        }
      } else if (key == "expiresIn") {
        // Up to ten years, so the expiry stays far from any overflow.
        const auto n = wholeIn(v, 0, 315'360'000);
        // 315,360,000 is 3650 days of 86,400 seconds. Zero is accepted.
        if (!n) return range(0, 315'360'000);
        authKnobs.expiresIn = *n;
      } else {
        return errorResponse(400, "invalid_request", "unknown knob " + key);
      }
    }
    // Both sets are stored before the steps below, which read them to bring open connections into
    // line.
    knobs_ = knobs;
    auth_.knobs = authKnobs;
    if (body.contains("dropAfterFrames")) {
      // Each connection counts down its own frames, so a new limit has to be copied into those
      // already open. This happens only when the request names the knob; setting another one
      // leaves running counts alone.
      for (auto& [id, c] : connections_) c->framesLeft = knobs_.dropAfterFrames;
    }
    if (body.contains("holdSpeech")) sendStatus();
    if (body.contains("answerPings")) {
      for (auto& [id, c] : connections_) {
        // Connections that have not finished their hello, or are already ending, are left as they
        // are.
        if (c->done || !c->greeted) continue;
        if (knobs_.answerPings) {
          c->sink->resumeReading();
        } else {
          c->sink->stopReading();
        }
      }
    }
    // Every knob is reported and unset ones are null, so posting an empty object reads the
    // settings without changing them.
    return jsonResponse(
        200, {{"dropAfterFrames", knobs_.dropAfterFrames ? Json(*knobs_.dropAfterFrames) : Json()},
              {"answerPings", knobs_.answerPings},
              {"finalDelayMs", knobs_.finalDelayMs},
              {"suppressFinals", knobs_.suppressFinals},
              {"duplicateFinals", knobs_.duplicateFinals},
              {"finalText", knobs_.finalText ? Json(*knobs_.finalText) : Json()},
              {"minVersion", knobs_.minVersion},
              {"holdSpeech", knobs_.holdSpeech ? Json(*knobs_.holdSpeech) : Json()},
              {"refuseTokens", auth_.knobs.refuseTokens},
              {"refreshStatus", auth_.knobs.refreshStatus},
              {"refreshStatusTimes", auth_.knobs.refreshStatusTimes},
              {"expiresIn", auth_.knobs.expiresIn}});
  }
  if (name == "coach") return seedCoaching(body);
  if (name == "reset") {
    // Noted before the knobs are cleared: clients hear of the status again only if it was being
    // held. Stored libraries and history are not touched by a reset.
    const bool held = knobs_.holdSpeech.has_value();
    knobs_ = SessionKnobs{};
    estimateRules_ = EstimateRules{};
    auth_.knobs = AuthKnobs{};
    log_.clear();
    if (held) sendStatus();
    return noContent();
  }
  if (name == "drop") {
    // Dropping a connection ends it at once, which takes it out of `connections_`: pick them first.
    std::vector<std::shared_ptr<ConnectionSink>> live;
    for (auto& [id, c] : connections_) {
      if (c->done) continue;
      // Marked before any sink is dropped, so the other loops over connections already pass it by.
      // The list shares ownership of the sinks, which keeps each one alive through its `drop` even
      // after its connection is erased.
      c->done = true;
      live.push_back(c->sink);
    }
    for (const auto& sink : live) sink->drop();
    return jsonResponse(200, {{"dropped", live.size()}});
  }
  if (name == "send") {
    int sent = 0;
    for (auto& [id, c] : connections_) {
      if (c->done || !c->greeted) continue;
      // The raw text goes out exactly as given, so it need not be a valid event. It wins if a
      // `closed` reason is given too.
      if (body.contains("raw") && body["raw"].is_string()) {
        c->sink->sendText(body["raw"].get<std::string>());
      } else if (body.contains("closed") && body["closed"].is_string()) {
        reject(*c, body["closed"].get<std::string>());
      } else {
        return errorResponse(400, "invalid_request", "send needs raw text or a closed reason");
      }
      ++sent;
    }
    return jsonResponse(200, {{"sent", sent}});
  }
  if (name == "token") {
    auto account = devAccount();
    if (!account) return errorResponse(500, "server_error", account.error());
    // Issues tokens for the configured account directly, without going through the sign-in pages.
    auto issued = auth_.issue(account->id, nowMillis());
    if (!issued) return errorResponse(500, "server_error", issued.error());
    return jsonResponse(200, *issued);
  }
  if (name == "library") {
    auto account = devAccount();
    if (!account) return errorResponse(500, "server_error", account.error());
    auto library = seededLibrary(body, nowMillis());
    if (!library) return errorResponse(400, "invalid_request", library.error());
    // The seeded library replaces the stored one whole; nothing from the old one is merged in.
    saveLibrary(account->id, *library);
    sendLibrary(account->id);
    return noContent();
  }
  if (name == "history") return seedHistory(body);
  return errorResponse(404, "not_found", "no such knob");
}

// Works in two passes: every entry is checked and built first, then all are stored. An entry that
// is refused therefore leaves the history unchanged. The body may be a bare list or an object with
// the list under `entries`.
HttpResponse Backend::seedHistory(const Json& body) {
  const Json& list = body.is_array() ? body : body.value("entries", Json());
  if (!list.is_array()) return errorResponse(400, "invalid_request", "expected a list of entries");
  auto account = store_.accountFor(options_.auth.email, options_.auth.name);
  if (!account) return errorResponse(500, "server_error", account.error());
  const Millis now = nowMillis();
  // The flag beside each row says whether it also gets a recording.
  std::vector<std::pair<StoredEntry, bool>> rows;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Json& e = list[i];
    // Names the entry in error messages, as in "entries[2].date: expected a date".
    const std::string at = "entries[" + std::to_string(i) + "]";
    if (!e.is_object() || !e.value("text", Json()).is_string()) {
      return errorResponse(400, "invalid_request", at + ": an entry needs a text");
    }
    Millis date = now;
    // A `date` wins over `ago`, and with neither the entry is dated now. An `ago` of 1.5 means
    // 1500 milliseconds back; a negative one lies in the future.
    if (e.contains("date")) {
      const auto parsed =
          e["date"].is_string() ? parseIsoDate(e["date"].get<std::string>()) : std::nullopt;
      if (!parsed) return errorResponse(400, "invalid_request", at + ".date: expected a date");
      date = *parsed;
    } else if (e.contains("ago")) {
      const auto ago = numberIn(e["ago"], -kCentury, kCentury);
      if (!ago) return outOfRange(at + ".ago", "seconds, at most a century either way");
      date = now - static_cast<Millis>(*ago * 1000);
    }
    std::string id = randomUuid();
    if (e.contains("id")) {
      const auto given =
          e["id"].is_string() ? normaliseId(e["id"].get<std::string>()) : std::nullopt;
      if (!given) return errorResponse(400, "invalid_request", at + ".id: expected an id");
      id = *given;
    }
    const std::string text = e["text"].get<std::string>();
    const TextFigures f = countText(text);
    // Present numbers must make sense: the statistics add and divide them.
    const auto given = [&](const char* key) { return e.contains(key) && !e[key].is_null(); };
    for (const char* key : {"duration", "speakingSeconds"}) {
      if (given(key) && !numberIn(e[key], 0, 86'400))
        return outOfRange(at + "." + key, "seconds from 0 to 86400");
    }
    if (given("struggles") && !wholeIn(e["struggles"], 0, 1'000'000))
      return outOfRange(at + ".struggles", "a whole number from 0 to 1000000");
    // Without a duration the entry is given 0.4 seconds for each word: 50 words make 20 seconds.
    const double duration =
        given("duration") ? e["duration"].get<double>() : static_cast<double>(f.words) * 0.4;
    Json entry = {
        {"id", id}, {"date", formatIsoMillis(date)}, {"text", text}, {"duration", duration}};
    // Optional texts of another type are left out without an error, unlike the numbers above.
    for (const char* key : {"app", "bundleID", "site", "spoken"}) {
      if (e.value(key, Json()).is_string()) entry[key] = e[key];
    }
    if (given("speakingSeconds")) entry["speakingSeconds"] = e["speakingSeconds"];
    // Stored in its whole form, so 3.0 is written as 3.
    if (given("struggles")) entry["struggles"] = *wholeIn(e["struggles"], 0, 1'000'000);
    if (e.value("translations", Json()).is_array()) entry["translations"] = e["translations"];
    // The figures are read back from `entry`, and its text is made here too, so every optional
    // field must be set before this point.
    StoredEntry row{id, date, text,
                    EntryFigures{date, duration, f.words, f.fillers, f.repetitions,
                                 entry.value("struggles", std::int64_t{0}), entry.value("app", ""),
                                 entry.value("bundleID", ""), entry.value("site", "")},
                    toText(entry)};
    rows.emplace_back(std::move(row),
                      e.value("recorded", Json()).is_boolean() && e["recorded"].get<bool>());
  }
  for (const auto& [row, recorded] : rows) {
    if (auto kept = store_.putEntry(account->id, row); !kept) {
      return errorResponse(500, "server_error", kept.error());
    }
    // The tone's length follows the entry's duration within the limits of `tone`, and it is stored
    // only once its entry has been.
    if (recorded) store_.putRecording(account->id, row.id, tone(row.figures.duration));
  }
  // Sent once after the last row, so clients get a single update for the whole seed.
  sendLibrary(account->id);
  return jsonResponse(200, {{"stored", rows.size()}});
}

}  // namespace backend
