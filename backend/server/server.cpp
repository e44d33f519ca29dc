// The only translation unit that includes Beast: it is slow to compile.
#include "server/server.hpp"

#include <unistd.h>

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

class LoopExecutor : public Executor {
 public:
  explicit LoopExecutor(net::io_context& ioc) : ioc_(ioc) {}
  void post(std::function<void()> task) override { net::post(ioc_, std::move(task)); }
  void postAfter(std::chrono::milliseconds delay, std::function<void()> task) override {
    auto timer = std::make_shared<net::steady_timer>(ioc_, delay);
    timer->async_wait([timer, task = std::move(task)](beast::error_code) { task(); });
  }

 private:
  net::io_context& ioc_;
};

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

class WebSocketSession : public ConnectionSink,
                         public std::enable_shared_from_this<WebSocketSession> {
 public:
  WebSocketSession(Stream&& stream, Backend& backend) : ws_(std::move(stream)), backend_(backend) {}

  void run(http::request<http::string_body> request) {
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(kMaxMessageBytes);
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
    queue_.push_back(Outgoing{false, std::move(text)});
    if (!writing_) write();
  }

  void close(std::string reason) override {
    if (ended_ || closing_) return;
    closing_ = true;
    // A close reason holds at most 123 bytes.
    closeReason_ = reason.substr(0, 123);
    if (!writing_) closeNow();
  }

  void drop() override {
    if (ended_) return;
    beast::error_code ignored;
    auto& socket = beast::get_lowest_layer(ws_).socket();
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
    end("dropped by the backend");
  }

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
    if (ws_.got_text()) {
      backend_.text(id_, std::string_view(static_cast<const char*>(data.data()), data.size()));
    } else {
      backend_.binary(id_, std::span(static_cast<const std::uint8_t*>(data.data()), data.size()));
    }
    buffer_.consume(buffer_.size());
    if (!ended_) read();
  }

  void write() {
    writing_ = true;
    auto written = [self = shared_from_this()](beast::error_code ec, std::size_t = 0) {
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
  bool writing_ = false, closing_ = false, ended_ = false;
  std::string closeReason_;
};

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket&& socket, Backend& backend, Executor& workers)
      : stream_(std::move(socket)), backend_(backend), workers_(workers) {
    beast::error_code ec;
    const auto peer = stream_.socket().remote_endpoint(ec);
    loopback_ = !ec && peer.address().is_loopback();
  }

  void read() {
    parser_.emplace();
    parser_->body_limit(kMaxHttpBody);
    stream_.expires_after(std::chrono::seconds(60));
    http::async_read(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onRead(ec); });
  }

 private:
  void onRead(beast::error_code ec) {
    if (ec == http::error::end_of_stream || ec == beast::error::timeout) return shutdown();
    if (ec) {
      HttpResponse bad = errorResponse(ec == http::error::body_limit ? 413 : 400, "invalid_request",
                                       "unreadable request: " + ec.message());
      return send(std::move(bad), false);
    }
    auto request = parser_->release();
    const bool keepAlive = request.keep_alive();
    if (websocket::is_upgrade(request)) {
      if (request.target() == "/v1/connect") {
        stream_.expires_never();
        std::make_shared<WebSocketSession>(std::move(stream_), backend_)->run(std::move(request));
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
      for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      r.headers[name] = std::string(field.value());
    }
    r.body = std::move(request.body());
    r.loopback = loopback_;
    HttpResponse response = backend_.http(r);
    if (!response.deferred) return send(std::move(response), keepAlive);
    workers_.post([self = shared_from_this(), work = response.deferred, keepAlive] {
      HttpResponse done = work();
      net::post(self->stream_.get_executor(), [self, done = std::move(done), keepAlive]() mutable {
        self->send(std::move(done), keepAlive);
      });
    });
  }

  void send(HttpResponse r, bool keepAlive) {
    auto response = std::make_shared<http::response<http::string_body>>();
    response->result(static_cast<unsigned>(r.status));
    response->version(11);
    if (!r.contentType.empty()) response->set(http::field::content_type, r.contentType);
    for (const auto& [name, value] : r.headers) response->set(name, value);
    response->body() = std::move(r.body);
    response->keep_alive(keepAlive);
    response->prepare_payload();
    http::async_write(
        stream_, *response,
        [self = shared_from_this(), response, keepAlive](beast::error_code ec, std::size_t) {
          if (ec || !keepAlive) return self->shutdown();
          self->read();
        });
  }

  void shutdown() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  Stream stream_;
  Backend& backend_;
  Executor& workers_;
  bool loopback_ = false;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
};

void accept(tcp::acceptor& acceptor, Backend& backend, Executor& workers) {
  acceptor.async_accept([&](beast::error_code ec, tcp::socket socket) {
    if (!ec) std::make_shared<HttpSession>(std::move(socket), backend, workers)->read();
    if (acceptor.is_open()) accept(acceptor, backend, workers);
  });
}

}  // namespace

int serve(const ServeOptions& options, Store& store, RecognizerLoader loadRecognizer,
          BackendOptions backendOptions) {
  net::io_context ioc(1);
  net::thread_pool pool(2);
  LoopExecutor loop(ioc);
  PoolExecutor workers(pool);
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
  if (!ec) acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    std::fprintf(stderr, "backend: cannot listen on %s:%u: %s\n", options.host.c_str(),
                 options.port, ec.message().c_str());
    return 1;
  }
  accept(acceptor, backend, workers);
  backend.loadRecognizer(std::move(loadRecognizer));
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
  pool.stop();
  pool.join();
  return 0;
}

}  // namespace backend
