/*
 * Runs dictations for connected clients: it collects their audio frames, feeds the gap-free part
 * to a speech recogniser, and sends back live state, a final text and library updates. Connections
 * and dictations are changed by tasks on the loop, while workers load the recogniser, recognise
 * speech and write recordings, then post their results back to the loop. Those posts check a
 * shared alive flag before they touch the backend. Each dictation moves from start through audio
 * and finish to one final, then stays a while to answer replays until a sweep removes it.
 */
#include "core/backend.hpp"
#include "core/backend_state.hpp"

#include <malloc.h>

#include <algorithm>
#include <cstdio>

#include "core/crypto.hpp"
#include "core/fluency.hpp"
#include "core/library.hpp"
#include "core/live.hpp"
#include "core/local_time.hpp"
#include "core/stats.hpp"
#include "core/suggest.hpp"
#include "core/text.hpp"

namespace backend {

namespace {

constexpr Millis kKeepFinished = 10 * 60 * 1000;  // a finished dictation answers replays this long
// An open dictation that has heard nothing for this long is released: its connection is gone or its
// recorder stopped (a recording one streams every 50 ms). Nothing is lost: the client's replay
// resends a dictation whole, from its start.
constexpr Millis kReleaseIdle = 3 * 60 * 1000;
// A dictation can outstay its limit by up to one interval: an idle one goes after between 3
// minutes and about 3 minutes 30 seconds, or sooner if another start sweeps first.
constexpr auto kSweepEvery = std::chrono::seconds(30);
// Finished and refused dictations an account keeps for replays; the oldest go first.
constexpr std::size_t kMaxClosedDictations = 64;
constexpr const char* kRefusedNotice =
    "Too many dictations still open: this one is not transcribed. Try again in a moment.";
// Entries, not bytes; past this number `logReceived` drops the oldest.
constexpr std::size_t kLogLimit = 20'000;
constexpr std::size_t kStarters = 6;  // onboarding asks the user to pick three

// Text of nothing but blanks gives an empty string. For " hi\n", first is 1 and last is 2, so two
// characters from index 1 remain.
std::string trimmed(std::string text) {
  const auto first = text.find_first_not_of(" \t\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\n");
  return text.substr(first, last - first + 1);
}

}  // namespace

// Tasks of one queue run one at a time and in order, though the executor may have many threads:
// `running_` lets a single `drain` exist, and a post during it only adds to the list.
void SerialQueue::post(std::function<void()> task) {
  {
    std::lock_guard guard(lock_);
    tasks_.push_back(std::move(task));
    if (running_) return;
    running_ = true;
  }
  // The drain holds a reference of its own, so the queue outlives a dictation erased while tasks
  // are waiting. This requires that the queue is owned by a `shared_ptr`.
  executor_.post([self = shared_from_this()] { self->drain(); });
}

void SerialQueue::drain() {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard guard(lock_);
      // Finding the list empty and clearing `running_` happen under one lock. Otherwise a task
      // posted between the two would see a running drain and wait for one that has already
      // stopped.
      if (tasks_.empty()) {
        running_ = false;
        return;
      }
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Run outside the lock, so other threads can post meanwhile and the task itself can post to
    // this queue.
    task();
  }
}

// Hears nothing, yet follows the same start, feed and finish steps, so a dictation still reaches
// its final without special cases elsewhere.
std::unique_ptr<Utterance> SilentRecognizer::start() {
  struct Silent : Utterance {
    void feed(std::span<const std::int16_t>) override {}
    Hearing heard() override { return {}; }
    Hearing finish() override { return {}; }
  };
  return std::make_unique<Silent>();
}

// `words_` is never left null by a missing option: an empty table stands in, so later code
// dereferences it freely. With an empty table `vocabularyModel_` stays null, which `libraryFor`
// tests. `words_` and `auth_` read `options_`, so it must be declared before them.
Backend::Backend(Store& store, Executor& loop, Executor& workers, BackendOptions options)
    : store_(store),
      loop_(loop),
      workers_(workers),
      options_(std::move(options)),
      words_(options_.words ? options_.words : std::make_shared<const WordTable>()),
      auth_(store, options_.auth) {
  if (!words_->empty()) {
    vocabularyModel_ = std::make_shared<const VocabularyModel>(*words_);
    starters_ = starterUpgrades(*words_, kStarters);
  } else {
    starters_ = Json::array();
  }
}

// Tasks still queued on the loop test this flag and then use the backend without a lock. The
// backend must therefore be destroyed on the loop, or once the loop no longer runs tasks.
Backend::~Backend() {
  *alive_ = false;
}

// The load runs on a worker and never touches the backend there: progress, success and failure are
// each wrapped in a loop task that first checks the alive flag.
void Backend::loadRecognizer(RecognizerLoader load) {
  workers_.post([load = std::move(load), loop = &loop_, alive = std::weak_ptr(alive_),
                 self = this] {
    const auto onLoop = [&](std::function<void()> task) {
      loop->post([alive, task = std::move(task)] {
        if (const auto live = alive.lock(); live && *live) task();
      });
    };
    auto loaded =
        load([&](double progress) { onLoop([self, progress] { self->speechLoading(progress); }); });
    if (loaded) {
      onLoop([self, recognizer = *loaded] { self->useRecognizer(recognizer); });
    } else {
      onLoop([self, why = loaded.error()] { self->speechFailed(why); });
    }
  });
}

void Backend::useRecognizer(std::shared_ptr<Recognizer> recognizer) {
  recognizer_ = std::move(recognizer);
  speech_ = Speech{Speech::State::ready, 1, ""};
  sendStatus();
  // Audio that arrived during the load has waited in its dictation; this feeds all of it, and
  // finishes those whose `finish` came meanwhile.
  for (auto& [id, d] : dictations_) advance(*d);
}

void Backend::speechLoading(double progress) {
  // A progress report that arrives after the load has ended must not turn a ready or failed status
  // back into loading.
  if (speech_.state != Speech::State::loading) return;
  speech_.progress = std::clamp(progress, 0.0, 1.0);
  sendStatus();
}

void Backend::speechFailed(const std::string& why) {
  std::fprintf(stderr, "backend: the speech recogniser failed to load: %s\n", why.c_str());
  speech_ = Speech{Speech::State::failed, 0, why};
  // Dictations still get their (empty) finals rather than wait for ever.
  recognizer_ = std::make_shared<SilentRecognizer>();
  sendStatus();
  for (auto& [id, d] : dictations_) advance(*d);
}

// The `holdSpeech` knob overrides what is reported, not the recogniser itself. A failure is sent
// as a general message; its cause goes only to stderr.
Json Backend::speechStatus() const {
  if (knobs_.holdSpeech == "asleep") return {{"asleep", Json::object()}};
  if (knobs_.holdSpeech == "loading") return {{"loading", {{"progress", 0}}}};
  switch (speech_.state) {
    case Speech::State::ready:
      return {{"ready", Json::object()}};
    case Speech::State::failed:
      return {{"failed", {{"message", "Speech model failed to load"}}}};
    case Speech::State::loading:
      break;
  }
  return {{"loading", {{"progress", speech_.progress}}}};
}

void Backend::sendStatus() {
  for (auto& [id, c] : connections_) {
    if (c->account) sendTo(id, statusFor(*c->account));
  }
}

ConnectionId Backend::open(std::shared_ptr<ConnectionSink> sink) {
  const ConnectionId id = nextConnection_++;
  auto c = std::make_unique<Connection>();
  c->id = id;
  c->sink = std::move(sink);
  // Copied when the connection opens, so changing the knob later affects new connections only.
  c->framesLeft = knobs_.dropAfterFrames;
  connections_[id] = std::move(c);
  logReceived({{"connection", id}, {"kind", "open"}});
  return id;
}

void Backend::closed(ConnectionId id, const std::string& why) {
  if (connections_.erase(id)) logReceived({{"connection", id}, {"kind", "close"}, {"why", why}});
}

void Backend::ping(ConnectionId id) {
  logReceived({{"connection", id}, {"kind", "ping"}});
}

void Backend::text(ConnectionId id, std::string_view text) {
  const auto it = connections_.find(id);
  // After `done` is set, whatever the connection still delivers is ignored; its entry stays until
  // `closed` removes it.
  if (it == connections_.end() || it->second->done) return;
  Connection& c = *it->second;
  if (!c.greeted) return hello(c, text);
  const auto parsed = parseJson(text);
  logReceived({{"connection", id},
               {"kind", "message"},
               {"message", parsed ? *parsed : Json(std::string(text.substr(0, 2000)))}});
  auto message = readClientMessage(text);
  if (!message) return logError(c, "ignored a message: " + message.error());
  // The message type picks the handler at compile time. Handlers may dereference `c.account`,
  // since only a successful hello sets `greeted`, and it sets the account with it.
  std::visit(
      [&](const auto& m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, StartMessage>) start(c, m);
        if constexpr (std::is_same_v<T, SessionMessage>) session(c, m);
        if constexpr (std::is_same_v<T, CommandMessage>) command(c, m);
        if constexpr (std::is_same_v<T, HistoryMessage>) history(c, m);
        if constexpr (std::is_same_v<T, TimingsMessage>) {
          if (auto kept = store_.putTimings(*c.account, nowMillis(), toText(m.body)); !kept) {
            logError(c, "timings not stored: " + kept.error());
          }
        }
      },
      *message);
}

void Backend::binary(ConnectionId id, std::span<const std::uint8_t> bytes) {
  const auto it = connections_.find(id);
  if (it == connections_.end() || it->second->done) return;
  Connection& c = *it->second;
  if (!c.greeted) {
    logError(c, "an audio frame before the hello");
    c.done = true;
    c.sink->close("the first message must be a hello");
    return;
  }
  audio(c, bytes);
  // Counted after the frame is handled: with a limit of 3 the third frame still reaches its
  // dictation, then the connection drops without a closing reason.
  if (c.framesLeft && --*c.framesLeft <= 0) {
    c.done = true;
    c.sink->drop();
  }
}

void Backend::hello(Connection& c, std::string_view text) {
  auto hello = readHello(text);
  if (!hello) {
    logReceived({{"connection", c.id}, {"kind", "hello"}, {"error", hello.error()}});
    logError(c, hello.error());
    c.done = true;
    c.sink->close(hello.error());
    return;
  }
  Json entry = {{"connection", c.id},
                {"kind", "hello"},
                {"version", hello->version},
                {"timeZone", hello->timeZone}};
  // The token itself is a secret: the log keeps its hash, which tests can compute as well.
  if (hello->token) entry["tokenHash"] = sha256Base64url(*hello->token);
  logReceived(std::move(entry));
  // The version is checked before the token, so an old client with a bad token is told it is
  // outdated rather than unauthorized.
  if (hello->version < knobs_.minVersion) return reject(c, "outdated");
  const auto account = hello->token ? auth_.accountOf(*hello->token, nowMillis()) : std::nullopt;
  if (!account) return reject(c, "unauthorized");
  c.greeted = true;
  c.account = *account;
  // Kept per account, not per connection: the zone of the latest hello decides the day boundaries
  // for all of the account's clients.
  timeZones_[*account] = hello->timeZone;
  if (!knobs_.answerPings) c.sink->stopReading();
  // The client goes live on its first event, so the first one goes out at once.
  sendTo(c.id, statusFor(*account));
  sendTo(c.id, libraryEvent(libraryFor(*account)));
}

// Writes to the sink directly, because `sendTextTo` drops events for a connection that has not
// been greeted.
void Backend::reject(Connection& c, const std::string& reason) {
  c.sink->sendText(toText(closedEvent(reason)));
  c.sink->close(reason);
  c.done = true;
}

void Backend::start(Connection& c, const StartMessage& m) {
  const Millis now = nowMillis();
  sweep(now);
  if (const auto it = dictations_.find(m.session); it != dictations_.end()) {
    if (it->second->account != *c.account)
      return logError(c, "start of another account's dictation");
    // From here on the dictation's events go to this connection, which is how a client that
    // reconnected gets them.
    it->second->owner = c.id;
    it->second->touched = now;
    return;  // a replayed start
  }
  auto d = std::make_unique<Dictation>();
  d->id = m.session;
  d->account = *c.account;
  d->started = d->touched = now;
  d->app = m.app;
  d->bundleID = m.bundleID;
  d->owner = c.id;
  d->queue = std::make_shared<SerialQueue>(workers_);
  bool refused = false;
  // A replay of a dictation that was finished before a restart: answer with what was stored.
  if (const auto stored = store_.entry(*c.account, m.session)) {
    // The text comes back with the send flag off, whatever the first final said.
    d->final = Final{stored->text, false};
  } else if (openDictations(*c.account) >= kMaxOpenDictations) {
    // Refused: kept as finished with no text, so its frames are dropped and its finish gets an
    // empty final, which lets the client go idle and forget it.
    d->final = Final{"", false};
    refused = true;
  } else {
    d->library = libraryFor(d->account);
    d->live = startLive(d->id, d->library, now);
  }
  // The reference stays valid after the move, since the map takes over the pointer and the object
  // itself does not change place.
  Dictation& started = *d;
  dictations_[m.session] = std::move(d);
  if (refused) {
    logError(c, "refused dictation " + m.session + ": " + std::to_string(kMaxOpenDictations) +
                    " are open");
    sendTo(c.id, sessionNoticeEvent(m.session, kRefusedNotice));
  } else if (!started.final && (!started.live.due.empty() || started.live.news)) {
    // The due words show as the recording starts, before any word is heard.
    sendState(started);
  }
  forgetOldestClosed(*c.account);
  scheduleSweep();
}

void Backend::session(Connection& c, const SessionMessage& m) {
  const auto it = dictations_.find(m.session);
  if (it == dictations_.end() || it->second->account != *c.account) {
    return logError(c, m.kind + " for an unknown dictation " + m.session);
  }
  Dictation& d = *it->second;
  // Whichever connection of the account spoke last about a dictation receives its state and final.
  d.owner = c.id;
  d.touched = nowMillis();
  if (m.kind == "context") {
    const auto site = m.body.find("site");
    if (site != m.body.end() && site->is_string()) d.site = site->get<std::string>();
  } else if (m.kind == "finish") {
    if (d.final) return deliverFinal(d, false);  // a replayed finish: the same final again
    const auto samples = m.body["samples"].get<std::int64_t>();
    if (samples > kMaxDictationSamples) {
      return logError(c, "finish after " + std::to_string(samples) + " samples, past the limit");
    }
    // This may lie beyond the audio received so far; `advance` then holds the finish back until
    // the missing frames arrive.
    d.finishAt = samples;
    advance(d);
  } else if (m.kind == "cancel") {
    // Queued behind the feeds already posted, so the utterance is not destroyed while one of them
    // uses it. Results still under way find no dictation with this id and are dropped.
    d.queue->post([u = d.utterance] { u->reset(); });
    dictations_.erase(it);
  } else if (m.kind == "choose" || m.kind == "learnChip" || m.kind == "adopt") {
    auto id = idField(m.body, m.kind == "adopt" ? "callout" : "chip");
    if (!id) return logError(c, m.kind + "." + id.error());
    if (m.kind == "choose") {
      // Too late once the final is out: the text has gone.
      if (!d.finishing && !d.final && chooseChip(d.live, *id)) sendState(d);
      return;
    }
    const LiveChip* chip = chipById(d.live, *id);
    // An `adopt` names a callout and a `learnChip` names a chip; both lead to an upgrade id, and
    // an unknown one does nothing.
    const auto upgrade = m.kind == "adopt" ? upgradeOfCallout(d.live, *id)
                                           : (chip ? std::optional(chip->upgradeId) : std::nullopt);
    if (upgrade) adoptUpgrade(d, *upgrade);
  } else if (m.kind == "showing") {
    const auto due = m.body.find("due");
    if (due != m.body.end() && due->is_number_integer()) markDueShown(d, due->get<std::int64_t>());
  }
  // `hold` and `learn` have nothing to act on here: the callouts stay until the dictation ends,
  // and no callout offers a translation.
}

// Uses the same path as a client's own `addUpgrade` command, with a fresh id. If it cannot be
// applied, the stored library and the dictation's copy both stay as they were.
void Backend::adoptUpgrade(Dictation& d, const std::string& upgradeId) {
  Json library = loadLibrary(d.account);
  const CommandMessage add{randomUuid(), "addUpgrade", {{"id", upgradeId}}};
  if (auto applied = applyLibraryCommand(library, add, nowMillis(), *words_, starters_); !applied) {
    std::fprintf(stderr, "backend: upgrade %s not saved: %s\n", upgradeId.c_str(),
                 applied.error().c_str());
    return;
  }
  saveLibrary(d.account, library);
  // The dictation works from its own copy of the library, so it is refreshed here for the coaching
  // of the next words heard.
  d.library = libraryFor(d.account);
  sendToAccount(d.account, libraryEvent(d.library));
}

// The client says how many due words it shows, and they are taken from the front of the list: of 5
// due, a count of 2 marks the first two, 9 marks all five, and 0 or less marks none.
void Backend::markDueShown(Dictation& d, std::int64_t count) {
  std::vector<std::string> ids;
  for (const auto& due : d.live.due) {
    if (static_cast<std::int64_t>(ids.size()) >= count) break;
    ids.push_back(due["word"].value("id", ""));
  }
  Json library = loadLibrary(d.account);
  // When nothing changed, there is no write and no broadcast.
  if (!markShown(library, ids, nowMillis())) return;
  saveLibrary(d.account, library);
  sendLibrary(d.account);
}

void Backend::audio(Connection& c, std::span<const std::uint8_t> bytes) {
  auto frame = readAudioFrame(bytes);
  if (!frame) {
    logReceived({{"connection", c.id}, {"kind", "audio"}, {"error", frame.error()}});
    return logError(c, "ignored " + frame.error());
  }
  logReceived({{"connection", c.id},
               {"kind", "audio"},
               {"session", frame->session},
               {"offset", frame->offset},
               {"samples", frame->samples.size()}});
  const auto it = dictations_.find(frame->session);
  if (it == dictations_.end() || it->second->account != *c.account) {
    return logError(c, "audio for an unknown dictation " + frame->session);
  }
  Dictation& d = *it->second;
  d.owner = c.id;
  // Set even for a finished dictation, so a client that is still replaying it also extends the
  // time it is kept.
  d.touched = nowMillis();
  if (d.final) return;  // a replay of audio already recognised
  if (auto written = d.audio.write(frame->offset, frame->samples); !written) {
    return logError(c, "ignored audio: " + written.error());
  }
  advance(d);
}

// Moves a dictation as far as its audio allows and may be called at any time. `fed` counts the
// samples already handed over. With `fed` at 10,000, 12,000 gap-free samples and a finish at
// 16,000, it feeds 2,000 and waits; once 16,800 are there, it feeds up to 16,000 and finishes.
// `finishing` keeps the finish from being posted twice.
void Backend::advance(Dictation& d) {
  // Until the recogniser is there the audio waits in the dictation.
  if (d.final || d.finishing || !recognizer_) return;
  std::int64_t target = d.audio.contiguous();
  if (d.finishAt) target = std::min(target, *d.finishAt);
  // Called on a worker, so it only posts to the loop. It carries the id instead of a reference,
  // because the dictation may be gone when the result arrives.
  const auto back = [loop = &loop_, alive = std::weak_ptr(alive_), self = this, id = d.id](
                        Hearing h, bool final) {
    loop->post([alive, self, id, final, h = std::move(h)]() mutable {
      if (const auto live = alive.lock(); !live || !*live) return;
      if (final) {
        self->recognised(id, std::move(h));
      } else {
        self->heard(id, std::move(h));
      }
    });
  };
  if (target > d.fed) {
    std::vector<std::int16_t> fresh = d.audio.copy(d.fed, target);
    // The worker gets its own copy of the samples, since the loop may write to `d.audio` at the
    // same time. The utterance is created by the first task that needs it, and the serial queue
    // keeps the feeds in order.
    d.queue->post([u = d.utterance, r = recognizer_, fresh = std::move(fresh), back] {
      if (!*u) *u = r->start();
      (*u)->feed(fresh);
      back((*u)->heard(), false);
    });
    d.fed = target;
  }
  // A finish at 0 samples passes here without a single feed, which is why the task below may have
  // to start the utterance itself.
  if (!d.finishAt || d.fed < *d.finishAt) return;
  d.finishing = true;
  d.queue->post([u = d.utterance, r = recognizer_, back] {
    if (!*u) *u = r->start();
    Hearing final = (*u)->finish();
    u->reset();
    back(std::move(final), true);
  });
}

void Backend::heard(const std::string& id, Hearing heard) {
  const auto it = dictations_.find(id);
  if (it == dictations_.end()) return;
  Dictation& d = *it->second;
  if (d.finishing || d.final) return;  // the final's coaching follows
  std::vector<Reviewed> reviewed;
  if (d.live.vocabulary) {
    // What the words said so far would earn; the reviews count once, with the final text.
    Json trial = Json::object();
    // Only a copy of the saved words goes in, so what `reviewSaid` changes is thrown away;
    // `recognised` later passes the loaded library and saves it.
    trial["saved"] = d.library.value("saved", Json::array());
    reviewed = reviewSaid(trial, *words_, heard.text, nowMillis());
  }
  hearLive(d.live, heard, d.library, *words_, reviewed);
  sendState(d);
}

// Compares the new state with the last one sent and skips repeats. Once something has been shown,
// an empty state does go out, so that the client stops showing it.
void Backend::sendState(Dictation& d) {
  // A dictation with nothing to show sends no state at all.
  if (d.sentState.empty() && !hasContent(d.live)) return;
  std::string state = toText(sessionState(d.live));
  if (state == d.sentState) return;
  sendTo(d.owner, sessionEvent(*parseJson(state)));
  d.sentState = std::move(state);
}

// Turns the recognised words into the final: picked chips go in first, then snippets, the spoken
// send command, formatting and trimming. Then it stores the entry and updates the library, and
// only after that do the final, the callouts and the recording go out.
void Backend::recognised(const std::string& id, Hearing heard) {
  const auto it = dictations_.find(id);
  if (it == dictations_.end()) return;  // cancelled meanwhile
  Dictation& d = *it->second;
  Json library = loadLibrary(d.account);
  // What the user said, before any picked chip goes in: a word picked from a chip was offered,
  // not said on their own, so it is no review.
  const std::string said = knobs_.finalText ? *knobs_.finalText : heard.text;
  std::string text = knobs_.finalText ? said : withChoices(d.live, said);
  text = applySnippets(text, snippetRules(library));
  const bool send = settingOn(library, "sendIt", true) && takeSendIt(text);
  if (settingOn(library, "format", true)) text = formatTranscript(text);
  text = trimmed(std::move(text));
  // From this point late audio is ignored, a repeated finish gets this same text, and the
  // dictation no longer counts as open.
  d.final = Final{text, send};

  bool stored = false, analysisDue = false;
  Json entry, libraryNow;
  std::vector<Reviewed> reviewed;
  const std::int64_t samples = d.finishAt.value_or(0);
  // An empty text leaves no history entry and no library change, but the client still gets its
  // final.
  if (!text.empty()) {
    entry = {{"id", d.id},
             {"date", formatIsoMillis(d.started)},
             {"text", text},
             {"duration", static_cast<double>(samples) / kSampleRate}};
    if (d.app) entry["app"] = *d.app;
    if (d.bundleID) entry["bundleID"] = *d.bundleID;
    if (d.site) entry["site"] = *d.site;
    const TextFigures f = countText(text);
    SpeechLevels levels(kSampleRate);
    std::int64_t heardUpTo = 0;
    // Stretches that no run covers count as silence, so the levels span exactly `samples`: runs at
    // 0 to 100 and 150 to 200 with 220 samples add silences of 0, 50 and 20.
    d.audio.eachRun(samples, [&](std::int64_t start, std::span<const std::int16_t> run) {
      levels.addSilence(start - heardUpTo);
      levels.add(run);
      heardUpTo = start + static_cast<std::int64_t>(run.size());
    });
    levels.addSilence(samples - heardUpTo);
    const SpeechPauses pauses = levels.pauses();
    entry["speakingSeconds"] = pauses.speakingSeconds;
    entry["struggles"] = pauses.longPauses;
    StoredEntry row{d.id, d.started, text,
                    EntryFigures{d.started, static_cast<double>(samples) / kSampleRate, f.words,
                                 f.fillers, f.repetitions, pauses.longPauses, d.app.value_or(""),
                                 d.bundleID.value_or(""), d.site.value_or("")},
                    toText(entry)};
    // If this fails, the final still goes out, but the entry is not announced, no recording is
    // written and no milestone is reached.
    if (auto kept = store_.putEntry(d.account, row); kept) {
      stored = true;
    } else {
      std::fprintf(stderr, "backend: history entry %s not stored: %s\n", d.id.c_str(),
                   kept.error().c_str());
    }
    countSaidTerms(library, text, d.started);
    // A saved word said on its own is a review of it.
    if (d.live.vocabulary) reviewed = reviewSaid(library, *words_, said, nowMillis());
    analysisDue = stored && countForAnalysis(library, f.words);
    // Saved once, after the terms, the saved words and the analysis count have all changed the
    // same document; `libraryFor` then reads it back from the store along with the new entry's
    // figures.
    saveLibrary(d.account, library);
    libraryNow = libraryFor(d.account);
  }
  deliverFinal(d, true);
  // Right after the final: the callouts of the final words, and the milestones it reached. What
  // was heard stays as shown while recording; the final text is the result's to show.
  heard.text = d.live.heard;
  hearLive(d.live, heard, stored ? libraryNow : d.library, *words_, reviewed);
  if (stored) {
    const Json& stats = libraryNow["stats"];
    // The total already includes this entry, so its words are subtracted to find where it started:
    // 1,020 words after an entry of 30 means a step from 990 to 1,020.
    const std::int64_t total = stats.value("totalWords", std::int64_t{0});
    const Json& days = stats["days"];
    // The streak is passed on only for the first dictation of the last day listed; otherwise 0
    // goes in, so later ones that day do not report it again.
    const bool firstToday = !days.empty() && days.back().value("dictations", 0) == 1;
    reachMilestones(d.live, total - countText(text).words, total,
                    firstToday ? stats.value("streak", std::int64_t{0}) : 0);
  }
  sendState(d);
  const AccountId account = d.account;
  if (stored && samples > 0 && settingOn(library, "saveRecordings", true)) {
    writeRecording(d, samples, std::move(entry));
  } else {
    d.audio.release();
    // A dictation's samples can run to a hundred megabytes; hand them back to the system at once
    // rather than keep the peak of the longest dictation for the life of the process.
    malloc_trim(0);
    if (stored) {
      sendToAccount(account, entryEvent(std::move(entry), false));
      sendToAccount(account, libraryEvent(libraryNow));
    }
  }
  if (analysisDue) startAnalysis(account);
}

void Backend::writeRecording(Dictation& d, std::int64_t samples, Json entry) {
  // An hour of audio takes a while to write: a worker does it, and the entry (which says the
  // recording can be fetched) goes out once it is there.
  auto audio = std::make_shared<DictationAudio>(std::exchange(d.audio, {}));
  // The worker uses the store without checking the alive flag, so the store must outlive the tasks
  // queued on the workers.
  workers_.post([store = &store_, loop = &loop_, alive = std::weak_ptr(alive_), self = this, audio,
                 account = d.account, id = d.id, samples, entry = std::move(entry)]() mutable {
    const auto kept = store->writeRecording(account, id, *audio, samples);
    if (!kept) {
      std::fprintf(stderr, "backend: recording %s not stored: %s\n", id.c_str(),
                   kept.error().c_str());
    }
    audio->release();
    malloc_trim(0);
    // The entry is announced even when the recording could not be written, then marked as having
    // none.
    loop->post([alive, self, account, entry = std::move(entry), recorded = kept && *kept] {
      const auto live = alive.lock();
      if (!live || !*live) return;
      self->sendToAccount(account, entryEvent(entry, recorded));
      self->sendLibrary(account);
    });
  });
}

void Backend::deliverFinal(Dictation& d, bool firstTime) {
  const Json event = finalEvent(d.id, d.final->text, d.final->send);
  // A replayed finish bypasses the knobs below: a final that was suppressed the first time is
  // delivered on the next request.
  if (!firstTime) return sendTo(d.owner, event);
  if (knobs_.suppressFinals > 0) {
    --knobs_.suppressFinals;
    return;
  }
  const int copies = knobs_.duplicateFinals ? 2 : 1;
  // Captures the owner and the event by value, because the dictation may be gone, or owned by
  // another connection, when a delayed final goes out.
  auto send = [this, owner = d.owner, event, copies] {
    for (int i = 0; i < copies; ++i) sendTo(owner, event);
  };
  if (knobs_.finalDelayMs <= 0) return send();
  loop_.postAfter(std::chrono::milliseconds(knobs_.finalDelayMs),
                  [alive = std::weak_ptr(alive_), send] {
                    if (const auto live = alive.lock(); live && *live) send();
                  });
}

void Backend::command(Connection& c, const CommandMessage& m) {
  const AccountId account = *c.account;
  const Millis now = nowMillis();
  // A command resent after a reconnect carries the id it was first sent with: it is answered again
  // but applied once.
  const bool fresh = store_.rememberCommand(account, m.id, now);
  if (!fresh) logReceived({{"connection", c.id}, {"kind", "duplicate"}, {"id", m.id}});
  if (m.kind == "addWord") {
    auto id = idField(m.body, "id");
    if (!id) return logError(c, "addWord." + id.error());
    return addTypedWord(c, m);
  }
  if (m.kind == "retry") {
    // A held sleep wakes into a held load, as a real wake would start loading.
    if (knobs_.holdSpeech == "asleep") {
      knobs_.holdSpeech = "loading";
      return sendStatus();
    }
    return sendTo(c.id, statusFor(account));
  }
  if (m.kind == "analyze") return startAnalysis(account);
  if (m.kind == "deleteEntry") {
    auto id = idField(m.body, "id");
    if (!id) return logError(c, "deleteEntry." + id.error());
    if (fresh) {
      if (auto done = store_.deleteEntry(account, *id); !done) logError(c, done.error());
    }
    // Sent for a repeated command too, since the client may have lost the first answer along with
    // its connection.
    sendToAccount(account, {{"deleted", {{"id", *id}}}});
    return sendLibrary(account);
  }
  if (m.kind == "clearHistory") {
    if (fresh) {
      if (auto done = store_.clearHistory(account); !done) logError(c, done.error());
    }
    sendToAccount(account, {{"cleared", Json::object()}});
    return sendLibrary(account);
  }
  if (fresh) {
    Json library = loadLibrary(account);
    if (auto applied = applyLibraryCommand(library, m, now, *words_, starters_); !applied) {
      logError(c, "command " + m.kind + " not applied: " + applied.error());
    } else {
      saveLibrary(account, library);
    }
  }
  // Sent even when the command was a duplicate or failed, which brings the clients back to what
  // the store holds.
  sendLibrary(account);
}

// Answers one page of entries around a position or from the newest; a page name other than jump,
// older or newer counts as latest. The limit defaults to 50 and is held between 1 and 1,000, so 0
// becomes 1.
void Backend::history(Connection& c, const HistoryMessage& m) {
  PageRequest request;
  request.kind = m.page == "jump"    ? PageKind::jump
                 : m.page == "older" ? PageKind::older
                 : m.page == "newer" ? PageKind::newer
                                     : PageKind::latest;
  request.at = m.at;
  request.search = m.search;
  request.limit = static_cast<int>(std::clamp<std::int64_t>(m.limit.value_or(50), 1, 1000));
  const Page page = store_.page(*c.account, request);
  // Entries go out as they were stored, not parsed and printed again: a page of a thousand is
  // ready in a few milliseconds, and no other client waits longer than that. A damaged row is left
  // out.
  std::string entries;
  std::vector<std::string> ids;
  for (const auto& e : page.entries) {
    if (!isJsonObject(e.json)) continue;
    if (!entries.empty()) entries += ',';
    entries += e.json;
    ids.push_back(e.id);
  }
  // Asked once for the whole page rather than per entry; the loop below then lists the ids in page
  // order.
  const auto recorded = store_.recorded(*c.account, ids);
  Json recordings = Json::array();
  for (const auto& id : ids) {
    if (recorded.count(id)) recordings.push_back(id);
  }
  const auto flag = [](bool on) { return on ? "true" : "false"; };
  // The envelope is joined by hand around entries that are already JSON. The query comes from the
  // client, so it goes through `toText`, which keeps its quotes from breaking the envelope.
  sendTextTo(c.id, std::string(R"({"page":{"entries":[)") + entries + R"(],"newer":)" +
                       flag(page.newer) + R"(,"older":)" + flag(page.older) + R"(,"query":)" +
                       toText(m.query) + R"(,"recordings":)" + toText(recordings) + "}}");
}

void Backend::sendTo(ConnectionId id, const Json& event) {
  sendTextTo(id, toText(event));
}

// The one gate for events to greeted clients: one addressed to a closed, finished or ungreeted
// connection is dropped silently. A lost final can be fetched again by repeating the finish.
void Backend::sendTextTo(ConnectionId id, std::string event) {
  const auto it = connections_.find(id);
  if (it == connections_.end() || it->second->done || !it->second->greeted) return;
  it->second->sink->sendText(std::move(event));
}

void Backend::sendToAccount(AccountId account, const Json& event) {
  for (auto& [id, c] : connections_) {
    // An ungreeted connection has no account, and an empty optional never equals one.
    if (c->account == account) sendTo(id, event);
  }
}

void Backend::sendLibrary(AccountId account) {
  sendToAccount(account, libraryEvent(libraryFor(account)));
}

Json Backend::loadLibrary(AccountId account) {
  Json library = defaultLibrary();
  if (const auto text = store_.library(account)) {
    // Over the defaults, so a document written by an older backend still has every part.
    if (auto stored = parseJson(*text); stored && stored->is_object()) library.update(*stored);
  }
  return library;
}

// A failed write is only logged. Callers carry on, and the next `libraryFor` reads the store
// again, so clients see what was really kept.
void Backend::saveLibrary(AccountId account, const Json& library) {
  if (auto kept = store_.setLibrary(account, toText(library)); !kept) {
    std::fprintf(stderr, "backend: library not stored: %s\n", kept.error().c_str());
  }
}

// Builds the record anew from the store on each call, so it reflects entries and settings saved
// just before. Days follow the zone of the account's last hello, or UTC if there was none since
// the start.
Json Backend::libraryFor(AccountId account) {
  const auto figures = store_.figures(account);
  const auto zone = timeZones_.find(account);
  const Json library = loadLibrary(account);
  Json stats;
  LibraryExtras extras;
  extras.analyzing = analyzing_.count(account) > 0;
  extras.wordListMissing = words_->empty();
  extras.starters = starters_;
  withTimeZone(zone == timeZones_.end() ? "UTC" : zone->second, [&](const OffsetAt& offset) {
    stats = computeStats(figures, nowMillis(), offset);
    if (vocabularyModel_)
      extras.activeVocabulary = vocabularyFor(account, figures, offset, library);
  });
  return libraryRecord(library, std::move(stats), extras);
}

void Backend::logError(Connection& c, const std::string& message) {
  std::fprintf(stderr, "backend: connection %llu: %s\n", static_cast<unsigned long long>(c.id),
               message.c_str());
  logReceived({{"connection", c.id}, {"kind", "error"}, {"error", message}});
}

// Keeps entries only when the control option is on. `seq` goes on rising when old entries are
// dropped, so a reader can tell from a jump that some are gone.
void Backend::logReceived(Json entry) {
  if (!options_.control) return;
  entry["seq"] = ++logSeq_;
  entry["at"] = formatIsoMillis(nowMillis());
  log_.push_back(std::move(entry));
  while (log_.size() > kLogLimit) log_.pop_front();
}

// Finished dictations and silent open ones have separate limits, both measured from `touched`: one
// untouched for 4 minutes goes if it is still open, but stays if it has its final.
void Backend::sweep(Millis now) {
  std::int64_t released = 0;
  for (auto it = dictations_.begin(); it != dictations_.end();) {
    const Dictation& d = *it->second;
    // One being recognised is not idle: its final is on its way.
    const bool expired =
        d.final ? d.touched + kKeepFinished < now : !d.finishing && d.touched + kReleaseIdle < now;
    if (expired) {
      released += d.audio.held();
      // The queue may still hold feeds for this utterance, so its release waits behind them rather
      // than happening here.
      d.queue->post([u = d.utterance] { u->reset(); });
      it = dictations_.erase(it);
    } else {
      ++it;
    }
  }
  // Finished dictations have already given up their samples, so this runs only when idle ones
  // still held audio.
  if (released > 0) malloc_trim(0);
}

// At most one timer is pending. It renews itself while dictations remain, and the next start sets
// it going again after they have all gone.
void Backend::scheduleSweep() {
  if (sweepScheduled_ || dictations_.empty()) return;
  sweepScheduled_ = true;
  loop_.postAfter(kSweepEvery, [alive = std::weak_ptr(alive_), self = this] {
    const auto live = alive.lock();
    if (!live || !*live) return;
    self->sweepScheduled_ = false;
    self->sweep(nowMillis());
    self->scheduleSweep();
  });
}

// One that is being finished still counts as open until its final exists; refused ones have a
// final from the beginning and do not count.
std::size_t Backend::openDictations(AccountId account) const {
  return static_cast<std::size_t>(std::count_if(
      dictations_.begin(), dictations_.end(),
      [&](const auto& entry) { return entry.second->account == account && !entry.second->final; }));
}

void Backend::forgetOldestClosed(AccountId account) {
  std::vector<decltype(dictations_)::iterator> closed;
  for (auto it = dictations_.begin(); it != dictations_.end(); ++it) {
    if (it->second->account == account && it->second->final) closed.push_back(it);
  }
  if (closed.size() <= kMaxClosedDictations) return;
  const auto excess = closed.size() - kMaxClosedDictations;
  // Brings the least recently touched to the front without sorting the rest: of 66 closed ones,
  // the 2 oldest come first and are erased. Erasing one map element leaves the iterators to the
  // others valid.
  std::nth_element(closed.begin(), closed.begin() + static_cast<std::ptrdiff_t>(excess),
                   closed.end(),
                   [](auto a, auto b) { return a->second->touched < b->second->touched; });
  for (std::size_t i = 0; i < excess; ++i) dictations_.erase(closed[i]);
}

}  // namespace backend
