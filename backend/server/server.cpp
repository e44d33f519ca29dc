// The only translation unit that includes Beast: it is slow to compile.
#include "server/server.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <cstdio>
#include <deque>
#include <limits>
#include <optional>
#include <thread>
#include <unordered_map>

#include "core/connections.hpp"

namespace backend {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
// A rate policy lets a connection stop reading (and so stop answering pings) while it still writes.
using Stream = beast::basic_stream<tcp, net::any_io_executor, beast::simple_rate_policy>;

constexpr std::size_t kMaxHttpBody = 16u << 20;
// Out of descriptors with no idle connection to shed: the acceptor waits this long before trying
// again, instead of spinning on a connection it cannot take.
constexpr auto kAcceptBackoff = std::chrono::milliseconds(100);

// Runs tasks on the io_context, which serve() runs from one thread. They therefore take turns with
// the session handlers and may touch the same state without a lock.
class LoopExecutor : public Executor {
 public:
  explicit LoopExecutor(net::io_context& ioc) : ioc_(ioc) {}
  void post(std::function<void()> task) override { net::post(ioc_, std::move(task)); }
  void postAfter(std::chrono::milliseconds delay, std::function<void()> task) override {
    // The handler owns the timer, which would otherwise be destroyed, and the wait cancelled, when
    // this function returns. The task runs whatever error code arrives.
    auto timer = std::make_shared<net::steady_timer>(ioc_, delay);
    timer->async_wait([timer, task = std::move(task)](beast::error_code) { task(); });
  }

 private:
  net::io_context& ioc_;
};

// Tasks here run on the pool's threads, beside the network thread and each other, so they must not
// touch the sessions or the connection table directly.
class PoolExecutor : public Executor {
 public:
  explicit PoolExecutor(net::thread_pool& pool) : pool_(pool) {}
  void post(std::function<void()> task) override { net::post(pool_, std::move(task)); }
  void postAfter(std::chrono::milliseconds delay, std::function<void()> task) override {
    auto timer = std::make_shared<net::steady_timer>(pool_.get_executor(), delay);
    timer->async_wait([timer, task = std::move(task)](beast::error_code) { task(); });
  }

 private:
  net::thread_pool& pool_;
};

class BlockingWork {
 public:
  BlockingWork(std::size_t threads, std::size_t limit) : pool_(threads), limit_(limit) {}
  // False when the bound is reached: the caller answers at once instead.
  bool tryPost(std::function<void()> task) {
    // fetch_add returns the count before the add: with a limit of 4, the fourth pending task sees
    // 3 and is taken, the fifth sees 4, takes its own count back and is refused.
    if (pending_.fetch_add(1) >= limit_) {
      pending_.fetch_sub(1);
      return false;
    }
    net::post(pool_, [this, task = std::move(task)] {
      task();
      pending_.fetch_sub(1);
    });
    return true;
  }
  // Tasks not yet started are dropped; join waits for the running ones, which use this object.
  void stop() {
    pool_.stop();
    pool_.join();
  }

 private:
  net::thread_pool pool_;
  std::size_t limit_;
  std::atomic<std::size_t> pending_{0};
};

class HttpSession;

// The table of connections and a way to reach the HTTP sessions it may shed; network thread only.
struct Connections {
  ConnectionTable table{kMaxConnectionsPerPeer};
  // Weak, because a session holds its Slot and the Slot holds this struct: a strong pointer would
  // close the circle and keep the session alive.
  std::unordered_map<ConnectionTable::Id, std::weak_ptr<HttpSession>> http;
  void shed(ConnectionTable::Id id);
};

// A connection's place in the table, given up when the last session holding it ends.
class Slot {
 public:
  Slot(std::shared_ptr<Connections> connections, ConnectionTable::Id id)
      : connections_(std::move(connections)), id_(id) {}
  // Must run on the network thread, the only one that may use the table. An upgrade to WebSocket
  // shares the same Slot, so the connection stays counted without a gap.
  ~Slot() {
    connections_->table.closed(id_);
    connections_->http.erase(id_);
  }
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;
  ConnectionTable::Id id() const { return id_; }
  ConnectionTable& table() { return connections_->table; }

 private:
  std::shared_ptr<Connections> connections_;
  ConnectionTable::Id id_;
};

// Pending handlers hold shared_from_this(), so the session lives while a read, write or close is
// under way. writing_ keeps a single write in flight, closing_ refuses new messages, and ended_
// lets the backend hear of the end only once.
class WebSocketSession : public ConnectionSink,
                         public std::enable_shared_from_this<WebSocketSession> {
 public:
  WebSocketSession(Stream&& stream, Backend& backend, std::shared_ptr<Slot> slot)
      : ws_(std::move(stream)), backend_(backend), slot_(std::move(slot)) {}

  void run(http::request<http::string_body> request) {
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(kMaxMessageBytes);
    // The stream owns this callback, so a strong pointer to the session would keep both alive for
    // good. id_ is 0 until the backend has opened the connection.
    ws_.control_callback([weak = weak_from_this()](websocket::frame_type kind, beast::string_view) {
      if (auto self = weak.lock(); self && kind == websocket::frame_type::ping && self->id_) {
        self->backend_.ping(self->id_);
      }
    });
    ws_.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
      if (ec) return;
      self->id_ = self->backend_.open(self);
      self->read();
    });
  }

  void sendText(std::string text) override {
    if (ended_ || closing_) return;
    // A text larger than the whole limit is still taken when nothing waits. With a limit of 8 MiB,
    // a 9 MiB answer enters an empty queue, and another text before it is written cuts the client
    // off.
    if (!queue_.empty() && queued_ + text.size() > kMaxQueuedBytes) return cutOff();
    queued_ += text.size();
    queue_.push_back(Outgoing{false, std::move(text)});
    if (!writing_) write();
  }

  // What is queued still goes out first: closing_ turns later texts away, and the handler in
  // write() calls closeNow() when the queue has drained.
  void close(std::string reason) override {
    if (ended_ || closing_) return;
    closing_ = true;
    // A close reason holds at most 123 bytes.
    closeReason_ = reason.substr(0, 123);
    if (!writing_) closeNow();
  }

  void drop() override { dropWith("dropped by the backend"); }

  void resumeReading() override {
    beast::get_lowest_layer(ws_).rate_policy().read_limit(std::numeric_limits<std::size_t>::max());
  }

  void stopReading() override {
    if (ended_ || closing_) return;
    // Reads stall from now on. The read already waiting on the socket would still take the next
    // frame (and answer it, were it a ping): a ping of ours draws the client's pong into it.
    beast::get_lowest_layer(ws_).rate_policy().read_limit(0);
    queue_.push_back(Outgoing{true, {}});
    if (!writing_) write();
  }

 private:
  void read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->onRead(ec);
    });
  }

  void onRead(beast::error_code ec) {
    if (ec) return end(ec == websocket::error::closed ? "closed by the client" : ec.message());
    const auto data = buffer_.cdata();
    // Both views point into buffer_ and hold only until consume() below: the backend must copy
    // what it wants to keep.
    if (ws_.got_text()) {
      backend_.text(id_, std::string_view(static_cast<const char*>(data.data()), data.size()));
    } else {
      backend_.binary(id_, std::span(static_cast<const std::uint8_t*>(data.data()), data.size()));
    }
    buffer_.consume(buffer_.size());
    // The call above may have dropped this connection, and then no further read may start.
    if (!ended_) read();
  }

  // A close handshake would wait behind the answers the client does not read: the connection is
  // cut instead. Later, not here: the backend may be walking its connections as it sends.
  void cutOff() {
    // Set at once, so that texts sent before the posted drop runs are turned away and do not post
    // a second one.
    closing_ = true;
    const std::string why =
        "cut off: the client reads nothing while " + std::to_string(queued_) + " bytes wait for it";
    net::post(ws_.get_executor(), [self = shared_from_this(), why] { self->dropWith(why); });
  }

  // Closing the socket fails the pending read and write, whose handlers call end() later. By then
  // ended_ is set, so the reason given here is the one the backend gets.
  void dropWith(const std::string& why) {
    if (ended_) return;
    beast::error_code ignored;
    auto& socket = beast::get_lowest_layer(ws_).socket();
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
    end(why);
  }

  // Call only with a non-empty queue and no write in flight. The front entry stays in the queue
  // until the write is over, since the buffer points at its text; a deque keeps that entry in
  // place while sendText() appends.
  void write() {
    writing_ = true;
    auto written = [self = shared_from_this()](beast::error_code ec, std::size_t = 0) {
      self->queued_ -= self->queue_.front().text.size();
      self->queue_.pop_front();
      if (ec) return self->end("write failed: " + ec.message());
      if (!self->queue_.empty()) return self->write();
      self->writing_ = false;
      if (self->closing_) self->closeNow();
    };
    if (queue_.front().ping) return ws_.async_ping({}, written);
    ws_.text(true);
    ws_.async_write(net::buffer(queue_.front().text), written);
  }

  void closeNow() {
    ws_.async_close(
        websocket::close_reason(websocket::close_code::normal, closeReason_),
        [self = shared_from_this()](beast::error_code) { self->end("closed by the backend"); });
  }

  // Several handlers may arrive here for one connection; the first reason wins. The Slot is not
  // released here but when the last pointer to the session goes.
  void end(const std::string& why) {
    if (ended_) return;
    ended_ = true;
    if (id_) backend_.closed(id_, why);
  }

  websocket::stream<Stream> ws_;
  Backend& backend_;
  ConnectionId id_ = 0;
  beast::flat_buffer buffer_;
  struct Outgoing {
    bool ping = false;
    std::string text;
  };
  std::deque<Outgoing> queue_;
  std::size_t queued_ = 0;  // bytes of text in `queue_`
  bool writing_ = false, closing_ = false, ended_ = false;
  std::string closeReason_;
  std::shared_ptr<Slot> slot_;
};

// Serves a connection as a cycle: read(), onRead(), send() and read() again, so requests sent
// together are answered in order. The connection counts as idle from read() until a request has
// been read whole, and as busy while the answer is worked out and written.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket&& socket, bool loopback, Backend& backend, BlockingWork& blocking,
              std::shared_ptr<Slot> slot)
      : stream_(std::move(socket)),
        backend_(backend),
        blocking_(blocking),
        loopback_(loopback),
        slot_(std::move(slot)) {}

  // Makes room for another connection: the socket closes now, and the read waiting on it ends.
  void shed() {
    beast::error_code ignored;
    stream_.socket().close(ignored);
  }

  void read() {
    slot_->table().idle(slot_->id());
    // A parser serves a single message, so each request gets a new one. buffer_ is kept: it may
    // already hold the start of the next request.
    parser_.emplace();
    parser_->body_limit(kMaxHttpBody);
    stream_.expires_after(std::chrono::seconds(60));
    http::async_read(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onRead(ec); });
  }

 private:
  void onRead(beast::error_code ec) {
    slot_->table().busy(slot_->id());
    // Nobody is left to answer: the client has finished, sent no whole request within 60 seconds,
    // or shed() closed the socket.
    if (ec == http::error::end_of_stream || ec == beast::error::timeout ||
        ec == net::error::operation_aborted) {
      return shutdown();
    }
    if (ec) {
      HttpResponse bad = errorResponse(ec == http::error::body_limit ? 413 : 400, "invalid_request",
                                       "unreadable request: " + ec.message());
      return send(std::move(bad), false);
    }
    auto request = parser_->release();
    const bool keepAlive = request.keep_alive();
    if (websocket::is_upgrade(request)) {
      if (request.target() == "/v1/connect") {
        // The WebSocket session sets timeouts of its own, and the two timers must not work on one
        // stream.
        stream_.expires_never();
        // The stream moves out, so this session must not use it again: it returns without a read
        // and ends with the handler. The connection was marked busy above, and the WebSocket
        // session never marks it idle.
        std::make_shared<WebSocketSession>(std::move(stream_), backend_, slot_)
            ->run(std::move(request));
        return;
      }
      return send(errorResponse(404, "not_found", "WebSocket sessions live at /v1/connect"), false);
    }
    HttpRequest r;
    r.method = std::string(request.method_string());
    if (!parseTarget(request.target(), r.path, r.query)) {
      return send(errorResponse(400, "invalid_request", "malformed request target"), keepAlive);
    }
    for (const auto& field : request) {
      std::string name(field.name_string());
      // The cast matters because std::tolower is undefined for negative values, which a plain char
      // may hold.
      for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      r.headers[name] = std::string(field.value());
    }
    r.body = std::move(request.body());
    r.loopback = loopback_;
    HttpResponse response = backend_.http(r);
    if (!response.deferred) return send(std::move(response), keepAlive);
    const bool taken = blocking_.tryPost(
        [self = shared_from_this(), work = response.deferred, keepAlive]() mutable {
          HttpResponse done = work();
          // The session goes back whole: it must end on the network thread, where its slot is kept.
          const auto executor = self->stream_.get_executor();
          // executor is a copy because self is moved into the handler in the same call. After the
          // move the pool's task holds no pointer to the session.
          net::post(executor, [self = std::move(self), done = std::move(done),
                               keepAlive]() mutable { self->send(std::move(done), keepAlive); });
        });
    if (!taken) {
      HttpResponse busy =
          errorResponse(503, "busy", "too many such requests at once: try again in a moment");
      busy.headers.emplace_back("Retry-After", "1");
      send(std::move(busy), keepAlive);
    }
  }

  void send(HttpResponse r, bool keepAlive) {
    auto response = std::make_shared<http::response<http::string_body>>();
    response->result(static_cast<unsigned>(r.status));
    response->version(11);
    if (!r.contentType.empty()) response->set(http::field::content_type, r.contentType);
    for (const auto& [name, value] : r.headers) response->set(name, value);
    response->body() = std::move(r.body);
    response->keep_alive(keepAlive);
    // Derives Content-Length from the body, so it comes after the body is set.
    response->prepare_payload();
    http::async_write(
        stream_, *response,
        [self = shared_from_this(), response, keepAlive](beast::error_code ec, std::size_t) {
          if (ec || !keepAlive) return self->shutdown();
          self->read();
        });
  }

  // Ends only the sending side, after what is already written; the socket itself closes when the
  // session is destroyed.
  void shutdown() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  Stream stream_;
  Backend& backend_;
  BlockingWork& blocking_;
  bool loopback_ = false;
  std::shared_ptr<Slot> slot_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
};

void Connections::shed(ConnectionTable::Id id) {
  const auto it = http.find(id);
  if (it == http.end()) return;
  const auto session = it->second.lock();
  http.erase(it);
  if (session) session->shed();
}

// A descriptor held only to be given up when none is left. It is -1 when the open fails, and both
// users check for that.
int openReserve() {
  return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

// Takes connections into the table. Out of descriptors, it sheds the longest-idle connection, or
// spends a reserve descriptor to take and close one waiting connection, then waits a little; a
// full table never makes it spin.
class Acceptor {
 public:
  Acceptor(tcp::acceptor& acceptor, Backend& backend, BlockingWork& blocking)
      : acceptor_(acceptor),
        backend_(backend),
        blocking_(blocking),
        backoff_(acceptor.get_executor()),
        reserve_(openReserve()) {}
  ~Acceptor() {
    if (reserve_ >= 0) ::close(reserve_);
  }
  Acceptor(const Acceptor&) = delete;
  Acceptor& operator=(const Acceptor&) = delete;

  // While the acceptor is open, each path leads to one further accept, at once or through
  // makeRoom(), so a single one waits at a time.
  void accept() {
    acceptor_.async_accept([this](beast::error_code ec, tcp::socket socket) {
      if (!acceptor_.is_open()) return;
      if (!ec) {
        admit(std::move(socket));
      } else if (ec == net::error::no_descriptors || ec == net::error::no_buffer_space ||
                 ec == net::error::no_memory || ec == beast::errc::too_many_files_open_in_system) {
        return makeRoom();
      }
      accept();
    });
  }

 private:
  void admit(tcp::socket socket) {
    beast::error_code ec;
    const auto peer = socket.remote_endpoint(ec);
    if (ec) return;  // gone already
    auto admission = connections_->table.admit(peer.address().to_string());
    if (admission.shed) connections_->shed(*admission.shed);
    if (!admission.id) return refuse(socket);
    auto slot = std::make_shared<Slot>(connections_, *admission.id);
    auto session = std::make_shared<HttpSession>(std::move(socket), peer.address().is_loopback(),
                                                 backend_, blocking_, std::move(slot));
    connections_->http[*admission.id] = session;
    session->read();
  }

  static void refuse(tcp::socket& socket) {
    static constexpr std::string_view kRefused =
        "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    beast::error_code ignored;
    // Runs on the network thread, so it must not wait for the client: one attempt is made, and an
    // answer the socket cannot take is dropped.
    socket.non_blocking(true, ignored);
    socket.write_some(net::buffer(kRefused.data(), kRefused.size()), ignored);
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
  }

  void makeRoom() {
    if (const auto idle = connections_->table.shedOldest()) {
      connections_->shed(*idle);
      return accept();
    }
    // Closing the reserve frees one descriptor, just enough to take a waiting connection and close
    // it, so that its client sees an end instead of hanging in the queue. The reserve is then
    // opened again for the next time.
    if (reserve_ >= 0) {
      ::close(reserve_);
      const int waiting = ::accept4(acceptor_.native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
      if (waiting >= 0) ::close(waiting);
      reserve_ = openReserve();
    }
    backoff_.expires_after(kAcceptBackoff);
    backoff_.async_wait([this](beast::error_code ec) {
      if (!ec && acceptor_.is_open()) accept();
    });
  }

  tcp::acceptor& acceptor_;
  Backend& backend_;
  BlockingWork& blocking_;
  net::steady_timer backoff_;
  int reserve_;
  // Shared with the sessions, which may outlive the acceptor until the loop is torn down.
  std::shared_ptr<Connections> connections_ = std::make_shared<Connections>();
};

}  // namespace

int serve(const ServeOptions& options, Store& store, RecognizerLoader loadRecognizer,
          BackendOptions backendOptions) {
  net::io_context ioc(1);
  net::thread_pool pool(2);
  BlockingWork blocking(kBlockingThreads, kMaxBlockingRequests);
  LoopExecutor loop(ioc);
  PoolExecutor workers(pool);
  // Locals are destroyed in reverse: the backend goes before ioc, and handlers still pending in
  // ioc, with the sessions they hold, go after it. Session destructors must therefore not call the
  // backend.
  Backend backend(store, loop, workers, std::move(backendOptions));

  beast::error_code ec;
  const auto address = net::ip::make_address(options.host, ec);
  if (ec || !address.is_loopback()) {
    std::fprintf(stderr, "backend: %s is not a loopback address\n", options.host.c_str());
    return 2;
  }
  tcp::acceptor acceptor(ioc);
  const tcp::endpoint endpoint(address, options.port);
  acceptor.open(endpoint.protocol(), ec);
  // Lets a restart bind while connections of the last run linger in TIME_WAIT.
  if (!ec) acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    std::fprintf(stderr, "backend: cannot listen on %s:%u: %s\n", options.host.c_str(),
                 options.port, ec.message().c_str());
    return 1;
  }
  Acceptor accepting(acceptor, backend, blocking);
  accepting.accept();
  backend.loadRecognizer(std::move(loadRecognizer));
  // Asks the socket for its port, since options.port may be 0. Without the flush the line could
  // stay in the buffer when stdout is a pipe.
  std::printf("listening %u\n", acceptor.local_endpoint().port());
  std::fflush(stdout);

  net::signal_set signals(ioc, SIGINT, SIGTERM);
  signals.async_wait([&](beast::error_code, int) { ioc.stop(); });
  if (options.exitWithStdin) {
    std::thread([&ioc] {
      char buffer[256];
      while (::read(0, buffer, sizeof buffer) > 0) {
      }
      net::post(ioc, [&ioc] { ioc.stop(); });
    }).detach();
  }
  ioc.run();
  // Both pools are joined before the locals go, so no task of theirs is running when the backend
  // is destroyed.
  blocking.stop();
  pool.stop();
  pool.join();
  return 0;
}

}  // namespace backend
