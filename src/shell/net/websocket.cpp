// WebSocket client over Beast. Kept in one translation unit: Beast is expensive to compile.
#include "shell/net/websocket.hpp"

#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/url/parse.hpp>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <type_traits>

#include "common/registry.hpp"
#include "shell/net/network_thread.hpp"

namespace shell::net {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// The layout handed to the page: one byte for the kind, two more for the code when it closes, then
// the payload, so a close with the reason "bye" takes 6 bytes. The reserve of 3 covers that
// longest prefix.
Bytes encode_ws_message(WsKind kind, std::span<const std::uint8_t> payload,
                        std::uint16_t close_code) {
  Bytes out;
  out.reserve(payload.size() + 3);
  out.push_back(static_cast<std::uint8_t>(kind));
  if (kind == WsKind::close) {
    // Low byte first: 1000 is 0x03e8 and goes out as 0xe8, 0x03.
    out.push_back(static_cast<std::uint8_t>(close_code & 0xff));
    out.push_back(static_cast<std::uint8_t>(close_code >> 8));
  }
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

namespace {

// How often a connection held back for the page looks whether it may read again.
constexpr auto kBacklogPoll = std::chrono::milliseconds(10);

struct Outgoing {
  WsKind kind;
  Bytes payload;
  std::uint16_t close_code;
};

// Hides the stream type, so that plain and TLS sessions share one registry.
class Connection {
 public:
  virtual ~Connection() = default;
  virtual void send(Outgoing message) = 0;
};

// The open connections, by the ids the pages hold.
common::Registry<Connection>& registry() {
  // Never destroyed, because the detached network thread may still use it while the process exits.
  static auto& open = *new common::Registry<Connection>;
  return open;
}

void forget(std::uint64_t id) {
  (void)registry().take(id);
}

// Built per connection so the system trust store is read as it is now (SSL_CERT_FILE included).
std::shared_ptr<asio::ssl::context> tls_context() {
  auto ctx = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
  boost::system::error_code ec;
  // An error is not reported here: without trusted roots, verify_peer makes the handshake fail
  // instead.
  ctx->set_default_verify_paths(ec);
  ctx->set_verify_mode(asio::ssl::verify_peer);
  return ctx;
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// One connection; every operation runs on its strand, so the stream is never used concurrently.
template <class Stream>
class Session : public Connection, public std::enable_shared_from_this<Session<Stream>> {
 public:
  template <class... Args>
  Session(WsSink sink, const WsOptions& options, Args&&... args)
      : ws_(std::forward<Args>(args)...),
        sink_(std::move(sink)),
        options_(options),
        backlog_wait_(ws_.get_executor()) {}

  websocket::stream<Stream>& ws() { return ws_; }
  void keep_alive(std::shared_ptr<void> resource) { resources_.push_back(std::move(resource)); }

  // Runs once on the strand, after the handshake and after the registry has given out `id`, which
  // finish() needs to remove the entry.
  void start(std::uint64_t id) {
    id_ = id;
    ws_.read_message_max(options_.max_message_size);
    ws_.auto_fragment(true);
    // Caps the size of outgoing fragments, not of incoming ones. Beast refuses less than 8 bytes,
    // so a setting of 1 becomes 8, and one of 16 MiB becomes 1 MiB.
    ws_.write_buffer_bytes(
        std::max<std::size_t>(8, std::min<std::size_t>(options_.max_frame_size, 1u << 20)));
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = options_.connect_timeout;   // the close handshake
    timeouts.idle_timeout = websocket::stream_base::none();  // the page pings on its own schedule
    timeouts.keep_alive_pings = false;
    ws_.set_option(timeouts);
    // Holds a weak pointer because the stream that stores the callback belongs to the session; a
    // shared one would keep the session alive for ever. Beast calls it from within reads, so pings
    // and pongs wait too while reading is held back.
    ws_.control_callback(
        [self = this->weak_from_this()](websocket::frame_type kind, beast::string_view payload) {
          if (auto s = self.lock()) {
            if (kind == websocket::frame_type::ping)
              s->sink_(encode_ws_message(WsKind::ping, as_bytes(payload)));
            if (kind == websocket::frame_type::pong)
              s->sink_(encode_ws_message(WsKind::pong, as_bytes(payload)));
          }
        });
    read_next();
  }

  void send(Outgoing message) override {
    asio::post(ws_.get_executor(),
               [self = this->shared_from_this(), m = std::move(message)]() mutable {
                 self->queue_.push_back(std::move(m));
                 // The front message is the one being written, so a size of 1 means the stream was
                 // idle; a longer queue is carried on by on_written().
                 if (self->queue_.size() == 1) self->write_next();
               });
  }

 private:
  void read_next() {
    ws_.async_read(buffer_, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
      self->on_read(ec);
    });
  }

  // A completed handshake gives the page the peer's code and reason; a failed one, such as a close
  // that timed out, gives `dropped` with the error text.
  void report_close(beast::error_code ec) {
    if (ec && ec != websocket::error::closed) {
      finish(encode_ws_message(WsKind::dropped, as_bytes(ec.message())));
      return;
    }
    auto reason = ws_.reason();
    finish(encode_ws_message(WsKind::close,
                             as_bytes(std::string_view(reason.reason.data(), reason.reason.size())),
                             static_cast<std::uint16_t>(reason.code)));
  }

  void on_read(beast::error_code ec) {
    if (ec == websocket::error::closed) {
      report_close({});
      return;
    }
    // Our own close handshake cancels the pending read; the close's completion reports the end.
    if (closing_ && ec == asio::error::operation_aborted) return;
    if (ec) {
      finish(encode_ws_message(WsKind::dropped, as_bytes(ec.message())));
      return;
    }
    auto data = buffer_.cdata();
    std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(data.data()), data.size());
    sink_(encode_ws_message(ws_.got_text() ? WsKind::text : WsKind::binary, bytes));
    // async_read appends to the buffer, so without this the next message would start with this
    // one's bytes; the sink has its own copy.
    buffer_.consume(buffer_.size());
    read_when_page_keeps_up();
  }

  // Reads on while the page takes what it was handed; waits while it lags behind.
  void read_when_page_keeps_up() {
    if (finished_ || closing_) return;  // a close handshake reads for itself
    // Not reading lets the TCP window fill, which slows the server instead of growing memory here.
    // The test comes after each message, so the backlog can pass the limit by that message. With
    // no `undelivered` function there is no limit.
    if (!options_.undelivered || options_.undelivered() < kMaxUndeliveredBytes) {
      read_next();
      return;
    }
    // Nothing signals that the page caught up, hence the timer; finish() cancels it, and the
    // handler then does nothing.
    backlog_wait_.expires_after(kBacklogPoll);
    backlog_wait_.async_wait([self = this->shared_from_this()](beast::error_code ec) {
      if (!ec) self->read_when_page_keeps_up();
    });
  }

  void finish(Bytes last) {
    // A read error and a failed close can both lead here; only the first sends the page a final
    // message.
    if (finished_) return;
    finished_ = true;
    queue_.clear();
    backlog_wait_.cancel();
    sink_(std::move(last));
    forget(id_);
  }

  void write_next() {
    if (queue_.empty() || finished_) return;
    auto& m = queue_.front();
    // async_write also passes a byte count, ping and close do not; the trailing pack lets one
    // handler serve all.
    auto done = [self = this->shared_from_this()](beast::error_code ec, auto&&...) {
      self->on_written(ec);
    };
    switch (m.kind) {
      case WsKind::text:
      case WsKind::binary:
        ws_.text(m.kind == WsKind::text);
        ws_.async_write(asio::buffer(m.payload), done);
        break;
      case WsKind::ping:
        // A control frame holds at most 125 bytes, so a longer ping is cut: 200 bytes become the
        // first 125.
        ws_.async_ping(websocket::ping_data(reinterpret_cast<const char*>(m.payload.data()),
                                            std::min<std::size_t>(m.payload.size(), 125)),
                       done);
        break;
      case WsKind::pong:
        ws_.async_pong(websocket::ping_data(reinterpret_cast<const char*>(m.payload.data()),
                                            std::min<std::size_t>(m.payload.size(), 125)),
                       done);
        break;
      case WsKind::close: {
        websocket::close_reason reason(m.close_code);
        // Two of a control frame's 125 bytes hold the code, which leaves 123 for the reason.
        reason.reason.assign(reinterpret_cast<const char*>(m.payload.data()),
                             std::min<std::size_t>(m.payload.size(), 123));
        // Set before the close starts, so that on_read() and the backlog wait leave the stream to
        // it.
        closing_ = true;
        ws_.async_close(reason, done);
        break;
      }
      case WsKind::dropped:
        queue_.pop_front();
        write_next();
        break;
    }
  }

  void on_written(beast::error_code ec) {
    bool was_close = !queue_.empty() && queue_.front().kind == WsKind::close;
    if (!queue_.empty()) queue_.pop_front();
    // Messages queued behind a close are not sent, as write_next() is not called again.
    if (was_close) {
      report_close(ec);
      return;
    }
    // A failed write ends the connection; the pending read reports it to the page once.
    if (ec) {
      // Makes the pending read fail; while the page's backlog holds reading back, the next read
      // fails instead.
      beast::get_lowest_layer(ws_).close();
      return;
    }
    write_next();
  }

  std::vector<std::shared_ptr<void>> resources_;  // outlive the stream (destroyed after it)
  websocket::stream<Stream> ws_;
  WsSink sink_;
  WsOptions options_;
  beast::flat_buffer buffer_;
  asio::steady_timer backlog_wait_;
  std::deque<Outgoing> queue_;
  std::uint64_t id_ = 0;
  bool finished_ = false;
  bool closing_ = false;  // we sent a close frame
};

struct Target {
  bool tls = false;
  std::string host, port, path;
};

// Defaults follow the scheme: a wss url with no port or path gives port 443 and path "/", a ws one
// port 80. `path` keeps the query string. Text returned here is the error.
common::Result<Target> parse_target(const std::string& url) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return std::string("invalid url: ") + parsed.error().message();
  Target t;
  std::string scheme = parsed->scheme();
  for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme == "wss")
    t.tls = true;
  else if (scheme != "ws")
    return std::string("unsupported scheme: ") + scheme;
  t.host = parsed->host_address();  // brackets stripped for IPv6 literals
  if (t.host.empty()) return std::string("invalid url: no host");
  t.port = parsed->has_port() ? std::string(parsed->port()) : (t.tls ? "443" : "80");
  t.path = parsed->encoded_target().empty() ? "/" : std::string(parsed->encoded_target());
  return t;
}

// Opens one connection step by step on the network thread: resolve, connect, the TLS handshake
// for wss://, then the WebSocket handshake. Each step has the connect time-out; each step's
// failure answers `done` with its text, once.
template <class Stream>
class Opening : public std::enable_shared_from_this<Opening<Stream>> {
 public:
  static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;

  Opening(std::shared_ptr<Session<Stream>> session, Target target, WsOptions options,
          WsConnected done)
      : session_(std::move(session)),
        resolver_(session_->ws().get_executor()),
        deadline_(session_->ws().get_executor()),
        target_(std::move(target)),
        options_(std::move(options)),
        done_(std::move(done)) {}

  // Must run on the strand. The handlers' shared pointers are what keeps this object, and with it
  // the session, alive between steps.
  void start() {
    step("looking up " + target_.host);
    resolver_.async_resolve(
        target_.host, target_.port,
        [self = this->shared_from_this()](beast::error_code ec, tcp::resolver::results_type found) {
          self->on_resolved(ec, std::move(found));
        });
  }

 private:
  beast::tcp_stream& tcp() { return beast::get_lowest_layer(session_->ws()); }

  // Starts the next step's clock: when it runs out, the step's pending operation is aborted and
  // reports the time-out.
  void step(std::string what) {
    step_ = std::move(what);
    // If the clock of step 2 runs out just as step 3 begins, its handler holds 2, finds 3 and
    // returns.
    const unsigned number = ++steps_;
    deadline_.expires_after(options_.connect_timeout);
    // The number tells a clock that ran out just as its step ended from the next step's.
    deadline_.async_wait([self = this->shared_from_this(), number](beast::error_code ec) {
      if (ec || self->answered_ || number != self->steps_) return;
      // Set before the cancels, so the aborted operation's handler reports the time-out rather
      // than the abort.
      self->timed_out_ = true;
      self->resolver_.cancel();
      self->tcp().close();
    });
  }

  // The text for a failed step: the time-out when it ran out, else `reason`.
  std::string failure(const std::string& reason) const {
    if (timed_out_) {
      // 30000 reads as "30 s", 1500 as "1500 ms".
      auto ms = options_.connect_timeout.count();
      return step_ + " timed out after " +
             (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms");
    }
    return reason;
  }

  void on_resolved(beast::error_code ec, tcp::resolver::results_type found) {
    // The lookup may still succeed after the time-out, so the flag is tested as well as `ec`.
    if (ec || timed_out_)
      return fail(failure("cannot resolve " + target_.host + ": " + ec.message()));
    step("connecting to " + target_.host + ":" + target_.port);
    tcp().async_connect(
        found, [self = this->shared_from_this()](beast::error_code e, const tcp::endpoint&) {
          self->on_connected(e);
        });
  }

  void on_connected(beast::error_code ec) {
    // Audio frames are small and latency-bound: send each at once.
    if (!ec && !timed_out_) tcp().socket().set_option(tcp::no_delay(true), ec);
    if (ec || timed_out_) {
      return fail(
          failure("cannot connect to " + target_.host + ":" + target_.port + ": " + ec.message()));
    }
    if constexpr (kTls) {
      auto& tls = session_->ws().next_layer();
      // Tells a server with several names which certificate to present; it has to be set before
      // the handshake.
      if (!SSL_set_tlsext_host_name(tls.native_handle(), target_.host.c_str()))
        return fail("cannot set the TLS server name");
      // verify_peer only checks the certificate's chain; this checks that it was issued for this
      // host, without which another host's valid certificate would pass.
      tls.set_verify_callback(asio::ssl::host_name_verification(target_.host));
      step("the TLS handshake with " + target_.host);
      tls.async_handshake(
          asio::ssl::stream_base::client, [self = this->shared_from_this()](beast::error_code e) {
            if (e || self->timed_out_)
              return self->fail(self->failure("TLS handshake failed: " + e.message()));
            self->handshake();
          });
    } else {
      handshake();
    }
  }

  void handshake() {
    std::string host_header = target_.host;
    // A colon in the host marks an IPv6 literal, whose brackets parse_target() stripped and the
    // Host header needs.
    if (target_.host.find(':') != std::string::npos) host_header = "[" + target_.host + "]";
    host_header += ":" + target_.port;
    session_->ws().set_option(websocket::stream_base::decorator(
        [headers = options_.headers](websocket::request_type& req) {
          // set() replaces a field of the same name, so a page's header takes the place of one
          // Beast wrote.
          for (const auto& [name, value] : headers) req.set(name, value);
        }));
    step("the websocket handshake with " + target_.host);
    session_->ws().async_handshake(
        host_header, target_.path,
        [self = this->shared_from_this()](beast::error_code ec) { self->on_handshake(ec); });
  }

  void on_handshake(beast::error_code ec) {
    if (ec || timed_out_) return fail(failure("websocket handshake failed: " + ec.message()));
    answered_ = true;
    deadline_.cancel();
    const std::uint64_t id = registry().add(session_);
    // Starts the first read, but its handler needs the strand this code runs on, so done_ passes
    // on the id before any message reaches the sink.
    session_->start(id);
    done_(id);
  }

  void fail(std::string text) {
    if (answered_) return;
    answered_ = true;
    deadline_.cancel();
    tcp().close();
    done_(common::fail(std::move(text)));
  }

  std::shared_ptr<Session<Stream>> session_;
  tcp::resolver resolver_;
  asio::steady_timer deadline_;
  Target target_;
  WsOptions options_;
  WsConnected done_;
  std::string step_;
  unsigned steps_ = 0;
  bool timed_out_ = false;
  bool answered_ = false;
};

}  // namespace

void ws_connect(const std::string& url, const WsOptions& options, WsSink sink, WsConnected done) {
  auto parsed = parse_target(url);
  // A bad url is answered on the caller's thread before this returns; other results come from the
  // network thread.
  if (!parsed) return done(common::fail(parsed.take_error()));
  Target target = std::move(*parsed);
  auto strand = asio::make_strand(network_executor());
  if (target.tls) {
    auto ctx = tls_context();
    auto session = std::make_shared<Session<beast::ssl_stream<beast::tcp_stream>>>(
        std::move(sink), options, strand, *ctx);
    session->keep_alive(ctx);
    auto opening = std::make_shared<Opening<beast::ssl_stream<beast::tcp_stream>>>(
        std::move(session), std::move(target), options, std::move(done));
    asio::post(strand, [opening] { opening->start(); });
  } else {
    auto session = std::make_shared<Session<beast::tcp_stream>>(std::move(sink), options, strand);
    auto opening = std::make_shared<Opening<beast::tcp_stream>>(
        std::move(session), std::move(target), options, std::move(done));
    asio::post(strand, [opening] { opening->start(); });
  }
}

std::string ws_send(std::uint64_t id, WsKind kind, Bytes payload, std::uint16_t close_code) {
  if (kind == WsKind::dropped) return "invalid message kind";
  std::shared_ptr<Connection> connection = registry().find(id);
  if (!connection) return "websocket connection not found";
  // Only queued: a later write error reaches the page through the sink, not this return value.
  connection->send({kind, std::move(payload), close_code});
  return "";
}

std::size_t ws_open_connections() {
  // Connections still opening are not counted: they join the registry after the handshake and
  // leave it in finish().
  return registry().size();
}

}  // namespace shell::net
