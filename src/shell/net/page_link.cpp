/*
 * Carries WebSocket traffic between a page and the network thread over one end of a Unix socket
 * pair, the other end being handed out as a descriptor. Outgoing messages are encoded on the
 * calling thread, queued and written one frame at a time; incoming bytes are cut into frames whose
 * messages go to ws_send. Calls that change the link post to its strand, where the outbox, closed
 * flag and connection list need no lock. A failed read or write, a broken frame stream and close()
 * all end in the same shutdown, which closes the page's connections too.
 */
#include "shell/net/page_link.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <cerrno>
#include <cstring>
#include <deque>
#include <optional>
#include <vector>

#include "shell/net/network_thread.hpp"
#include "shell/net/websocket.hpp"
#include "shell/page_link_wire.hpp"

namespace shell::net {
namespace {

namespace asio = boost::asio;
using Socket = asio::local::stream_protocol::socket;

// The close code of an endpoint that goes away (RFC 6455), as a page that is reloaded or closed.
constexpr std::uint16_t kGoingAway = 1001;

// The kinds a page may send; pongs and drops are the connection's own business.
std::optional<WsKind> websocket_kind(std::uint8_t kind) {
  // A byte that matches no case falls through to nullopt, and on_read then skips that frame and
  // keeps the link open.
  switch (static_cast<page_link::SendKind>(kind)) {
    case page_link::SendKind::text:
      return WsKind::text;
    case page_link::SendKind::binary:
      return WsKind::binary;
    case page_link::SendKind::ping:
      return WsKind::ping;
    case page_link::SendKind::close:
      return WsKind::close;
  }
  return std::nullopt;
}

class SocketLink final : public PageLink, public std::enable_shared_from_this<SocketLink> {
 public:
  explicit SocketLink(asio::strand<asio::any_io_executor> strand) : socket_(strand) {}

  Socket& socket() { return socket_; }

  void start() {
    asio::post(socket_.get_executor(), [self = shared_from_this()] { self->read_next(); });
  }

  void send(std::uint64_t channel, std::uint64_t index,
            std::span<const std::uint8_t> bytes) override {
    // Encoded before the post, because `bytes` is only a view and the caller's memory may be gone
    // when the handler runs.
    auto frame = page_link::encode(page_link::ChannelMessage{channel, index, bytes});
    // Counted here so that queued_bytes() includes the frame as soon as send() returns; the
    // handler takes it off again if the link has closed.
    queued_ += frame.size();
    asio::post(socket_.get_executor(),
               [self = shared_from_this(), frame = std::move(frame)]() mutable {
                 if (self->closed_) {
                   self->queued_ -= frame.size();
                   return;
                 }
                 self->outbox_.push_back(std::move(frame));
                 // A size of 1 means no write is under way; otherwise the running write's handler
                 // goes on to this frame, so two writes never mix their bytes.
                 if (self->outbox_.size() == 1) self->write_next();
               });
  }

  std::size_t queued_bytes() const override { return queued_; }

  void close() override {
    asio::post(socket_.get_executor(), [self = shared_from_this()] { self->shut(); });
  }

  void end_with_page(std::uint64_t connection) override {
    // On the strand the test and the push cannot be split by shut(): the connection is either in
    // the list when shut() walks it or ended right here.
    asio::post(socket_.get_executor(), [self = shared_from_this(), connection] {
      if (self->closed_)
        end_connection(connection);
      else
        self->connections_.push_back(connection);
    });
  }

 private:
  // A connection that has ended already answers an error, which changes nothing.
  static void end_connection(std::uint64_t connection) {
    (void)ws_send(connection, WsKind::close, {}, kGoingAway);
  }

  void shut() {
    if (closed_) return;
    closed_ = true;
    // An outbox of 100 and 40 bytes lowers the count by 140, even when part of the first frame has
    // been written.
    for (auto& frame : outbox_) queued_ -= frame.size();
    outbox_.clear();
    boost::system::error_code ignored;
    socket_.close(ignored);
    for (std::uint64_t connection : connections_) end_connection(connection);
    connections_.clear();
  }

  void write_next() {
    if (outbox_.empty() || closed_) return;
    asio::async_write(socket_, asio::buffer(outbox_.front()),
                      [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
                        // shut() has emptied the outbox and its count by now, so there is no front
                        // frame left to take off.
                        if (self->closed_) return;
                        self->queued_ -= self->outbox_.front().size();
                        self->outbox_.pop_front();
                        if (ec) return self->shut();
                        self->write_next();
                      });
  }

  void read_next() {
    if (closed_) return;
    socket_.async_read_some(asio::buffer(chunk_), [self = shared_from_this()](
                                                      boost::system::error_code ec, std::size_t n) {
      if (ec) return self->shut();
      self->on_read(n);
    });
  }

  void on_read(std::size_t n) {
    reader_.add(std::span<const std::uint8_t>(chunk_.data(), n));
    while (auto frame = reader_.next()) {
      if (frame->type != page_link::FrameType::websocket_send) continue;
      auto message = page_link::read_websocket_send(frame->body);
      auto kind = message ? websocket_kind(message->kind) : std::nullopt;
      if (!kind) continue;
      // A connection that has ended has told its page so on its channel already.
      (void)ws_send(message->connection, *kind,
                    Bytes(message->payload.begin(), message->payload.end()), message->close_code);
    }
    if (reader_.broken()) return shut();
    read_next();
  }

  Socket socket_;
  std::deque<std::vector<std::uint8_t>> outbox_;
  std::atomic<std::size_t> queued_{0};
  page_link::FrameReader reader_;
  std::array<std::uint8_t, 65536> chunk_{};
  bool closed_ = false;
  std::vector<std::uint64_t> connections_;  // the page's WebSocket connections, ended with it
};

}  // namespace

common::Result<OpenedLink> open_page_link() {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
    return common::fail(std::string("cannot open a page link: ") + std::strerror(errno));
  auto link = std::make_shared<SocketLink>(asio::make_strand(network_executor()));
  boost::system::error_code ec;
  link->socket().assign(asio::local::stream_protocol(), fds[0], ec);
  // The socket owns fds[0] only once assign() succeeds, so on failure both descriptors are closed
  // by hand.
  if (ec) {
    ::close(fds[0]);
    ::close(fds[1]);
    return common::fail("cannot open a page link: " + ec.message());
  }
  link->start();
  return OpenedLink{link, fds[1]};
}

}  // namespace shell::net
