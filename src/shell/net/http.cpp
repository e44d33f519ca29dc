#include "shell/net/http.hpp"

#include <curl/curl.h>
#include <poll.h>

#include <algorithm>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "common/registry.hpp"
#include "shell/net/network_thread.hpp"

namespace shell::net {
namespace asio = boost::asio;

namespace {

constexpr std::size_t kMaxQueuedBody = 8u
                                       << 20;  // the transfer pauses while the page lags this far

struct Fetch {
  std::uint64_t id = 0;
  std::mutex mutex;
  HttpRequest request;
  bool started = false, head_ready = false, done = false;
  bool paused = false;  // the transfer waits for the page to take what is queued
  bool cancelled = false, body_cancelled = false;
  HttpHead head;
  std::string error;
  std::deque<std::vector<std::uint8_t>> chunks;
  std::size_t queued = 0;
  HeaderList block;  // headers of the response being received
  std::string block_status_text;
  HttpHeadDone head_waiter;   // the send that waits for the head
  HttpChunkDone body_waiter;  // the read that waits for the next chunk
};

// The requests the pages hold, by id.
common::Registry<Fetch>& fetches() {
  static auto& registry = *new common::Registry<Fetch>;
  return registry;
}

// Without a scope of the caller's, only the two web schemes pass.
bool url_allowed(const HttpRequest& request, std::string_view url) {
  if (request.scope) return request.scope(url);
  std::string head(url.substr(0, 8));
  for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return head.starts_with("http://") || head.starts_with("https://");
}

std::string trim(std::string_view text) {
  auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

void forget(std::uint64_t id) {
  (void)fetches().take(id);
}

struct Transfer;
void on_transfer(std::uint64_t id, void (*action)(Transfer&));
void resume_transfer(Transfer& t);

// The next chunk, or the end, for a reader; none while the transfer may still bring more.
std::optional<HttpChunk> next_chunk_locked(Fetch& f) {
  if (!f.chunks.empty() && !f.body_cancelled && !f.cancelled) {
    HttpChunk chunk{std::move(f.chunks.front()), false, {}};
    f.chunks.pop_front();
    f.queued -= chunk.data.size();
    if (f.paused && f.queued < kMaxQueuedBody) {
      f.paused = false;
      on_transfer(f.id, resume_transfer);
    }
    return chunk;
  }
  if (f.done || f.body_cancelled || f.cancelled)
    return HttpChunk{{}, true, f.body_cancelled ? "" : f.error};
  return std::nullopt;
}

// Hands a waiting reader what it waits for, outside the fetch's lock; the last chunk ends the
// request.
void serve_reader(Fetch& f) {
  HttpChunkDone waiter;
  std::optional<HttpChunk> chunk;
  {
    std::lock_guard lock(f.mutex);
    if (!f.body_waiter) return;
    chunk = next_chunk_locked(f);
    if (!chunk) return;
    waiter = std::exchange(f.body_waiter, nullptr);
  }
  if (chunk->end) forget(f.id);
  waiter(std::move(*chunk));
}

// Hands the waiting send its head once it is known, or the failure once the transfer ended
// without one; a failed send ends the request.
void serve_sender(Fetch& f) {
  HttpHeadDone waiter;
  common::Result<HttpHead> head = common::fail("request failed");
  {
    std::lock_guard lock(f.mutex);
    if (!f.head_waiter || !(f.head_ready || f.done)) return;
    waiter = std::exchange(f.head_waiter, nullptr);
    if (f.head_ready)
      head = f.head;
    else if (!f.error.empty())
      head = common::fail(f.error);
  }
  if (!head) http_cancel(f.id);
  waiter(std::move(head));
}

// Called with the final response's head known: the first body byte, or the end of the transfer.
void publish_head(Fetch& f, CURL* curl) {
  if (f.head_ready) return;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &f.head.status);
  char* effective = nullptr;
  curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
  f.head.url = effective ? effective : f.request.url;
  f.head.headers = f.block;
  f.head.status_text = f.block_status_text;
  f.head_ready = true;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& f = *static_cast<Fetch*>(user);
  std::string_view line(data, size * count);
  std::lock_guard lock(f.mutex);
  if (line.starts_with("HTTP/")) {
    f.block.clear();
    auto space = line.find(' ');
    auto second = space == std::string_view::npos ? space : line.find(' ', space + 1);
    f.block_status_text = second == std::string_view::npos ? "" : trim(line.substr(second + 1));
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    std::string name = trim(line.substr(0, colon));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    f.block.emplace_back(std::move(name), trim(line.substr(colon + 1)));
  }
  return size * count;
}

// ---- transfers, on the network thread ----
//
// Every transfer runs on the network thread through one multi handle: libcurl asks which sockets
// to watch and when to wake it, and the thread's io_context does the waiting. Nothing here blocks,
// so any number of fetches share the one thread.

// A socket libcurl asked to watch. The descriptor is released, never closed: libcurl owns the fd.
struct Watch {
  explicit Watch(curl_socket_t fd) : fd(fd) {}
  asio::posix::stream_descriptor descriptor{network_executor()};
  curl_socket_t fd;
  int wanted = 0;  // CURL_POLL_IN / _OUT / _INOUT
  bool reading = false, writing = false;
  bool removed = false;
};

struct Transfer {
  std::shared_ptr<Fetch> fetch;
  CURL* curl = nullptr;
  curl_slist* headers = nullptr;
  char error_buffer[CURL_ERROR_SIZE] = {};
};

struct Multi {
  CURLM* handle = curl_multi_init();
  asio::steady_timer timer{network_executor()};
  std::map<curl_socket_t, std::shared_ptr<Watch>> watches;
  std::map<std::uint64_t, std::unique_ptr<Transfer>> transfers;  // by fetch id
};

// Touched only on the network thread.
Multi& multi() {
  static auto& made = *new Multi;
  return made;
}

void finish(Transfer& t, CURLcode code);

// Hands every transfer libcurl reports as ended to its finish.
void collect_done() {
  auto& m = multi();
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(m.handle, &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    Transfer* t = nullptr;
    curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &t);
    CURLcode code = message->data.result;
    if (t) finish(*t, code);
  }
}

void socket_action(curl_socket_t fd, int events) {
  int running = 0;
  curl_multi_socket_action(multi().handle, fd, events, &running);
  collect_done();
}

bool ready_now(curl_socket_t fd, short events) {
  pollfd probe{fd, events, 0};
  return ::poll(&probe, 1, 0) > 0 && probe.revents != 0;
}

void arm(const std::shared_ptr<Watch>& watch);

void on_ready(const std::shared_ptr<Watch>& watch, bool read, boost::system::error_code ec) {
  (read ? watch->reading : watch->writing) = false;
  if (ec || watch->removed) return;
  socket_action(watch->fd, read ? CURL_CSELECT_IN : CURL_CSELECT_OUT);
  arm(watch);
}

// Waits for what libcurl wants of the socket. The reactor reports edges only, and libcurl may
// leave data unread, so a socket that is ready already is served at once instead of waited on.
void arm(const std::shared_ptr<Watch>& watch) {
  if (watch->removed) return;
  using Wait = asio::posix::stream_descriptor::wait_type;
  auto start = [&](bool read) {
    bool& pending = read ? watch->reading : watch->writing;
    if (pending) return;
    pending = true;
    if (ready_now(watch->fd, read ? POLLIN : POLLOUT)) {
      asio::post(network_executor(),
                 [watch, read] { on_ready(watch, read, boost::system::error_code()); });
      return;
    }
    watch->descriptor.async_wait(
        read ? Wait::wait_read : Wait::wait_write,
        [watch, read](boost::system::error_code ec) { on_ready(watch, read, ec); });
  };
  if (watch->wanted & CURL_POLL_IN) start(true);
  if (watch->wanted & CURL_POLL_OUT) start(false);
}

int watch_socket(curl_socket_t fd, int what) {
  auto& watches = multi().watches;
  auto it = watches.find(fd);
  if (what == CURL_POLL_REMOVE) {
    if (it == watches.end()) return 0;
    it->second->removed = true;
    (void)it->second->descriptor.release();  // aborts the waits; libcurl closes the socket
    watches.erase(it);
    return 0;
  }
  if (it == watches.end()) {
    auto watch = std::make_shared<Watch>(fd);
    boost::system::error_code ec;
    watch->descriptor.assign(fd, ec);
    // Unwatched, the transfer runs into its time-out and reports it.
    if (ec) return 0;
    it = watches.emplace(fd, std::move(watch)).first;
  }
  it->second->wanted = what;
  // Waits already started for a direction libcurl no longer wants end harmlessly: libcurl
  // ignores an event it did not ask for.
  arm(it->second);
  return 0;
}

int on_socket(CURL*, curl_socket_t fd, int what, void*, void*) {
  try {
    return watch_socket(fd, what);
  } catch (const std::exception&) {
    return -1;  // fails the transfer; nothing may unwind through libcurl
  }
}

int set_timer(long timeout_ms) {
  auto& timer = multi().timer;
  timer.cancel();
  if (timeout_ms < 0) return 0;
  // Not from inside this callback: libcurl forbids calling it back from here.
  timer.expires_after(std::chrono::milliseconds(timeout_ms));
  timer.async_wait([](boost::system::error_code ec) {
    if (!ec) socket_action(CURL_SOCKET_TIMEOUT, 0);
  });
  return 0;
}

int on_timer(CURLM*, long timeout_ms, void*) {
  try {
    return set_timer(timeout_ms);
  } catch (const std::exception&) {
    return -1;
  }
}

CURLM* multi_handle() {
  static CURLM* handle = [] {
    CURLM* h = multi().handle;
    curl_multi_setopt(h, CURLMOPT_SOCKETFUNCTION, on_socket);
    curl_multi_setopt(h, CURLMOPT_TIMERFUNCTION, on_timer);
    return h;
  }();
  return handle;
}

size_t take_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  auto& f = *t.fetch;
  {
    std::lock_guard lock(f.mutex);
    if (f.cancelled || f.body_cancelled) return 0;  // aborts the transfer
    if (!f.head_ready) {
      publish_head(f, t.curl);
      // A redirect out of the scope ends the transfer before the page sees anything of it.
      if (!url_allowed(f.request, f.head.url)) {
        f.error = "url not allowed by the scope: " + f.head.url;
        f.head_ready = false;
        return 0;
      }
    }
  }
  serve_sender(f);
  {
    std::lock_guard lock(f.mutex);
    if (f.cancelled || f.body_cancelled) return 0;
    if (f.queued >= kMaxQueuedBody) {
      // libcurl keeps this data and hands it again once the reader has drained the queue.
      f.paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    f.chunks.emplace_back(data, data + size * count);
    f.queued += size * count;
  }
  serve_reader(f);
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  try {
    return take_body(data, size, count, user);
  } catch (const std::exception&) {
    return 0;  // fails the transfer; nothing may unwind through libcurl
  }
}

void start_transfer(const std::shared_ptr<Fetch>& fetch) {
  auto& f = *fetch;
  auto owned = std::make_unique<Transfer>();
  Transfer& t = *owned;
  t.fetch = fetch;
  t.curl = curl_easy_init();
  if (!t.curl) {
    {
      std::lock_guard lock(f.mutex);
      f.error = "the HTTP client could not start the transfer";
      f.done = true;
    }
    serve_sender(f);
    return;
  }
  CURL* curl = t.curl;
  const auto& r = f.request;
  const HttpTimeouts& timeouts = r.timeouts;
  for (const auto& [name, value] : r.headers) {
    t.headers = curl_slist_append(t.headers, (name + ": " + value).c_str());
  }
  // Without this, curl adds "Expect: 100-continue" to large bodies and waits on the server.
  t.headers = curl_slist_append(t.headers, "Expect:");
  curl_easy_setopt(curl, CURLOPT_PRIVATE, &t);
  curl_easy_setopt(curl, CURLOPT_URL, r.url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, r.method.c_str());
  if (r.method == "HEAD") curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  if (!r.body.empty() || (r.method != "GET" && r.method != "HEAD")) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, r.body.data());
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, t.headers);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, r.max_redirections > 0 ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, std::clamp(r.max_redirections, 0L, 10L));
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                   r.connect_timeout_ms.value_or(timeouts.connect_ms));
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, std::max(1L, (timeouts.stall_ms + 999) / 1000));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, t.error_buffer);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &f);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  multi().transfers.emplace(f.id, std::move(owned));
  if (curl_multi_add_handle(multi_handle(), curl) != CURLM_OK) finish(t, CURLE_FAILED_INIT);
}

// Ends a transfer: records how, frees its handle and answers whoever waits.
void finish(Transfer& t, CURLcode code) {
  std::shared_ptr<Fetch> fetch = t.fetch;
  auto& f = *fetch;
  {
    std::lock_guard lock(f.mutex);
    if (f.cancelled) {
      f.error = "request cancelled";
    } else if (!f.error.empty()) {
      // decided already: a redirect out of the scope
    } else if (code == CURLE_OK) {
      publish_head(f, t.curl);
      if (!url_allowed(f.request, f.head.url)) {
        f.error = "url not allowed by the scope: " + f.head.url;
        f.head_ready = false;
      }
    } else if (!f.body_cancelled) {
      f.error = t.error_buffer[0] ? t.error_buffer : curl_easy_strerror(code);
    }
    f.done = true;
  }
  curl_multi_remove_handle(multi().handle, t.curl);
  curl_easy_cleanup(t.curl);
  curl_slist_free_all(t.headers);
  multi().transfers.erase(f.id);  // `t` is gone from here on
  serve_sender(f);
  serve_reader(f);
}

// Asks the network thread to act on a fetch's transfer, if it still runs.
void on_transfer(std::uint64_t id, void (*action)(Transfer&)) {
  asio::post(network_executor(), [id, action] {
    auto& transfers = multi().transfers;
    if (auto it = transfers.find(id); it != transfers.end()) action(*it->second);
  });
}

void abort_transfer(Transfer& t) {
  finish(t, CURLE_ABORTED_BY_CALLBACK);
}

void resume_transfer(Transfer& t) {
  curl_easy_pause(t.curl, CURLPAUSE_CONT);
  // Resuming may have delivered the kept data, or ended the transfer.
  collect_done();
}

}  // namespace

common::Result<std::uint64_t> http_fetch(HttpRequest request) {
  static const bool curl_ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!curl_ready) return common::fail("the HTTP client failed to start");
  if (!url_allowed(request, request.url))
    return common::fail("url not allowed by the scope: " + request.url);
  auto fetch = std::make_shared<Fetch>();
  fetch->request = std::move(request);
  // Nobody else knows the id before it is answered.
  fetch->id = fetches().add(fetch);
  return fetch->id;
}

void http_send(std::uint64_t id, HttpHeadDone done) {
  auto fetch = fetches().find(id);
  if (!fetch) return done(common::fail("request not found"));
  {
    std::lock_guard lock(fetch->mutex);
    if (fetch->started) return done(common::fail("request already sent"));
    if (fetch->cancelled) return done(common::fail("request cancelled"));
    fetch->started = true;
    fetch->head_waiter = std::move(done);
  }
  asio::post(network_executor(), [fetch] { start_transfer(fetch); });
}

void http_read_body(std::uint64_t id, HttpChunkDone done) {
  auto fetch = fetches().find(id);
  if (!fetch) return done({{}, true, "request not found"});
  {
    std::lock_guard lock(fetch->mutex);
    if (fetch->body_waiter) return done({{}, true, "a read of this request is already waiting"});
    fetch->body_waiter = std::move(done);
  }
  serve_reader(*fetch);
}

void http_cancel(std::uint64_t id) {
  std::shared_ptr<Fetch> fetch = fetches().take(id);
  if (!fetch) return;
  {
    std::lock_guard lock(fetch->mutex);
    fetch->cancelled = true;
  }
  on_transfer(id, abort_transfer);
  serve_reader(*fetch);
}

void http_cancel_body(std::uint64_t id) {
  auto fetch = fetches().find(id);
  if (!fetch) return;
  {
    std::lock_guard lock(fetch->mutex);
    fetch->body_cancelled = true;
    fetch->chunks.clear();
    fetch->queued = 0;
  }
  on_transfer(id, abort_transfer);
  serve_reader(*fetch);
}

std::size_t http_open_requests() {
  return fetches().size();
}

}  // namespace shell::net
