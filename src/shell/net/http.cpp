#include "shell/net/http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include <system_error>
#include <thread>
#include <utility>

#include "common/registry.hpp"

namespace shell::net {
namespace {

constexpr std::size_t kMaxQueuedBody = 8u << 20;  // the transfer waits while the page lags this far

struct Fetch {
  std::uint64_t id = 0;
  std::mutex mutex;
  std::condition_variable changed;  // the transfer waits here while the page lags behind
  HttpRequest request;
  bool started = false, head_ready = false, done = false;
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

// The next chunk, or the end, for a reader; none while the transfer may still bring more.
std::optional<HttpChunk> next_chunk_locked(Fetch& f) {
  if (!f.chunks.empty() && !f.body_cancelled && !f.cancelled) {
    HttpChunk chunk{std::move(f.chunks.front()), false, {}};
    f.chunks.pop_front();
    f.queued -= chunk.data.size();
    f.changed.notify_all();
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

struct Transfer {
  Fetch* fetch;
  CURL* curl;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  auto& f = *t.fetch;
  {
    std::lock_guard lock(f.mutex);
    publish_head(f, t.curl);
  }
  serve_sender(f);
  {
    std::unique_lock lock(f.mutex);
    f.changed.wait(lock,
                   [&] { return f.queued < kMaxQueuedBody || f.cancelled || f.body_cancelled; });
    if (f.cancelled || f.body_cancelled) return 0;  // aborts the transfer
    f.chunks.emplace_back(data, data + size * count);
    f.queued += size * count;
  }
  serve_reader(f);
  return size * count;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& f = *static_cast<Fetch*>(user);
  std::lock_guard lock(f.mutex);
  return f.cancelled || f.body_cancelled ? 1 : 0;
}

void perform(const std::shared_ptr<Fetch>& fetch) {
  auto& f = *fetch;
  CURL* curl = curl_easy_init();
  char error_buffer[CURL_ERROR_SIZE] = {};
  curl_slist* headers = nullptr;
  Transfer transfer{&f, curl};
  const auto& r = f.request;
  const HttpTimeouts& timeouts = r.timeouts;
  for (const auto& [name, value] : r.headers) {
    headers = curl_slist_append(headers, (name + ": " + value).c_str());
  }
  // Without this, curl adds "Expect: 100-continue" to large bodies and waits on the server.
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(curl, CURLOPT_URL, r.url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, r.method.c_str());
  if (r.method == "HEAD") curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  if (!r.body.empty() || (r.method != "GET" && r.method != "HEAD")) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, r.body.data());
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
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
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &f);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &f);

  CURLcode code = curl_easy_perform(curl);
  {
    std::lock_guard lock(f.mutex);
    if (code == CURLE_OK) {
      publish_head(f, curl);
      if (!url_allowed(f.request, f.head.url)) {
        f.error = "url not allowed by the scope: " + f.head.url;
        f.head_ready = false;
      }
    } else if (f.cancelled) {
      f.error = "request cancelled";
    } else if (!f.body_cancelled) {
      f.error = error_buffer[0] ? error_buffer : curl_easy_strerror(code);
    }
    f.done = true;
    f.changed.notify_all();
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  serve_sender(f);
  serve_reader(f);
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
  // The transfer waits on the server, so it has a thread of its own, which ends with it.
  try {
    std::thread([fetch] { perform(fetch); }).detach();
  } catch (const std::system_error&) {
    {
      std::lock_guard lock(fetch->mutex);
      fetch->error = "the HTTP client could not start the transfer";
      fetch->done = true;
    }
    serve_sender(*fetch);
  }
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
    fetch->changed.notify_all();
  }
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
    fetch->changed.notify_all();
  }
  serve_reader(*fetch);
}

std::size_t http_open_requests() {
  return fetches().size();
}

}  // namespace shell::net
