/*
 * Runs the WebSocket and HTTP client code against real peers on the loopback interface: a Node
 * server started per test and a listener that never answers. The client reports through callbacks
 * on its own threads, so the helpers turn each callback into a blocking wait, and an Inbox gathers
 * what a WebSocket connection delivers. HTTP goes in steps: create a request and get its id, send
 * it for the head, then read the body until the end chunk. The last tests drive the same
 * operations through the commands that pages call, with JSON arguments, headers and raw bodies.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "shell/net/http.hpp"
#include "shell/net/plugin_commands.hpp"
#include "shell/net/websocket.hpp"
#include "support/child_process.hpp"

namespace {
using namespace shell::net;
using namespace std::chrono_literals;

// Runs the Node test server as a child process for the lifetime of the object. The constructor
// blocks until the server prints its first line, so once ready() is true the port is known and
// URLs can be built.
class LoopbackServer {
 public:
  explicit LoopbackServer(std::vector<std::string> extra = {})
      : process_([&] {
          std::vector<std::string> argv{"node", QUILLO_SOURCE_DIR "/tests/servers/net-server.mjs"};
          argv.insert(argv.end(), extra.begin(), extra.end());
          return argv;
        }()) {
    // "listening " is 10 characters, so "listening 41234" leaves "41234". With no line, or a
    // different one, the port stays empty and ready() is false.
    auto line = process_.read_line();
    if (line && line->starts_with("listening ")) port_ = line->substr(10);
  }
  std::string http(const std::string& path) const { return "http://127.0.0.1:" + port_ + path; }
  // TLS addresses use the name localhost because the test certificate is issued for that name and
  // not for 127.0.0.1.
  std::string ws(const std::string& query, bool tls = false) const {
    return std::string(tls ? "wss" : "ws") + "://" + (tls ? "localhost" : "127.0.0.1") + ":" +
           port_ + "/ws" + query;
  }
  bool ready() const { return !port_.empty(); }

 private:
  testsupport::ChildProcess process_;
  std::string port_;
};

// Collects what a connection hands to the page. The state is shared with the sink, since a
// connection may still report its end after a test has finished with it.
struct Inbox {
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Bytes> messages;
  };
  // Must be declared before the two references below, which are bound to its contents during
  // initialization.
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();
  std::mutex& mutex = shared->mutex;
  std::vector<Bytes>& messages = shared->messages;

  WsSink sink() {
    // Captures the shared pointer by value and not the Inbox itself, so the callback never touches
    // a destroyed Inbox.
    return [s = shared](Bytes m) {
      std::lock_guard lock(s->mutex);
      s->messages.push_back(std::move(m));
      s->changed.notify_all();
    };
  }
  // Waits for n messages in total since the Inbox was made, of whatever kind; earlier ones count
  // too. After a pong, waiting for the next message therefore means waiting for 2. Returns false
  // on timeout.
  bool wait_for_count(std::size_t n, std::chrono::milliseconds timeout = 10s) {
    std::unique_lock lock(mutex);
    return shared->changed.wait_for(lock, timeout, [&] { return messages.size() >= n; });
  }
  std::size_t count(WsKind kind) {
    std::lock_guard lock(mutex);
    std::size_t n = 0;
    // The first byte of a message is its kind. Empty messages have none and are skipped.
    for (auto& m : messages) n += !m.empty() && m[0] == static_cast<std::uint8_t>(kind);
    return n;
  }
};

Bytes bytes_of(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// The components answer from the network's own threads; the tests wait for each answer.
template <class T, class Start>
T wait_for(Start start) {
  // A promise can't be copied, but callbacks may be, so it is held by a shared pointer. The
  // callback must run exactly once: a second call would throw from set_value, and with none the
  // get() below blocks forever, as there is no timeout here.
  auto answer = std::make_shared<std::promise<T>>();
  auto future = answer->get_future();
  start([answer](T value) { answer->set_value(std::move(value)); });
  return future.get();
}

// Blocking form of ws_connect: gives the connection id, or the error text if opening failed.
common::Result<std::uint64_t> connect(const std::string& url, const WsOptions& options,
                                      WsSink sink) {
  return wait_for<common::Result<std::uint64_t>>(
      [&](auto done) { ws_connect(url, options, std::move(sink), std::move(done)); });
}

// Sends 1000 pairs of a text and a binary message and expects the echoes in the same order, so
// pair i lands at indexes 2i and 2i + 1.
TEST(WebSocket, ExchangesTextAndBinaryInOrderByteExact) {
  LoopbackServer server;
  ASSERT_TRUE(server.ready());
  Inbox inbox;
  auto opened = connect(server.ws("?mode=echo"), {}, inbox.sink());
  ASSERT_TRUE(opened.ok()) << opened.error();
  constexpr int kEach = 1000;
  for (int i = 0; i < kEach; ++i) {
    ASSERT_EQ(ws_send(*opened, WsKind::text, bytes_of("message " + std::to_string(i))), "");
    Bytes binary(3200);
    // The pattern shifts with i, so swapped or repeated binary messages show up as wrong bytes.
    for (std::size_t j = 0; j < binary.size(); ++j) binary[j] = static_cast<std::uint8_t>(i + j);
    ASSERT_EQ(ws_send(*opened, WsKind::binary, binary), "");
  }
  ASSERT_TRUE(inbox.wait_for_count(2 * kEach));
  // Taken after the wait, since wait_for_count and count lock the same mutex and would deadlock if
  // called from here on.
  std::lock_guard lock(inbox.mutex);
  for (int i = 0; i < kEach; ++i) {
    EXPECT_EQ(inbox.messages[2 * i],
              encode_ws_message(WsKind::text, bytes_of("message " + std::to_string(i))));
    const auto& binary = inbox.messages[2 * i + 1];
    ASSERT_EQ(binary.size(), 3201u);
    EXPECT_EQ(binary[0], static_cast<std::uint8_t>(WsKind::binary));
    // Payload byte 3199 sits one place later behind the kind byte. For i = 0 it is 3199 mod 256 =
    // 127, for i = 1 it is 128.
    EXPECT_EQ(binary[1 + 3199], static_cast<std::uint8_t>(i + 3199));
  }
}

TEST(WebSocket, PingGetsPongAndCloseIsReportedOnceWithoutDrop) {
  LoopbackServer server;
  ASSERT_TRUE(server.ready());
  Inbox inbox;
  auto opened = connect(server.ws("?mode=echo"), {}, inbox.sink());
  ASSERT_TRUE(opened.ok()) << opened.error();
  ASSERT_EQ(ws_send(*opened, WsKind::ping, {}), "");
  ASSERT_TRUE(inbox.wait_for_count(1));
  EXPECT_EQ(inbox.count(WsKind::pong), 1u);
  ASSERT_EQ(ws_send(*opened, WsKind::close, bytes_of("bye"), 1000), "");
  // The pong is the first message, so the close report makes two.
  ASSERT_TRUE(inbox.wait_for_count(2));
  std::this_thread::sleep_for(100ms);  // nothing else may follow the close
  EXPECT_EQ(inbox.count(WsKind::close), 1u);
  EXPECT_EQ(inbox.count(WsKind::dropped), 0u);
  // ws_send returns an empty string on success and an error text otherwise; a connection that has
  // closed must refuse the message.
  EXPECT_NE(ws_send(*opened, WsKind::text, bytes_of("late")), "");
}

// Covers two endings the page did not ask for: the server drops the connection after the first
// message, and the server sends more than the client accepts. Either way the page gets one message
// and nothing after it.
TEST(WebSocket, DroppedConnectionAndOversizedMessageAreReportedOnce) {
  LoopbackServer server;
  ASSERT_TRUE(server.ready());
  Inbox dropped;
  auto a = connect(server.ws("?mode=drop-after-first"), {}, dropped.sink());
  ASSERT_TRUE(a.ok()) << a.error();
  ASSERT_EQ(ws_send(*a, WsKind::text, bytes_of("x")), "");
  ASSERT_TRUE(dropped.wait_for_count(1));
  // Gives a second report time to arrive; without the pause the checks below could pass too early.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(dropped.count(WsKind::dropped), 1u);
  EXPECT_EQ(dropped.messages.size(), 1u);

  Inbox oversized;
  WsOptions small;
  // The server is asked for 4096 bytes against a limit of 1024, so the message itself must not be
  // delivered and the single entry is the report of the failure.
  small.max_message_size = 1024;
  auto b = connect(server.ws("?mode=oversized&size=4096"), small, oversized.sink());
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_TRUE(oversized.wait_for_count(1));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(oversized.messages.size(), 1u);
  EXPECT_EQ(oversized.count(WsKind::binary), 0u);
}

// One address with the wrong scheme, one with the right scheme but a port where nothing is
// expected to listen, and one that is no URL at all. Each must come back as an error through the
// callback, or connect would hang.
TEST(WebSocket, RefusesOtherSchemesAndUnreachableHosts) {
  Inbox inbox;
  EXPECT_FALSE(connect("http://127.0.0.1:1/ws", {}, inbox.sink()).ok());
  EXPECT_FALSE(connect("ws://127.0.0.1:1/ws", {}, inbox.sink()).ok());
  EXPECT_FALSE(connect("not a url", {}, inbox.sink()).ok());
}

// Creates a self-signed certificate and connects to the same server twice: first with the default
// roots, where it must be refused, then with the certificate itself named as a root.
TEST(WebSocket, SecureConnectionChecksTheCertificate) {
  // The process id keeps test processes that run at the same time out of each other's directory.
  auto dir = std::filesystem::temp_directory_path() / ("quillo-tls-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  auto key = (dir / "key.pem").string(), cert = (dir / "cert.pem").string();
  {
    testsupport::ChildProcess openssl({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                                       "-keyout", key, "-out", cert, "-days", "2", "-subj",
                                       "/CN=localhost", "-addext", "subjectAltName=DNS:localhost"});
    openssl.read_line(30s);  // waits for the child to finish writing (it prints nothing)
  }
  // Polls for up to 100 × 50 ms = 5 s, as the server below needs both files at its start.
  for (int i = 0; i < 100 && !std::filesystem::exists(cert); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(std::filesystem::exists(cert));
  LoopbackServer server({"--tls", "--key=" + key, "--cert=" + cert});
  ASSERT_TRUE(server.ready());

  Inbox untrusted;
  EXPECT_FALSE(connect(server.ws("?mode=echo", true), {}, untrusted.sink()).ok());

  // OpenSSL takes its root certificates from this variable. The second connect can succeed only if
  // the roots are looked up again after the first attempt, rather than kept from it.
  setenv("SSL_CERT_FILE", cert.c_str(), 1);
  Inbox trusted;
  auto opened = connect(server.ws("?mode=echo", true), {}, trusted.sink());
  // Cleared before the assertion, which returns from the test on failure and would leave the
  // variable set for later tests.
  unsetenv("SSL_CERT_FILE");
  ASSERT_TRUE(opened.ok()) << opened.error();
  ASSERT_EQ(ws_send(*opened, WsKind::text, bytes_of("secure")), "");
  ASSERT_TRUE(trusted.wait_for_count(1));
  EXPECT_EQ(trusted.messages[0], encode_ws_message(WsKind::text, bytes_of("secure")));
  std::filesystem::remove_all(dir);
}

// A TCP port that takes connections (the kernel completes them) and never says a word.
class SilentListener {
 public:
  // Binds to port 0, which makes the kernel pick a free port, and getsockname then reads back
  // which one. If a step fails, port_ remains 0.
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) == 0 && ::listen(fd_, 16) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0)
      port_ = ntohs(address.sin_port);
  }
  ~SilentListener() { ::close(fd_); }
  std::string url(const char* scheme) const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + "/ws";
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Stops the opening at different steps and expects the error to name the step and the limit. The
// silent listener accepts the TCP connection in the kernel, so ws stalls in the websocket
// handshake and wss already in the TLS handshake.
TEST(WebSocket, EveryOpeningStepTimesOut) {
  SilentListener silent;
  LoopbackServer server;
  ASSERT_TRUE(server.ready());
  WsOptions quick;
  quick.connect_timeout = 500ms;
  struct Case {
    std::string url;
    std::string step;
  };
  std::string never_upgraded = server.ws("");
  never_upgraded.replace(never_upgraded.rfind("/ws"), 3, "/ws-silent");
  for (const auto& c : {Case{silent.url("ws"), "the websocket handshake"},
                        Case{silent.url("wss"), "the TLS handshake"},
                        Case{never_upgraded, "the websocket handshake"}}) {
    Inbox inbox;
    auto started = std::chrono::steady_clock::now();
    auto opened = connect(c.url, quick, inbox.sink());
    auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(opened.ok()) << c.url;
    EXPECT_NE(opened.error().find(c.step), std::string::npos) << opened.error();
    EXPECT_NE(opened.error().find("timed out after 500 ms"), std::string::npos) << opened.error();
    // Far above the 500 ms limit so that a slow machine does not fail the test, yet low enough to
    // show that the short timeout was applied.
    EXPECT_LT(took, 5s) << c.url;
  }
  // A timed-out opening must also give up its connection, not just report the error.
  EXPECT_EQ(ws_open_connections(), 0u);
}

// Checks back-pressure: the undelivered callback tells the connection how many bytes the page
// still has to take, and at the maximum the connection stops reading although the server keeps
// flooding.
TEST(WebSocket, ReadsNothingMoreWhileThePageLagsAndResumesAsItDrains) {
  LoopbackServer server;
  ASSERT_TRUE(server.ready());
  Inbox inbox;
  // Shared and atomic because the connection may call the callback from another thread and may
  // keep it after the test has returned.
  auto lagging = std::make_shared<std::atomic<bool>>(true);
  WsOptions options;
  options.undelivered = [lagging] { return *lagging ? kMaxUndeliveredBytes : std::size_t{0}; };
  auto opened = connect(server.ws("?mode=flood&size=65536"), options, inbox.sink());
  ASSERT_TRUE(opened.ok()) << opened.error();
  ASSERT_TRUE(inbox.wait_for_count(1));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(inbox.count(WsKind::binary), 1u);  // the page has not taken the first one
  *lagging = false;
  // Once the callback reports 0 the reading must resume by itself; nothing else prompts the
  // connection.
  ASSERT_TRUE(inbox.wait_for_count(200));
  EXPECT_EQ(ws_send(*opened, WsKind::close, {}), "");
  EXPECT_TRUE(inbox.wait_for_count(1, 5s));
}

// --- HTTP ---

HttpChunk read_chunk(std::uint64_t id) {
  // Asks for one chunk and blocks until it is there; the next is requested by another call.
  return wait_for<HttpChunk>([&](auto done) { http_read_body(id, std::move(done)); });
}

// Reads chunk by chunk until the one marked as the end, whose own data still belongs to the body.
// If the transfer fails, the return value is what had arrived so far, and the reason is passed on
// only when the caller gives an error pointer.
std::string read_all(std::uint64_t id, std::string* error = nullptr) {
  std::string body;
  for (;;) {
    auto chunk = read_chunk(id);
    body.append(chunk.data.begin(), chunk.data.end());
    if (chunk.end) {
      if (error) *error = chunk.error;
      return body;
    }
  }
}

// The scope used by the helpers below: a predicate that decides which addresses a request may
// reach.
bool web_scheme(std::string_view url) {
  return url.starts_with("http://") || url.starts_with("https://");
}

// Creates the request and sends it, and returns an error from either step in the same way. On
// success the body is still unread and has to be fetched with the id.
common::Result<HttpHead> send(const std::string& method, const std::string& url,
                              std::vector<std::uint8_t> body = {}, std::uint64_t* id_out = nullptr,
                              HttpTimeouts timeouts = {}) {
  HttpRequest request;
  request.scope = web_scheme;
  request.timeouts = timeouts;
  request.method = method;
  request.url = url;
  request.body = std::move(body);
  request.headers = {{"X-Test", "yes"}};
  auto created = http_fetch(request);
  if (!created) return common::fail(created.error());
  // Stored before sending, so the caller has the id even if the send fails.
  if (id_out) *id_out = *created;
  return wait_for<common::Result<HttpHead>>(
      [&](auto done) { http_send(*created, std::move(done)); });
}

TEST(Http, GetAndPostRoundTripByteExact) {
  LoopbackServer server;
  ASSERT_TRUE(server.ready());
  std::vector<std::uint8_t> body(100'000);
  // The bytes run through all 256 values, zero included, so a body cut at a zero byte or changed
  // as text would not match.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<std::uint8_t>(i * 31);
  std::uint64_t id = 0;
  auto head = send("POST", server.http("/echo"), body, &id);
  ASSERT_TRUE(head.ok()) << head.error();
  EXPECT_EQ(head->status, 200);
  auto& headers = head->headers;
  EXPECT_NE(std::find(headers.begin(), headers.end(),
                      std::pair<std::string, std::string>{"x-method", "POST"}),
            headers.end());
  std::string received = read_all(id);
  EXPECT_EQ(received, std::string(body.begin(), body.end()));

  auto get = send("GET", server.http("/bytes/70000"), {}, &id);
  ASSERT_TRUE(get.ok());
  auto data = read_all(id);
  ASSERT_EQ(data.size(), 70000u);
  // The server fills byte i with (i * 7 + 3) mod 256; for 69999 that is 489996 mod 256 = 12.
  EXPECT_EQ(static_cast<std::uint8_t>(data[69999]),
            static_cast<std::uint8_t>((69999 * 7 + 3) & 0xff));
  // Both bodies were read to their end, which is what releases a request.
  EXPECT_EQ(http_open_requests(), 0u);
}

// Three redirects are followed, and the head then carries the final address. Eleven are refused,
// as are a redirect to another scheme and addresses that start outside the scope.
TEST(Http, RedirectsAndScope) {
  LoopbackServer server;
  ASSERT_TRUE(server.ready());
  std::uint64_t id = 0;
  auto three = send("GET", server.http("/redirect/3"), {}, &id);
  ASSERT_TRUE(three.ok());
  EXPECT_EQ(three->status, 200);
  EXPECT_EQ(three->url, server.http("/echo"));
  // The body is drained even though its content doesn't matter here, because the request would
  // otherwise still be open at the final check.
  read_all(id);

  struct Case {
    std::string url;
  };
  for (const auto& url : {server.http("/redirect/11"), server.http("/redirect-ftp"),
                          std::string("file:///etc/passwd"), std::string("ftp://127.0.0.1/x")}) {
    EXPECT_FALSE(send("GET", url).ok()) << url;
  }
  EXPECT_EQ(http_open_requests(), 0u);
}

// Linux lists one entry per thread of the process in this directory.
std::size_t thread_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    ++n;
  return n;
}

// Starts 200 requests that the server answers together, and watches the number of threads
// meanwhile.
TEST(Http, ManyConcurrentTransfersShareTheNetworkThread) {
  LoopbackServer server;
  ASSERT_TRUE(server.ready());
  constexpr int kFetches = 200;
  const std::size_t threads_before = thread_count();

  // All of them must be in flight at once: the server answers none before it holds them all.
  std::vector<std::future<common::Result<HttpHead>>> heads;
  std::vector<std::uint64_t> ids;
  std::size_t most_threads = 0;
  for (int i = 0; i < kFetches; ++i) {
    HttpRequest request;
    request.url = server.http("/gather/" + std::to_string(kFetches));
    auto id = http_fetch(request);
    ASSERT_TRUE(id.ok());
    ids.push_back(*id);
    // Not done with send(), which waits for the head: the first call would block for good, since
    // the server holds its answer until all 200 requests are there.
    auto answer = std::make_shared<std::promise<common::Result<HttpHead>>>();
    heads.push_back(answer->get_future());
    http_send(*id, [answer](common::Result<HttpHead> head) { answer->set_value(std::move(head)); });
    // Sampled after each start, so a thread that exists for a short while during the launch is
    // likely to be seen. One thread per transfer would add about 200, far over the 20 allowed
    // below.
    most_threads = std::max(most_threads, thread_count());
  }
  for (std::size_t i = 0; i < heads.size(); ++i) {
    ASSERT_EQ(heads[i].wait_for(20s), std::future_status::ready) << "fetch " << i;
    auto head = heads[i].get();
    ASSERT_TRUE(head.ok()) << head.error();
    EXPECT_EQ(read_all(ids[i]), "gathered");
  }
  // A transfer does not cost a thread.
  EXPECT_LT(most_threads, threads_before + 20);

  // After the crowd, a single small request must still be quick, so nothing of the earlier load
  // may hold up the network thread.
  auto started = std::chrono::steady_clock::now();
  std::uint64_t id = 0;
  ASSERT_TRUE(send("GET", server.http("/bytes/10"), {}, &id).ok());
  read_all(id);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
  EXPECT_EQ(http_open_requests(), 0u);
}

TEST(Http, ABodyThePageLeavesUnreadWaitsAndArrivesWhole) {
  LoopbackServer server;
  ASSERT_TRUE(server.ready());
  constexpr std::size_t kSize = 24u << 20;  // three times what is queued for the page
  std::uint64_t id = 0;
  ASSERT_TRUE(send("GET", server.http("/bytes/" + std::to_string(kSize)), {}, &id).ok());
  // Leaves the body unread long enough for the queue to fill, so the transfer has to pause and
  // then continue once reading starts.
  std::this_thread::sleep_for(500ms);
  std::string body = read_all(id);
  // The byte pattern repeats every 256 bytes, so a lost block of 256 would go unnoticed by the
  // comparison below; the length check catches it.
  ASSERT_EQ(body.size(), kSize);
  // Mismatches are counted and asserted once, as an assertion per byte would run over 25 million
  // times.
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < kSize; ++i)
    wrong += static_cast<std::uint8_t>(body[i]) != static_cast<std::uint8_t>((i * 7 + 3) & 0xff);
  EXPECT_EQ(wrong, 0u);
}

TEST(Http, ARedirectOutOfTheScopeShowsNothingOfItsTarget) {
  LoopbackServer server;
  ASSERT_TRUE(server.ready());
  HttpRequest request;
  request.url = server.http("/redirect/1?to=/bytes/100");
  // Refuses the target, not the address that names it in its query.
  request.scope = [](std::string_view url) {
    // The first address contains "/bytes/" but also a "?", so it passes. The redirect target
    // "/bytes/100" has no "?" and is refused, which shows that the scope is asked again for the
    // target.
    return url.find("/bytes/") == std::string_view::npos || url.find('?') != std::string_view::npos;
  };
  auto id = http_fetch(request);
  ASSERT_TRUE(id.ok());
  auto head = wait_for<common::Result<HttpHead>>([&](auto done) { http_send(*id, done); });
  ASSERT_FALSE(head.ok());
  EXPECT_NE(head.error().find("not allowed"), std::string::npos) << head.error();
  EXPECT_EQ(http_open_requests(), 0u);
}

// A cancelled body must end cleanly: the next read returns the end mark with no error. A server
// that stays silent must instead fail the request.
TEST(Http, CancelledBodyStopsAndStalledServerTimesOut) {
  LoopbackServer server;
  ASSERT_TRUE(server.ready());
  std::uint64_t id = 0;
  auto head = send("GET", server.http("/slow-body"), {}, &id);
  ASSERT_TRUE(head.ok());
  auto first = read_chunk(id);
  EXPECT_EQ(std::string(first.data.begin(), first.data.end()), "first chunk");
  http_cancel_body(id);
  auto after = read_chunk(id);
  EXPECT_TRUE(after.end);
  EXPECT_EQ(after.error, "");

  auto stalled =
      send("GET", server.http("/stall"), {}, nullptr, {.connect_ms = 5000, .stall_ms = 1000});
  ASSERT_FALSE(stalled.ok());
  EXPECT_EQ(http_open_requests(), 0u);
}

}  // namespace

// --- the pages' commands ---
namespace {

// Stands in for a page's message channel and passes everything to an Inbox. It copies the sink, so
// it keeps the shared state alive without holding on to the Inbox. Messages are always reported as
// taken.
struct RecordingChannel : shell::UiChannel {
  WsSink sink;
  explicit RecordingChannel(Inbox* inbox) : sink(inbox->sink()) {}
  bool send(shell::Bytes message) override {
    sink(std::move(message));
    return true;
  }
};

// Runs one page command by name and blocks until it answers, so the arguments passed by reference
// outlive the command's work.
shell::Answer run(std::string_view command, const shell::Json& args, const shell::Bytes& body = {},
                  const std::map<std::string, std::string>& headers = {}, Inbox* inbox = nullptr) {
  shell::net::NetworkCall call{command,
                               args,
                               body,
                               headers,
                               [inbox](const shell::Json& ref) -> shell::UiChannelPtr {
                                 // Without an inbox, or with a reference that is not a string,
                                 // there is no channel and the command receives null.
                                 if (!inbox || !ref.is_string()) return nullptr;
                                 return std::make_shared<RecordingChannel>(inbox);
                               },
                               web_scheme};
  using Body = void (*)(const shell::net::NetworkCall&, const shell::net::Answering&);
  static const std::map<std::string_view, Body> kBodies{
      {"plugin:websocket|connect", shell::net::websocket_connect},
      {"plugin:websocket|send", shell::net::websocket_send},
      {"plugin:http|fetch", shell::net::http_fetch_command},
      {"plugin:http|fetch_send", shell::net::http_fetch_send},
      {"plugin:http|fetch_read_body", shell::net::http_fetch_read_body}};
  // at() throws for a name missing from the table, so a mistyped command fails the test at once.
  return wait_for<shell::Answer>([&](auto done) { kBodies.at(command)(call, std::move(done)); });
}

TEST(NetworkCommands, WebSocketThroughThePageCommands) {
  LoopbackServer server;
  ASSERT_TRUE(server.ready());
  Inbox inbox;
  auto opened = run("plugin:websocket|connect",
                    {{"url", server.ws("?mode=echo")},
                     {"onMessage", "__CHANNEL__:1"},
                     {"config", {{"maxMessageSize", 1024}}}},
                    {}, {}, &inbox);
  ASSERT_TRUE(opened.ok()) << opened.error;
  // The id comes back as a JSON number but travels in a header on later sends, hence the
  // conversion to text.
  auto id = std::to_string(opened.json.get<std::uint64_t>());
  EXPECT_TRUE(run("plugin:websocket|send", shell::Json::object(), bytes_of("hi"),
                  {{"x-ws-id", id}, {"x-ws-kind", "text"}})
                  .ok());
  ASSERT_TRUE(inbox.wait_for_count(1));
  EXPECT_EQ(inbox.messages[0], encode_ws_message(WsKind::text, bytes_of("hi")));
  // Malformed sends are refused without touching the connection.
  EXPECT_FALSE(run("plugin:websocket|send", shell::Json::object(), {},
                   {{"x-ws-id", id}, {"x-ws-kind", "shout"}})
                   .ok());
  EXPECT_FALSE(run("plugin:websocket|send", shell::Json::object(), {},
                   {{"x-ws-id", "x"}, {"x-ws-kind", "text"}})
                   .ok());
  // Leaves out onMessage, so there is no channel for incoming messages and the connect must be
  // refused.
  EXPECT_FALSE(run("plugin:websocket|connect", {{"url", server.ws("")}}, {}, {}, &inbox).ok());
  // Succeeds because the refused sends above left the connection open. Its report is the second
  // message, after the echo of "hi".
  EXPECT_TRUE(run("plugin:websocket|send", shell::Json::object(), {},
                  {{"x-ws-id", id}, {"x-ws-kind", "close"}})
                  .ok());
  ASSERT_TRUE(inbox.wait_for_count(2));
}

TEST(NetworkCommands, HttpThroughThePageCommands) {
  LoopbackServer server;
  ASSERT_TRUE(server.ready());
  // The JSON carries the body as base64 text; the server echoes it and the page gets the raw bytes
  // 0, 1, 2, 255 back.
  auto rid = run("plugin:http|fetch", {{"clientConfig",
                                        {{"method", "POST"},
                                         {"url", server.http("/echo")},
                                         {"headers", {{"X-A", "1"}}},
                                         {"data", "AAEC/w=="}}}});
  ASSERT_TRUE(rid.ok()) << rid.error;
  auto head = run("plugin:http|fetch_send", {{"rid", rid.json}});
  ASSERT_TRUE(head.ok()) << head.error;
  EXPECT_EQ(head.json["status"], 200);
  auto chunk = run("plugin:http|fetch_read_body", {{"rid", rid.json}});
  // The kind of the answer separates data from the end: a chunk comes as bytes, and the end of the
  // body as a JSON null.
  ASSERT_EQ(chunk.kind, shell::Answer::Kind::bytes);
  EXPECT_EQ(chunk.bytes, (shell::Bytes{0, 1, 2, 255}));
  auto end = run("plugin:http|fetch_read_body", {{"rid", rid.json}});
  EXPECT_TRUE(end.ok() && end.kind == shell::Answer::Kind::json && end.json.is_null());

  // Refused inputs: data that is not base64, an address outside the scope, a negative request id,
  // and an id that belongs to no open request.
  EXPECT_FALSE(
      run("plugin:http|fetch", {{"clientConfig", {{"url", server.http("/echo")}, {"data", "!!"}}}})
          .ok());
  EXPECT_FALSE(run("plugin:http|fetch", {{"clientConfig", {{"url", "file:///etc/passwd"}}}}).ok());
  EXPECT_FALSE(run("plugin:http|fetch_send", {{"rid", -1}}).ok());
  EXPECT_FALSE(run("plugin:http|fetch_send", {{"rid", 999999}}).ok());
}

}  // namespace
