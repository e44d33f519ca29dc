// The backend's sessions and endpoints driven as the client drives them, without sockets: executors
// run at once and a fake recogniser records what it was fed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <numeric>
#include <sstream>

#include "core/backend.hpp"
#include "core/coach.hpp"
#include "core/crypto.hpp"

namespace backend {
namespace {

// A posted task runs inside the call to post, so when a call into the backend returns, the work it
// posted is done too. That is why the tests can read a sink on the line after a send, with no
// waiting or locking.
struct InlineExecutor : Executor {
  void post(std::function<void()> task) override {
    // While holding is set, tasks queue up in the order they were posted, which lets a test slip
    // in other messages between a request and its work.
    if (holding) {
      held.push_back(std::move(task));
    } else {
      task();
    }
  }
  // The delay is dropped and the task is just kept. Nothing in these tests runs what is in
  // delayed, so an effect the backend schedules for later does not happen here.
  void postAfter(std::chrono::milliseconds, std::function<void()> task) override {
    delayed.push_back(std::move(task));
  }
  // Runs what was posted while holding, as a busy worker would, later.
  void release() {
    // The flag is cleared before the loop, so a task that posts another one has it run at once
    // instead of queued again with nobody to release it.
    holding = false;
    // The exchange takes the list out of held first. The loop then walks a vector of its own,
    // which no running task can grow or reallocate.
    for (auto& task : std::exchange(held, {})) task();
  }
  std::vector<std::function<void()>> delayed, held;
  bool holding = false;
};

// Stands in for the client's end of one connection. It keeps the parsed messages in order of
// arrival, and the flags hold the state last asked for.
struct Sink : ConnectionSink {
  void sendText(std::string text) override { events.push_back(Json::parse(text)); }
  // An empty closed means the connection is still open, as the tests check it that way. A close
  // without a reason must therefore store some text.
  void close(std::string reason) override { closed = reason.empty() ? "closed" : reason; }
  void drop() override { dropped = true; }
  void stopReading() override { reading = false; }
  void resumeReading() override { reading = true; }
  bool reading = true;
  std::vector<Json> events;
  std::string closed;
  bool dropped = false;
  // Each message is an object whose key names its kind. For {"final": {...}}, kind("final")
  // returns the inner object, in order of arrival. With no match the result is empty, so a caller
  // that takes back() must be sure that one has arrived.
  std::vector<Json> kind(const std::string& name) const {
    std::vector<Json> out;
    for (const auto& e : events) {
      if (e.contains(name)) out.push_back(e[name]);
    }
    return out;
  }
};

// Its answers do not depend on the audio: heard gives partial and finish gives text, as they are
// at the time of the call. A test sets them beforehand. Samples of each utterance are appended to
// the one list fed, so a second recognition of the same audio would show as a longer list.
struct FakeRecognizer : Recognizer {
  struct Fake : Utterance {
    // The utterance keeps a reference, so the recogniser must outlive it. The fixture sees to that
    // by destroying its backend before its recognizer.
    explicit Fake(FakeRecognizer& r) : owner(r) {}
    void feed(std::span<const std::int16_t> s) override {
      owner.fed.insert(owner.fed.end(), s.begin(), s.end());
    }
    Hearing heard() override { return said(owner.partial); }
    Hearing finish() override { return said(owner.text); }
    FakeRecognizer& owner;
  };
  // The words of a text, 300 ms each.
  static Hearing said(const std::string& text) {
    Hearing h{text, {}, {}, 0, 0};
    std::istringstream words(text);
    // audioMs doubles as the start of the next word. "hello world" gives hello 0 to 300, world 300
    // to 600, and audioMs ends at 600. An empty text gives no words and 0.
    for (std::string w; words >> w; h.audioMs += 300)
      h.words.push_back({w, h.audioMs, h.audioMs + 300});
    return h;
  }
  std::unique_ptr<Utterance> start() override { return std::make_unique<Fake>(*this); }
  std::vector<std::int16_t> fed;
  std::string partial;
  // Lower case on purpose of the checks: the finals are expected as "Hello world", so the capital
  // must come from the backend's formatting and not from here.
  std::string text = "hello world";
};

// The default session of the helpers below. The same id names the history entry and the recording
// that a finished dictation leaves, as the tests ask for /v1/recordings/ with it.
constexpr const char* kSession = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Builds a binary audio message: 16 bytes of session id, 8 bytes of offset, then the samples at 2
// bytes each, numbers with the low byte first. The header is thus 24 bytes. The offset counts
// samples, not bytes.
std::vector<std::uint8_t> frame(const std::string& session, std::int64_t offset,
                                std::span<const std::int16_t> samples) {
  std::vector<std::uint8_t> bytes;
  // Takes two hex digits at a time: the extra ++i at the end of the body and the one in the loop
  // header step past a pair, while a dash steps by one. "0f8f" becomes 0x0f, 0x8f. This relies on
  // dashes falling between pairs, as they do in a UUID.
  for (std::size_t i = 0; i < session.size(); ++i) {
    if (session[i] == '-') continue;
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(session.substr(i, 2), nullptr, 16)));
    ++i;
  }
  // 800 is 0x320, so it goes out as 20 03 and six zero bytes. The cast to unsigned makes a
  // negative offset, which one test sends, go out as its two's complement bits: -5 starts with fb
  // and the rest is ff.
  for (int i = 0; i < 8; ++i)
    bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(offset) >> (8 * i)));
  for (const auto s : samples) {
    bytes.push_back(static_cast<std::uint8_t>(s & 0xff));
    // The cast to 16 bits without a sign keeps the sign from being carried into the shift. A
    // sample of -1 becomes ff ff.
    bytes.push_back(static_cast<std::uint8_t>((static_cast<std::uint16_t>(s) >> 8) & 0xff));
  }
  return bytes;
}

// Gives each test a folder, a store and a backend of its own. Messages and requests are passed to
// the backend by direct calls, and the replies are read from a Sink or from the returned
// HttpResponse.
class Session : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep test processes that run side by side out of each
    // other's database.
    folder = std::filesystem::temp_directory_path() /
             ("backend-test-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids are reused, so a folder left by a run that was cut short could have this very
    // name. Its entries would spoil the counts the tests expect.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    boot();
    // The token comes from the control endpoint, so boot has to come first. It stays valid after a
    // later boot, because that opens the same database again.
    accessToken = (*parseJson(http("POST", "/control/token").body))["access_token"];
  }
  void TearDown() override {
    // The backend was built on a reference to the store, so it has to go first. The folder is
    // deleted last, once the database in it is closed.
    backend.reset();
    store.reset();
    std::filesystem::remove_all(folder);
  }
  // `ready` false: the recogniser is still to be loaded.
  void boot(bool ready = true) {
    // Called a second time, this acts as a restart: the old backend and store go, in that order,
    // and the same file is opened again with what was stored in it. The fake recogniser and the
    // executors stay as they are.
    backend.reset();
    store.reset();
    auto opened = Store::open((folder / "backend.sqlite3").string());
    ASSERT_TRUE(opened) << opened.error();
    store = std::move(*opened);
    BackendOptions options;
    options.auth = {"pk_test", "dev@example.com", "Dev"};
    // The tests reach /control/ through this option: tokens, knobs, seeded history and the log
    // come from there.
    options.control = true;
    // Null in Session, and the status then reports suggestions as off. Coaching sets it before
    // boot, as the options are put together here.
    options.words = words;
    backend = std::make_unique<Backend>(*store, loop, workers, options);
    if (ready) backend->useRecognizer(fake());
  }
  std::shared_ptr<Recognizer> fake() {
    // This constructor makes a pointer that owns nothing: the first argument is an empty owner,
    // the second is what get() returns. Dropping the last copy deletes nothing, which it must not,
    // as recognizer is a member of the fixture.
    return std::shared_ptr<Recognizer>(std::shared_ptr<Recognizer>(), &recognizer);
  }
  // Takes the value that kind("status") returns, which holds a further "status" inside, so the
  // speech state sits two levels down.
  static Json speechOf(const Json& status) { return status["status"]["speech"]; }

  // Without withToken the request carries no authorization header. The control endpoints are
  // called that way, and the /v1/ ones must answer 401 to it.
  HttpResponse http(const std::string& method, const std::string& target,
                    const std::string& body = "", bool withToken = false) {
    return httpAs(withToken ? accessToken : "", method, target, body);
  }
  // A request with `token` as its bearer (none when empty).
  HttpResponse httpAs(const std::string& token, const std::string& method,
                      const std::string& target, const std::string& body = "") {
    HttpRequest r;
    r.method = method;
    EXPECT_TRUE(parseTarget(target, r.path, r.query));
    r.body = body;
    if (!token.empty()) r.headers["authorization"] = "Bearer " + token;
    return backend->http(r);
  }

  // Opens a connection and sends the hello as its first message. On return the answer to the hello
  // is already in the sink, or the refusal and its reason.
  std::pair<ConnectionId, std::shared_ptr<Sink>> connect(Json hello) {
    auto sink = std::make_shared<Sink>();
    const ConnectionId id = backend->open(sink);
    backend->text(id, hello.dump());
    return {id, sink};
  }
  std::pair<ConnectionId, std::shared_ptr<Sink>> connect() { return connectAs(accessToken); }
  std::pair<ConnectionId, std::shared_ptr<Sink>> connectAs(const std::string& token) {
    return connect({{"version", 0}, {"timeZone", "UTC"}, {"token", token}});
  }
  // An access token of another account than the dev one, as the sign-in service would issue it.
  std::string tokenOfAnotherAccount() {
    // The store is given the hash of the token and the caller gets the token itself, the one the
    // client would send. Writing to the store directly gets round /control/token, which hands out
    // tokens of the dev account.
    const auto other = store->accountFor("other@example.com", "Other");
    EXPECT_TRUE(other);
    const std::string token = randomToken();
    EXPECT_TRUE(store->putToken(sha256Base64url(token), {"access", other->id, INT64_MAX, false}));
    return token;
  }
  void send(ConnectionId id, const Json& message) { backend->text(id, message.dump()); }
  // The offset is the position of the first sample within the dictation. To resend part of a
  // recording, pass the same number as the offset and as the start of the span.
  void sendAudio(ConnectionId id, std::int64_t offset, std::span<const std::int16_t> samples,
                 const std::string& session = kSession) {
    const auto bytes = frame(session, offset, samples);
    backend->binary(id, bytes);
  }
  // The count is the length of the whole dictation, not of the last frame. The final is held back
  // until that many samples have come in; with 0 it needs no audio and comes at once.
  static Json finish(std::int64_t samples, const std::string& session = kSession) {
    return {{"session", {{"id", session}, {"message", {{"finish", {{"samples", samples}}}}}}}};
  }
  static Json start(const std::string& session = kSession) {
    return {
        {"start",
         {{"_0",
           {{"session", session}, {"app", "editor"}, {"debug", false}, {"formatModel", "q7"}}}}}};
  }
  // Reads the log as JSON through the control endpoint. Tests count its "error" entries to see
  // that bad input was noted though the connection stayed open.
  std::vector<Json> log() { return (*parseJson(http("GET", "/control/log").body))["entries"]; }
  // One history page on a connection: its entries' texts, each followed by a space, and whether
  // older and newer entries exist.
  std::tuple<std::string, bool, bool> historyPage(ConnectionId id, const Sink& sink,
                                                  const Json& pageVariant, int limit,
                                                  const std::string& search = "") {
    send(id,
         {{"history", {{"_0", {{"search", search}, {"page", pageVariant}, {"limit", limit}}}}}});
    // The reply to the request above is the last page in the sink, since the request was handled
    // before send returned.
    const Json p = sink.kind("page").back();
    std::string texts;
    for (const auto& e : p["entries"]) texts += e["text"].get<std::string>() + " ";
    return {texts, p["older"].get<bool>(), p["newer"].get<bool>()};
  }

  std::filesystem::path folder;
  // One executor for the backend's own loop and one for the slow work. Holding just the workers
  // keeps a recognition pending while messages are still handled.
  InlineExecutor loop, workers;
  FakeRecognizer recognizer;
  std::unique_ptr<Store> store;
  // Declared after the executors, the recogniser and the store it uses. Members are destroyed in
  // reverse order, so it goes before them even when TearDown did not reset it.
  std::unique_ptr<Backend> backend;
  std::string accessToken;
  std::shared_ptr<const WordTable> words;
};

// The same, with the coaching engine's tables.
class Coaching : public Session {
 protected:
  void SetUp() override {
    // The table must be in words before Session::SetUp runs, as boot copies the pointer into the
    // backend's options.
    auto loaded = WordTable::load(QUILLO_WORD_TABLE);
    ASSERT_TRUE(loaded) << loaded.error();
    words = *loaded;
    Session::SetUp();
  }
  // Speaks one whole dictation. The audio is the same 1600 samples for each text, as the words
  // come from the fake; on return the final is in the sink. The start names no app, so it also
  // shows that field can be left out.
  void dictate(ConnectionId id, const std::string& session, const std::string& text) {
    recognizer.text = text;
    send(id,
         {{"start", {{"_0", {{"session", session}, {"debug", false}, {"formatModel", "q7"}}}}}});
    std::vector<std::int16_t> samples(1600, 100);
    sendAudio(id, 0, samples, session);
    send(id, {{"session", {{"id", session}, {"message", {{"finish", {{"samples", 1600}}}}}}}});
  }
  // The id marks the command, not the thing it works on. A command whose id was already used is
  // not applied again, so each new one needs a fresh id.
  static Json command(const std::string& id, Json body) {
    return {{"command", {{"_0", std::move(body)}, {"id", id}}}};
  }
};

TEST_F(Session, HelloIsCheckedThenStatusAndLibraryGoOutAtOnce) {
  struct Case {
    Json hello;
    // The reason is expected twice: in a "closed" message the client can read, and as the reason
    // of the close itself.
    std::string closedWith;
  } cases[] = {
      {{{"version", 0}, {"timeZone", "UTC"}}, "unauthorized"},
      {{{"version", 0}, {"token", "not-a-token"}}, "unauthorized"},
      {{{"version", -1}, {"token", accessToken}}, "outdated"},
  };
  for (const auto& c : cases) {
    auto [id, sink] = connect(c.hello);
    ASSERT_EQ(sink->events.size(), 1u) << c.hello;
    EXPECT_EQ(sink->events[0]["closed"]["reason"], c.closedWith);
    EXPECT_EQ(sink->closed, c.closedWith);
  }
  // Valid JSON but not an object. It is closed with a reason and without a message beforehand.
  auto [bad, badSink] = connect(Json("not a hello"));
  EXPECT_TRUE(badSink->events.empty());
  EXPECT_FALSE(badSink->closed.empty());

  auto [id, sink] = connect();
  // The order is fixed: status first, library second. Other tests here read events[0] and
  // events[1] by position after connecting.
  ASSERT_EQ(sink->events.size(), 2u);
  EXPECT_TRUE(sink->events[0]["status"]["status"]["speech"].contains("ready"));
  EXPECT_TRUE(sink->events[0]["status"]["status"]["suggestions"].contains("off"));
  const Json library = sink->events[1]["library"]["library"];
  EXPECT_EQ(library["stats"]["dictations"], 0);
  EXPECT_EQ(library["settings"]["format"], true);
  EXPECT_TRUE(sink->closed.empty());
}

TEST_F(Session, OnlyALiveAccessTokenOfALiveAccountOpensASessionOrTheApi) {
  // Tries the token both ways in. There is no recording under kSession, so a 404 instead of the
  // 401 would mean that the token had been accepted.
  const auto refused = [&](const std::string& what, const std::string& token) {
    auto [id, sink] = connectAs(token);
    ASSERT_EQ(sink->events.size(), 1u) << what;
    EXPECT_EQ(sink->events[0], Json({{"closed", {{"reason", "unauthorized"}}}})) << what;
    EXPECT_EQ(httpAs(token, "GET", std::string("/v1/recordings/") + kSession).status, 401) << what;
  };
  refused("a refresh token", (*parseJson(http("POST", "/control/token").body))["refresh_token"]);
  // The lifetime is applied when a token is issued. The next token has run out at once, while the
  // fixture's own, issued earlier, still works for the deletion below.
  http("POST", "/control/knobs", R"({"expiresIn":0})");
  refused("an expired access token",
          (*parseJson(http("POST", "/control/token").body))["access_token"]);
  // The 204 shows the token was good up to this point, so its refusal afterwards is due to the
  // deleted account.
  ASSERT_EQ(http("DELETE", "/v1/account", "", true).status, 204);
  refused("a token of a deleted account", accessToken);
}

TEST_F(Session, AnotherAccountCanNeitherSeeNorChangeADictationOrItsHistory) {
  auto [a, aSink] = connect();
  auto [b, bSink] = connectAs(tokenOfAnotherAccount());
  ASSERT_EQ(bSink->events.size(), 2u);  // let in, to an account of its own
  std::vector<std::int16_t> samples(1600);
  // The values 1 to 1600 differ from one another and from the -1 of the other account, so a lost,
  // doubled, misplaced or foreign sample shows in the comparison with fed.
  std::iota(samples.begin(), samples.end(), 1);
  const std::vector<std::int16_t> foreign(1600, -1);

  // While A's dictation is being recognised, B names it in everything it sends.
  send(a, start());
  sendAudio(a, 0, samples);
  // Set after the audio and before the finish, so A's recognition is left pending while B sends
  // its messages with the same session id.
  workers.holding = true;
  send(a, finish(1600));
  send(b, start());
  sendAudio(b, 0, foreign);
  send(b, {{"session", {{"id", kSession}, {"message", {{"context", {{"text", "x"}}}}}}}});
  send(b, finish(1600));
  // B's cancel must end B's dictation under that id and leave A's alone; otherwise A's final would
  // not come after the release.
  send(b, {{"session", {{"id", kSession}, {"message", {{"cancel", Json::object()}}}}}});
  workers.release();
  ASSERT_EQ(aSink->kind("final").size(), 1u);
  EXPECT_EQ(aSink->kind("final")[0]["text"], "Hello world");
  EXPECT_EQ(recognizer.fed, samples);
  EXPECT_EQ(aSink->kind("entry").size(), 1u);
  EXPECT_TRUE(bSink->kind("final").empty());
  EXPECT_TRUE(bSink->kind("entry").empty());

  // Nor A's history, recording or library: B's commands change B's own.
  const auto command = [&](const char* id, Json body) {
    send(b, {{"command", {{"id", id}, {"_0", std::move(body)}}}});
  };
  command("aaaaaaaa-0000-4000-8000-000000000001", {{"deleteEntry", {{"id", kSession}}}});
  command("aaaaaaaa-0000-4000-8000-000000000002", {{"clearHistory", Json::object()}});
  command(
      "aaaaaaaa-0000-4000-8000-000000000003",
      {{"addTerm", {{"term", {{"id", "aaaaaaaa-0000-4000-8000-0000000000aa"}, {"text", "B"}}}}}});
  send(b, {{"history", {{"_0", {{"search", ""}, {"page", {{"latest", Json::object()}}}}}}}});
  // Empty shows that B's own use of the id left no entry either, as it was cancelled before its
  // recognition ran.
  EXPECT_TRUE(bSink->kind("page").back()["entries"].empty());
  // One term shows that B's commands were carried out, on B's own library. Without this, A's
  // unchanged data would prove little.
  EXPECT_EQ(bSink->kind("library").back()["library"]["terms"].size(), 1u);
  const std::string recording = std::string("/v1/recordings/") + kSession;
  // 404 and not 401: the token is good, but the recording does not exist as far as this account
  // can tell.
  EXPECT_EQ(httpAs(tokenOfAnotherAccount(), "GET", recording).status, 404);

  EXPECT_TRUE(aSink->kind("deleted").empty());
  EXPECT_TRUE(aSink->kind("cleared").empty());
  send(a, {{"history", {{"_0", {{"search", ""}, {"page", {{"latest", Json::object()}}}}}}}});
  ASSERT_EQ(aSink->kind("page").back()["entries"].size(), 1u);
  const auto wav = http("GET", recording, "", true);
  ASSERT_EQ(wav.status, 200);
  // A WAV file starts with a 44-byte header here, followed by 2 bytes a sample: 1600 samples give
  // 3244 bytes.
  ASSERT_EQ(wav.body.size(), 44 + samples.size() * 2);
  EXPECT_EQ(std::memcmp(wav.body.data() + 44, samples.data(), samples.size() * 2), 0);
  // A new connection gets a fresh library, so a term that B had put into A's would show up in it.
  auto [again, aAgain] = connect();
  EXPECT_TRUE(aAgain->kind("library")[0]["library"]["terms"].empty());
}

TEST_F(Session, FinalOnceEverySampleArrivedAndOnceMoreForAReplay) {
  auto [id, sink] = connect();
  send(id, start());
  send(id, start());  // idempotent
  std::vector<std::int16_t> samples(4000);
  std::iota(samples.begin(), samples.end(), 1);
  const std::span all(samples);
  sendAudio(id, 0, all.subspan(0, 800));
  // Leaves a gap: 3200 of the 4000 samples have arrived, and although the last one is among them
  // the dictation is not complete.
  sendAudio(id, 1600, all.subspan(1600, 2400));
  send(id, finish(4000));
  EXPECT_TRUE(sink->kind("final").empty());  // samples 800..1600 are missing
  sendAudio(id, 800, all.subspan(800, 800));
  ASSERT_EQ(sink->kind("final").size(), 1u);
  // Compared as a whole object, so an extra field such as "send" would fail the test too.
  EXPECT_EQ(sink->kind("final")[0], Json({{"session", kSession}, {"text", "Hello world"}}));
  // The late frame was put in its place before recognition: the samples were fed in the order of
  // their offsets, not of arrival.
  EXPECT_EQ(recognizer.fed, samples);
  ASSERT_EQ(sink->kind("entry").size(), 1u);
  EXPECT_EQ(sink->kind("entry")[0]["recorded"], true);
  // 4000 samples at 16,000 a second are 0.25 seconds.
  EXPECT_DOUBLE_EQ(sink->kind("entry")[0]["entry"]["duration"].get<double>(), 0.25);
  EXPECT_EQ(sink->kind("library").back()["library"]["stats"]["dictations"], 1);

  // The connection dropped before the final arrived: the client replays everything on a new one.
  backend->closed(id, "dropped");
  auto [again, replayed] = connect();
  send(again, start());
  sendAudio(again, 0, all);
  send(again, finish(4000));
  EXPECT_EQ(replayed->kind("final").size(), 1u);
  // The fake adds what it is fed to one list. A second recognition would have made it 8000 long.
  EXPECT_EQ(recognizer.fed.size(), samples.size());  // nothing recognised twice
  // The entry was stored the first time, so the replay gets its final and no second entry.
  EXPECT_EQ(replayed->kind("entry").size(), 0u);

  const auto wav = http("GET", std::string("/v1/recordings/") + kSession, "", true);
  ASSERT_EQ(wav.status, 200);
  ASSERT_EQ(wav.body.size(), 44 + samples.size() * 2);
  EXPECT_EQ(std::memcmp(wav.body.data() + 44, samples.data(), samples.size() * 2), 0);
  EXPECT_EQ(http("GET", std::string("/v1/recordings/") + kSession).status, 401);
  EXPECT_EQ(http("GET", "/v1/recordings/0f8fad5b-d9cb-469f-a165-000000000000", "", true).status,
            404);
}

TEST_F(Session, SnippetsSendItAndKnobsShapeTheFinal) {
  ASSERT_EQ(
      http(
          "POST", "/control/library",
          R"({"snippets":[{"id":"11111111-2222-3333-4444-555555555555","trigger":"my sign off","text":"Best, Dev"}]})")
          .status,
      204);
  // Three things happen to this text: "my sign off" is replaced by the snippet, "send it" is cut
  // from the end and becomes the send flag, and the first letter is made a capital.
  recognizer.text = "thanks my sign off send it";
  auto [id, sink] = connect();
  send(id, start());
  send(id, finish(0));
  ASSERT_EQ(sink->kind("final").size(), 1u);
  EXPECT_EQ(sink->kind("final")[0]["text"], "Thanks Best, Dev");
  EXPECT_EQ(sink->kind("final")[0]["send"], true);

  // The given text takes the place of what was recognised but is still formatted, hence "Fixed"
  // below. With the one final from before, the doubled one makes three.
  http("POST", "/control/knobs", R"({"finalText":"fixed","duplicateFinals":true})");
  send(id, start("0f8fad5b-d9cb-469f-a165-000000000001"));
  send(id, finish(0, "0f8fad5b-d9cb-469f-a165-000000000001"));
  ASSERT_EQ(sink->kind("final").size(), 3u);
  EXPECT_EQ(sink->kind("final")[2]["text"], "Fixed");
}

TEST_F(Session, PingKnobStopsAndResumesReadingOfLiveAndNewConnections) {
  auto [id, sink] = connect();
  http("POST", "/control/knobs", R"({"answerPings":false})");
  EXPECT_FALSE(sink->reading);
  auto [later, laterSink] = connect();
  EXPECT_FALSE(laterSink->reading);  // after its hello, so it still goes live
  EXPECT_EQ(laterSink->events.size(), 2u);
  http("POST", "/control/knobs", R"({"answerPings":true})");
  EXPECT_TRUE(sink->reading);
  EXPECT_TRUE(laterSink->reading);
  // A value of the wrong type and an unknown name are both refused, so a mistyped knob cannot pass
  // as set.
  EXPECT_EQ(http("POST", "/control/knobs", R"({"answerPings":"no"})").status, 400);
  EXPECT_EQ(http("POST", "/control/knobs", R"({"bogus":1})").status, 400);
}

TEST_F(Session, CommandsAreAppliedOncePerIdAndAnswered) {
  auto [id, sink] = connect();
  // The term's id is in capitals and comes back in lower case, so an id compares equal however the
  // client writes it.
  const Json addTerm = {
      {"command",
       {{"id", "aaaaaaaa-0000-4000-8000-000000000001"},
        {"_0",
         {{"addTerm",
           {{"term", {{"id", "AAAAAAAA-0000-4000-8000-0000000000AA"}, {"text", "Quillo"}}}}}}}}}};
  send(id, addTerm);
  // The same message with the same command id. It is answered with a library again, so a client
  // that missed the first answer is not left waiting, but the term is not added twice.
  send(id, addTerm);
  const auto libraries = sink->kind("library");
  ASSERT_EQ(libraries.size(), 3u);  // hello, then one per command
  ASSERT_EQ(libraries.back()["library"]["terms"].size(), 1u);
  EXPECT_EQ(libraries.back()["library"]["terms"][0]["id"], "aaaaaaaa-0000-4000-8000-0000000000aa");

  send(id,
       {{"command",
         {{"id", "aaaaaaaa-0000-4000-8000-000000000002"},
          {"_0",
           {{"addWord", {{"id", "bbbbbbbb-0000-4000-8000-000000000002"}, {"text", "big"}}}}}}}});
  ASSERT_EQ(sink->kind("wordAdded").size(), 1u);
  EXPECT_EQ(sink->kind("wordAdded")[0]["id"], "bbbbbbbb-0000-4000-8000-000000000002");
  // This fixture has no word table, so the word cannot be looked up. The request is still
  // answered, with its id and a null word.
  EXPECT_TRUE(sink->kind("wordAdded")[0]["word"].is_null());
  send(id, {{"command",
             {{"id", "aaaaaaaa-0000-4000-8000-000000000003"},
              {"_0", {{"clearHistory", Json::object()}}}}}});
  EXPECT_EQ(sink->kind("cleared").size(), 1u);
  send(id,
       {{"command",
         {{"id", "aaaaaaaa-0000-4000-8000-000000000004"}, {"_0", {{"retry", Json::object()}}}}}});
  // One status came with the hello and one answers the retry, though the recogniser was ready all
  // along.
  EXPECT_EQ(sink->kind("status").size(), 2u);
}

TEST_F(Session, HistoryPagesPassEntriesThatShareASecond) {
  const Json seed = Json::array({
      {{"id", "00000000-0000-4000-8000-000000000001"},
       {"date", "2024-05-01T11:59:59.000Z"},
       {"text", "one"}},
      {{"id", "00000000-0000-4000-8000-000000000002"},
       {"date", "2024-05-01T12:00:00.100Z"},
       {"text", "two"}},
      {{"id", "00000000-0000-4000-8000-000000000003"},
       {"date", "2024-05-01T12:00:00.500Z"},
       {"text", "three"}},
      {{"id", "00000000-0000-4000-8000-000000000004"},
       {"date", "2024-05-01T12:00:00.900Z"},
       {"text", "four"}},
      {{"id", "00000000-0000-4000-8000-000000000005"},
       {"date", "2024-05-01T12:00:01.000Z"},
       {"text", "five"}},
  });
  ASSERT_EQ(http("POST", "/control/history", seed.dump()).status, 200);
  auto [id, sink] = connect();
  auto page = [&](const Json& pageVariant, const std::string& search = "") {
    return historyPage(id, *sink, pageVariant, 2, search);
  };
  // With a limit of 2, the two newest come first and the flag says that older ones exist.
  EXPECT_EQ(page({{"latest", Json::object()}}), std::tuple("five four ", true, false));
  // The given date stands for its whole second. Four, three and two all fall within 12:00:00 and
  // come back beside the older one, four entries for a limit of 2. Were they left out or cut at
  // the limit, a client that knows dates to the second could miss some.
  EXPECT_EQ(page({{"older", {{"than", "2024-05-01T12:00:00Z"}}}}),
            std::tuple("four three two one ", false, true));
  // The same towards newer entries: one lies in the given second and comes on top of the two newer
  // ones that the limit allows. Four and five are left, so newer is true.
  EXPECT_EQ(page({{"newer", {{"than", "2024-05-01T11:59:59Z"}}}}),
            std::tuple("three two one ", false, true));
  // A jump starts at the newest entry of the given second and goes back from there, here within
  // the limit: two and one are older, five is newer.
  EXPECT_EQ(page({{"jump", {{"to", "2024-05-01T12:00:00Z"}}}}),
            std::tuple("four three ", true, true));
  // The search ignores case, and the flags speak of matches: older entries exist, but none that
  // match.
  EXPECT_EQ(page({{"latest", Json::object()}}, "THR"), std::tuple("three ", false, false));
  EXPECT_EQ(sink->kind("page").back()["query"]["search"], "THR");
}

TEST_F(Session, AnEntryOnAWholeSecondAppearsOnceAcrossTheLatestAndTheOlderPage) {
  const Json seed = Json::array({
      {{"id", "00000000-0000-4000-8000-00000000000a"},
       {"date", "2024-05-01T12:00:00.600Z"},
       {"text", "after"}},
      {{"id", "00000000-0000-4000-8000-00000000000b"},
       {"date", "2024-05-01T12:00:00.000Z"},
       {"text", "whole"}},
      {{"id", "00000000-0000-4000-8000-00000000000c"},
       {"date", "2024-05-01T11:59:59.000Z"},
       {"text", "before"}},
  });
  ASSERT_EQ(http("POST", "/control/history", seed.dump()).status, 200);
  auto [id, sink] = connect();
  // The client asks for what is older than its last entry's date, to the second.
  EXPECT_EQ(historyPage(id, *sink, {{"latest", Json::object()}}, 1),
            std::tuple("after ", true, false));
  // "after" comes a second time, since it lies in the second asked about. "whole", at .000 of that
  // second, must not be skipped: a plain comparison for dates before 12:00:00 would lose it.
  EXPECT_EQ(historyPage(id, *sink, {{"older", {{"than", "2024-05-01T12:00:00Z"}}}}, 5),
            std::tuple("after whole before ", false, false));
}

TEST_F(Session, BadInputIsIgnoredWithAnErrorAndTheConnectionStays) {
  auto [id, sink] = connect();
  backend->text(id, "{not json");
  // Well-formed JSON, but 100,000 levels deep. A parser or a destructor that calls itself once a
  // level could run out of stack on it.
  backend->text(id, std::string(100000, '[') + std::string(100000, ']'));
  backend->text(id, R"({"dance":{}})");
  backend->text(
      id,
      R"({"session":{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","message":{"finish":{"samples":1}}}})");
  const std::vector<std::int16_t> few(10);
  sendAudio(id, 0, few);  // unknown session
  send(id, start());
  // The session is now open, so these two test the offset alone: one starts where the longest
  // allowed dictation ends, the other lies before the start.
  sendAudio(id, kMaxDictationSamples, few);
  sendAudio(id, -5, few);
  // Shorter than the 24-byte header, so not even the session id can be read from it.
  const std::vector<std::uint8_t> shortFrame(7);
  backend->binary(id, shortFrame);
  EXPECT_EQ(http("GET", "/v1/%FF%FE").status, 401);  // a path that is no UTF-8 ends up in the log
  send(id, {{"history", {{"_0", {{"search", ""}, {"page", {{"latest", Json::object()}}}}}}}});
  EXPECT_EQ(sink->kind("page").size(), 1u);
  EXPECT_TRUE(sink->closed.empty());
  EXPECT_FALSE(sink->dropped);
  int errors = 0;
  // Eight bad messages were sent: four texts and four binary frames. The refused HTTP request is
  // not counted as an error, yet its odd path must not keep the log from being read as JSON.
  for (const auto& e : log()) errors += e["kind"] == "error";
  EXPECT_EQ(errors, 8);
}

TEST_F(Session, HistoryRecordingsLibraryAndTokensSurviveARestart) {
  {
    auto [id, sink] = connect();
    send(id, {{"command",
               {{"id", "aaaaaaaa-0000-4000-8000-000000000001"},
                {"_0",
                 {{"addSnippet",
                   {{"snippet",
                     {{"id", "aaaaaaaa-0000-4000-8000-0000000000aa"},
                      {"trigger", "t"},
                      {"text", "x"}}}}}}}}}});
    send(id, start());
    const std::vector<std::int16_t> samples(1600, 7);
    sendAudio(id, 0, samples);
    send(id, finish(1600));
    ASSERT_EQ(sink->kind("final").size(), 1u);
  }
  boot();
  // The token was issued before the restart, so this connection also shows that tokens are kept in
  // the database.
  auto [id, sink] = connect();
  ASSERT_EQ(sink->events.size(), 2u);
  const Json library = sink->events[1]["library"]["library"];
  EXPECT_EQ(library["stats"]["dictations"], 1);
  EXPECT_EQ(library["snippets"].size(), 1u);
  EXPECT_EQ(http("GET", std::string("/v1/recordings/") + kSession, "", true).status, 200);
  // A replay of the finished dictation after the restart gets the stored text.
  send(id, start());
  // No audio is sent this time, though 1600 samples are announced. The final comes all the same,
  // as the dictation is already in the history.
  send(id, finish(1600));
  ASSERT_EQ(sink->kind("final").size(), 1u);
  EXPECT_EQ(sink->kind("final")[0]["text"], "Hello world");
}

TEST_F(Coaching, AnAnalysisEveryAnalysisWordsOffersWordsThatCanBeSaved) {
  auto [id, sink] = connect();
  EXPECT_TRUE(sink->events[0]["status"]["status"]["suggestions"].contains("ready"));
  Json library = sink->kind("library").back()["library"];
  EXPECT_EQ(library["wordListMissing"], false);
  EXPECT_EQ(library["wordsUntilAnalysis"], 500);
  EXPECT_EQ(library["starters"].size(), 6u);
  EXPECT_EQ(library["activeVocabulary"]["needed"], 5000);
  EXPECT_FALSE(library.contains("coach"));

  ASSERT_EQ(http("POST", "/control/coach", R"({"analysisWords": 20})").status, 200);
  // Eight words of the 20 needed, so 12 are left and no analysis runs yet.
  dictate(id, "6f8fad5b-d9cb-469f-a165-70867728950e", "we need to get the big report done");
  ASSERT_EQ(sink->kind("final").size(), 1u) << log();
  library = sink->kind("library").back()["library"];
  EXPECT_EQ(library["wordsUntilAnalysis"], 12);
  EXPECT_TRUE(library["suggested"].empty());

  // Cleared so that the statuses counted below are those of the next dictation alone.
  sink->events.clear();
  // Fourteen words, 22 in total, which passes 20 and starts the analysis. The count then begins
  // again at the full 20; the two words too many are not carried over.
  dictate(id, kSession, "we need a big room because the big team will need to get in");
  // Loading while the analysis runs, then ready with the offers.
  const auto statuses = sink->kind("status");
  ASSERT_EQ(statuses.size(), 2u);
  EXPECT_TRUE(statuses[0]["status"]["suggestions"].contains("loading"));
  EXPECT_TRUE(statuses[1]["status"]["suggestions"].contains("ready"));
  library = sink->kind("library").back()["library"];
  EXPECT_EQ(library["analyzing"], false);
  EXPECT_EQ(library["wordsUntilAnalysis"], 20);
  EXPECT_EQ(library["unseen"]["words"], library["suggested"].size());
  std::set<std::string> plain;
  for (const auto& u : library["suggested"]) plain.insert(u["plain"]);
  // Each of these was said in both dictations, so the offers rest on the whole history and not
  // just on the last text.
  EXPECT_EQ(plain, std::set<std::string>({"big", "get", "need"}));
  const Json offer = library["suggested"][0];
  EXPECT_NE(offer["example"].get<std::string>().find(offer["plain"].get<std::string>()),
            std::string::npos);

  // Saved, it is due at once; dismissed, it is not offered again.
  send(id,
       command("11111111-1111-4111-8111-111111111111", {{"addUpgrade", {{"id", offer["id"]}}}}));
  const Json dismissed = library["suggested"][1];
  send(id, command("22222222-2222-4222-8222-222222222222",
                   {{"dismissUpgrade", {{"id", dismissed["id"]}}}}));
  send(id, command("33333333-3333-4333-8333-333333333333", {{"markSeen", Json::object()}}));
  library = sink->kind("library").back()["library"];
  ASSERT_EQ(library["saved"].size(), 1u);
  EXPECT_EQ(library["saved"][0]["better"], offer["better"]);
  EXPECT_LE(*parseIsoDate(library["saved"][0]["dueAt"].get<std::string>()), nowMillis());
  // Three were offered; one was saved and one dismissed, which leaves one.
  EXPECT_EQ(library["suggested"].size(), 1u);
  EXPECT_EQ(library["unseen"]["words"], 0);
  // Asks for an analysis without waiting for the word count. The texts are the same as before, so
  // the two words settled above would be offered again if they were not left out.
  send(id, command("44444444-4444-4444-8444-444444444444", {{"analyze", Json::object()}}));
  const Json again = sink->kind("library").back()["library"];
  for (const auto& u : again["suggested"]) {
    EXPECT_NE(u["better"], dismissed["better"]);
    EXPECT_NE(u["better"], offer["better"]);
  }

  // A typed word becomes a saved one with its meaning; an unknown one is refused with a reason.
  send(id, command("55555555-5555-4555-8555-555555555555",
                   {{"addWord",
                     {{"id", "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee"}, {"text", "Sluggish"}}}}));
  const Json added = sink->kind("wordAdded").back();
  EXPECT_EQ(added["word"]["better"], "sluggish");
  // The saved word keeps the id the client chose, so the client can match the answer to what it
  // asked for.
  EXPECT_EQ(added["word"]["id"], "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee");
  EXPECT_TRUE(added["reason"].is_null());
  send(id,
       command("66666666-6666-4666-8666-666666666666",
               {{"addWord", {{"id", "bbbbbbbb-bbbb-4ccc-8ddd-eeeeeeeeeeee"}, {"text", "qwzx"}}}}));
  EXPECT_TRUE(sink->kind("wordAdded").back()["word"].is_null());
  EXPECT_TRUE(sink->kind("wordAdded").back()["reason"].is_string());
}

TEST_F(Coaching, KnobsSeedUpgradesDueWordsAndEstimatePoints) {
  auto [id, sink] = connect();
  // An item without "saved" becomes an offer, the others become saved words. A negative dueInDays
  // puts the due time in the past: get was due a day ago, help is due in three days.
  const auto answer = http("POST", "/control/coach", R"({
    "upgrades": [{"plain": "big", "better": "enormous"},
                 {"plain": "get", "saved": true, "reviews": 2, "dueInDays": -1},
                 {"plain": "help", "saved": true, "dueInDays": 3}],
    "points": [{"day": "2025-03-01T00:00:00Z", "words": 7000}],
    "estimate": {"firstRangeWords": 1, "settleWords": 2, "settleDays": 1}
  })");
  ASSERT_EQ(answer.status, 200) << answer.body;
  // The seeding pushes a new library to the open connection, so the last one in the sink holds the
  // seeded words.
  const Json library = sink->kind("library").back()["library"];
  ASSERT_EQ(library["suggested"].size(), 1u);
  EXPECT_EQ(library["suggested"][0]["better"], "enormous");
  ASSERT_EQ(library["saved"].size(), 2u);
  EXPECT_EQ(library["saved"][0]["reviews"], 2);
  // Just get counts as due; help is saved too, but its time has not come.
  EXPECT_EQ(dueWords(library, nowMillis()).size(), 1u);
  EXPECT_EQ(library["activeVocabulary"]["points"][0]["words"], 7000);
  EXPECT_EQ(http("POST", "/control/coach", R"({"upgrades": [{"plain": "the"}]})").status, 400);
  EXPECT_EQ(http("POST", "/control/coach", R"({"points": 3})").status, 400);
}

TEST_F(Session, TheSpeechEngineWakesWhileTheBackendAnswersAndDictationsWaitForIt) {
  // Replaces the backend that SetUp made, which already had a recogniser.
  boot(false);
  auto [id, sink] = connect();
  EXPECT_EQ(speechOf(sink->kind("status")[0]), Json({{"loading", {{"progress", 0}}}}));
  EXPECT_EQ((*parseJson(http("GET", "/health").body))["speech"], "loading");
  send(id, start());
  const std::vector<std::int16_t> samples(1600, 7);
  sendAudio(id, 0, samples);
  // The dictation is complete and yet gets no final: it waits for the recogniser instead of
  // failing.
  send(id, finish(1600));
  EXPECT_TRUE(sink->kind("final").empty());

  // The loader tells its progress; once it is done the waiting dictation is recognised.
  sink->events.clear();
  // The loader is handed a function to report its progress with and returns the recogniser or an
  // error. Here it is through before the call returns.
  backend->loadRecognizer([&](const std::function<void(double)>& progress) {
    progress(0.4);
    return Result<std::shared_ptr<Recognizer>>(fake());
  });
  auto statuses = sink->kind("status");
  ASSERT_EQ(statuses.size(), 2u);
  EXPECT_EQ(speechOf(statuses[0]), Json({{"loading", {{"progress", 0.4}}}}));
  EXPECT_TRUE(speechOf(statuses[1]).contains("ready"));
  // The client sent nothing more; the arrival of the recogniser alone set the waiting dictation
  // going.
  ASSERT_EQ(sink->kind("final").size(), 1u);
  EXPECT_EQ(recognizer.fed.size(), samples.size());

  // Held asleep, a retry wakes it into a held load; released, it is what it really is.
  sink->events.clear();
  // The knob covers up the real state, which is ready all this time. The three statuses expected
  // are asleep from the knob, loading from the retry, and ready once the hold is lifted. The
  // refused value must add none.
  EXPECT_EQ(http("POST", "/control/knobs", R"({"holdSpeech":"asleep"})").status, 200);
  send(id,
       {{"command",
         {{"id", "aaaaaaaa-0000-4000-8000-000000000009"}, {"_0", {{"retry", Json::object()}}}}}});
  EXPECT_EQ(http("POST", "/control/knobs", R"({"holdSpeech":null})").status, 200);
  EXPECT_EQ(http("POST", "/control/knobs", R"({"holdSpeech":"dreaming"})").status, 400);
  statuses = sink->kind("status");
  ASSERT_EQ(statuses.size(), 3u);
  EXPECT_TRUE(speechOf(statuses[0]).contains("asleep"));
  EXPECT_TRUE(speechOf(statuses[1]).contains("loading"));
  EXPECT_TRUE(speechOf(statuses[2]).contains("ready"));

  // A model that does not load: the status says so and a dictation still gets its final.
  boot(false);
  auto [next, failed] = connect();
  backend->loadRecognizer([](const std::function<void(double)>&) {
    return Result<std::shared_ptr<Recognizer>>(fail("no model"));
  });
  EXPECT_TRUE(speechOf(failed->kind("status").back()).contains("failed"));
  send(next, start("0f8fad5b-d9cb-469f-a165-000000000002"));
  send(next, finish(0, "0f8fad5b-d9cb-469f-a165-000000000002"));
  ASSERT_EQ(failed->kind("final").size(), 1u);
  // The text is empty but the final is sent, so a client that waits for it can finish the
  // dictation.
  EXPECT_EQ(failed->kind("final")[0]["text"], "");
}

TEST_F(Coaching, LiveCoachingShowsDueWordsUpgradesAndTheFinalCarriesTheChosenWord) {
  ASSERT_EQ(http("POST", "/control/library", R"({"settings": {"vocabularyGame": true}})").status,
            204);
  ASSERT_EQ(http("POST", "/control/coach", R"({"upgrades": [
    {"plain": "big", "saved": true, "reviews": 1, "dueInDays": -1}, {"plain": "help"}]})")
                .status,
            200);
  auto [id, sink] = connect();
  const Json seeded = sink->kind("library").back()["library"];
  // Ids and stronger words are read from the library, since which word replaces "big" or "help" is
  // up to the word table.
  const std::string saved = seeded["saved"][0]["id"], offered = seeded["suggested"][0]["id"];
  const std::string stronger = seeded["saved"][0]["better"],
                    superb = seeded["suggested"][0]["better"];

  // The due word shows as the recording starts; the client says how many it shows.
  send(id, start());
  auto states = sink->kind("session");
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0]["state"]["session"], kSession);
  ASSERT_EQ(states[0]["state"]["due"].size(), 1u);
  EXPECT_EQ(states[0]["state"]["due"][0]["word"]["id"], saved);
  const auto session = [&](Json message) {
    send(id, {{"session", {{"id", kSession}, {"message", std::move(message)}}}});
  };
  // What the client reports as shown is recorded: the due word gets a shownAt.
  session({{"showing", {{"due", 1}}}});
  EXPECT_TRUE(sink->kind("library").back()["library"]["saved"][0].contains("shownAt"));

  // A plain word heard: its upgrade as a callout and a chip, which the user picks.
  recognizer.partial = "the big dog will help";
  const std::vector<std::int16_t> samples(1600, 7);
  sendAudio(id, 0, samples);
  Json state = sink->kind("session").back()["state"];
  EXPECT_EQ(state["heard"], "the big dog will help");
  // The first callout belongs to big, which is saved already, the second to help, which is still
  // on offer and so carries the id of the suggestion.
  ASSERT_EQ(state["callouts"].size(), 2u);
  EXPECT_EQ(state["callouts"][0]["detail"], "big");
  EXPECT_EQ(state["callouts"][1]["suggestion"], offered);
  ASSERT_EQ(state["chips"].size(), 1u);
  EXPECT_EQ(state["chips"][0]["text"], superb);
  // Picking the chip is noted in the state's spoken field and takes effect in the final, where the
  // picked word replaces the plain one.
  session({{"choose", {{"chip", state["chips"][0]["id"]}}}});
  EXPECT_EQ(sink->kind("session").back()["state"]["spoken"], state["chips"][0]["id"]);
  // Adding the offered word from its callout saves it.
  session({{"adopt", {{"callout", state["callouts"][1]["id"]}}}});
  Json library = sink->kind("library").back()["library"];
  EXPECT_EQ(library["saved"].size(), 2u);
  EXPECT_TRUE(library["suggested"].empty());

  // The final carries the picked word; the saved word said counts a review, shown as remembered.
  // The picked word was offered, not said: no callout remembers it.
  recognizer.text = "the big dog will help and " + stronger;
  send(id, finish(1600));
  ASSERT_EQ(sink->kind("final").size(), 1u);
  EXPECT_EQ(sink->kind("final")[0]["text"], "The big dog will " + superb + " and " + stronger);
  state = sink->kind("session").back()["state"];
  std::vector<Json> remembered;
  std::copy_if(state["callouts"].begin(), state["callouts"].end(), std::back_inserter(remembered),
               [](const Json& c) { return c["kind"].contains("remembered"); });
  ASSERT_EQ(remembered.size(), 1u) << state;
  EXPECT_EQ(remembered[0]["text"], stronger);
  // It was seeded with one review, and saying it counts as the second.
  EXPECT_EQ(remembered[0]["reviews"], 2);
  library = sink->kind("library").back()["library"];
  EXPECT_EQ(library["saved"][0]["reviews"], 2);

  // Picking a chip once the final is out changes nothing.
  const auto sent = sink->events.size();
  session({{"choose", {{"chip", state["chips"][0]["id"]}}}});
  // Not even an unchanged state is sent back.
  EXPECT_EQ(sink->events.size(), sent);
}

TEST_F(Session, TheDictationThatPassesAWordCountOrStreakMilestoneShowsIt) {
  // 995 words over the six days before today.
  Json entries = Json::array();
  for (int day = 1; day <= 6; ++day) {
    std::string text;
    // Five days of 165 words make 825, and the sixth has 170.
    for (int w = 0; w < (day == 6 ? 170 : 165); ++w) text += "word ";
    entries.push_back({{"text", text}, {"ago", day * 86400}});
  }
  ASSERT_EQ(http("POST", "/control/history", entries.dump()).status, 200);
  auto [id, sink] = connect();
  // Six words bring the total from 995 to 1001, past the thousand. Six days in a row and today
  // make the streak of 7.
  recognizer.text = "one two three four five six";
  send(id, start());
  send(id, finish(0));
  const Json state = sink->kind("session").back()["state"];
  ASSERT_EQ(state["callouts"].size(), 2u) << state;
  EXPECT_TRUE(state["callouts"][0]["kind"].contains("milestone"));
  EXPECT_EQ(state["callouts"][0]["text"], "1,000");
  EXPECT_EQ(state["callouts"][0]["detail"], "words dictated");
  EXPECT_TRUE(state["callouts"][1]["kind"].contains("streak"));
  EXPECT_EQ(state["callouts"][1]["text"], "7");

  // The second dictation of the day reaches nothing new, and shows nothing.
  const auto states = sink->kind("session").size();
  // The total goes from 1001 to 1007 and the day is already counted, so neither mark is passed
  // again.
  send(id, start("0f8fad5b-d9cb-469f-a165-000000000003"));
  send(id, finish(0, "0f8fad5b-d9cb-469f-a165-000000000003"));
  EXPECT_EQ(sink->kind("final").size(), 2u);
  EXPECT_EQ(sink->kind("session").size(), states);
}

}  // namespace
}  // namespace backend

namespace backend {
namespace {

std::string sessionId(int n) {
  // 36 characters and the closing zero. The number is padded to 12 digits to keep the id well
  // formed, so n must not be negative: 7 ends in 000000000007.
  char id[37];
  std::snprintf(id, sizeof id, "0f8fad5b-d9cb-469f-a165-%012d", n);
  return id;
}
Json startOf(const std::string& id) {
  return {{"start", {{"_0", {{"session", id}, {"debug", false}, {"formatModel", "q7"}}}}}};
}
Json messageOf(const std::string& id, Json message) {
  return {{"session", {{"id", id}, {"message", std::move(message)}}}};
}

TEST_F(Session, AStartPastTheOpenLimitIsRefusedWithANoticeAndAnEmptyFinal) {
  auto [id, sink] = connect();
  const std::vector<std::int16_t> two = {1, 2};
  // A finished one does not count.
  send(id, startOf(sessionId(100)));
  send(id, messageOf(sessionId(100), {{"finish", {{"samples", 0}}}}));
  ASSERT_EQ(sink->kind("final").size(), 1u);
  for (int i = 0; i < static_cast<int>(kMaxOpenDictations); ++i) {
    send(id, startOf(sessionId(i)));
    // These are the last two positions a dictation may have, so the frames are accepted. With the
    // start missing, nothing can be passed on to the recogniser, which is why fed is still empty
    // below.
    sendAudio(id, kMaxDictationSamples - 2, two, sessionId(i));
  }
  EXPECT_TRUE(sink->kind("session").empty());

  const std::string refused = sessionId(200);
  send(id, startOf(refused));
  const auto notices = sink->kind("session");
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0]["state"]["session"], refused);
  EXPECT_THAT(notices[0]["state"]["heard"].get<std::string>(), ::testing::HasSubstr("Too many"));
  sendAudio(id, 0, two, refused);  // dropped, and no error for each frame
  // The client finishes as usual and gets an empty final, so a refused dictation ends for it like
  // another one would.
  send(id, messageOf(refused, {{"finish", {{"samples", 2}}}}));
  ASSERT_EQ(sink->kind("final").size(), 2u);
  EXPECT_EQ(sink->kind("final")[1], Json({{"session", refused}, {"text", ""}}));
  EXPECT_TRUE(recognizer.fed.empty());

  // A cancel makes room.
  send(id, messageOf(sessionId(0), {{"cancel", Json::object()}}));
  send(id, startOf(sessionId(300)));
  // Still the one notice from before, so this start was let in.
  EXPECT_EQ(sink->kind("session").size(), 1u);
  int errors = 0;
  for (const auto& e : log()) errors += e["kind"] == "error";
  EXPECT_EQ(errors, 1);  // the refusal
}

TEST_F(Session, OpenDictationsThatHearNothingAreReleasedWithinMinutes) {
  auto [id, sink] = connect();
  const std::vector<std::int16_t> few(800, 3);
  send(id, startOf(sessionId(1)));
  sendAudio(id, 0, few, sessionId(1));
  send(id, startOf(sessionId(2)));
  send(id, messageOf(sessionId(2), {{"finish", {{"samples", 0}}}}));
  // Closing the connection does not release its dictations, since the client may come back and
  // replay.
  backend->closed(id, "gone");
  const Millis now = nowMillis();
  // The time is passed in, so the test moves the clock forward without waiting. After one minute
  // both are still held; by four the unfinished one is gone, by eleven the finished one too.
  backend->sweep(now + 60 * 1000);
  EXPECT_EQ(backend->dictationsHeld(), 2u);
  backend->sweep(now + 4 * 60 * 1000);
  EXPECT_EQ(backend->dictationsHeld(), 1u);  // the finished one answers replays a while longer
  backend->sweep(now + 11 * 60 * 1000);
  EXPECT_EQ(backend->dictationsHeld(), 0u);

  // Released is not lost: the client's replay brings the whole dictation back.
  auto [again, replayed] = connect();
  send(again, startOf(sessionId(1)));
  sendAudio(again, 0, few, sessionId(1));
  send(again, messageOf(sessionId(1), {{"finish", {{"samples", 800}}}}));
  EXPECT_EQ(replayed->kind("final").size(), 1u);
}

TEST_F(Session, ControlNumbersOutOfRangeAreRefusedAndChangeNothing) {
  const char* refused[] = {
      R"({"finalText":"kept out","dropAfterFrames":1e308})",
      R"({"finalDelayMs":-1})",
      R"({"finalDelayMs":3600001})",
      R"({"suppressFinals":1.5})",
      R"({"refreshStatus":1000})",
      R"({"expiresIn":18446744073709551615})",
      R"({"minVersion":"1"})",
  };
  for (const char* body : refused) {
    EXPECT_EQ(http("POST", "/control/knobs", body).status, 400) << body;
  }
  // An empty body changes nothing and returns the knobs as they are.
  const auto knobs = *parseJson(http("POST", "/control/knobs", "{}").body);
  EXPECT_TRUE(knobs["finalText"].is_null());
  EXPECT_TRUE(knobs["dropAfterFrames"].is_null());
  // 2.0 is written as a fraction but is a whole number, so it passes where 1.5 did not.
  EXPECT_EQ(http("POST", "/control/knobs", R"({"finalDelayMs":2.0,"expiresIn":60})").status, 200);

  // In C++, turning a floating-point number into an integer type that cannot hold it is undefined,
  // so such values have to be refused before they are converted.
  const char* entries[] = {
      R"([{"text":"far","ago":1e308}])",       R"([{"text":"far","ago":-1e12}])",
      R"([{"text":"long","duration":-1}])",    R"([{"text":"long","speakingSeconds":1e300}])",
      R"([{"text":"many","struggles":1e19}])",
  };
  for (const char* body : entries) {
    EXPECT_EQ(http("POST", "/control/history", body).status, 400) << body;
  }
  // The same fields with sensible values are accepted, which shows that the refusals were about
  // the numbers.
  EXPECT_EQ(
      http("POST", "/control/history", R"([{"text":"fine","ago":86400,"duration":2}])").status,
      200);
}

TEST_F(Session, ARecordingIsWrittenFromRunsWithSilenceInGapsOnlyWhileItsEntryExists) {
  DictationAudio audio;
  ASSERT_TRUE(audio.write(0, std::vector<std::int16_t>{1, 2}));
  // Positions 2 and 3 are left unwritten, and the run reaches to position 6, one past the six
  // samples asked for below.
  ASSERT_TRUE(audio.write(4, std::vector<std::int16_t>{5, 6, 7}));
  const std::string id = sessionId(7);
  auto kept = store->writeRecording(1, id, audio, 6);
  ASSERT_TRUE(kept) << kept.error();
  // The call succeeds and its value is false: a missing entry is an ordinary outcome, not an
  // error.
  EXPECT_FALSE(*kept);  // no entry (deleted, say): nothing written
  EXPECT_FALSE(store->recording(1, id));

  ASSERT_TRUE(store->putEntry(1, StoredEntry{id, 0, "text", {}, R"({"id":"x"})"}));
  kept = store->writeRecording(1, id, audio, 6);
  ASSERT_TRUE(kept && *kept);
  // The gap is filled with zeros, and the 7 at position 6 is cut off by the length of 6.
  EXPECT_EQ(*store->recording(1, id), (std::vector<std::int16_t>{1, 2, 0, 0, 5, 6}));
  // The second id has no recording, so it is left out of the answer.
  EXPECT_EQ(store->recorded(1, {id, sessionId(8)}), std::set<std::string>{id});
}

}  // namespace
}  // namespace backend
