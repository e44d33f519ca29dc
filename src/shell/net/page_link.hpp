// The network thread's end of a page link (shell/page_link_wire.hpp): WebSocket messages go to the
// page, and the page's WebSocket sends come back, without the UI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "common/result.hpp"

namespace shell::net {

class PageLink {
 public:
  virtual ~PageLink() = default;
  // Queues one message of the page's channel `channel`; any thread, in the order of the calls.
  virtual void send(std::uint64_t channel, std::uint64_t index,
                    std::span<const std::uint8_t> bytes) = 0;
  // Bytes queued for the page that the socket has not taken yet.
  virtual std::size_t queued_bytes() const = 0;
  // Ends the link; what is still queued is dropped. Any thread.
  virtual void close() = 0;
  // Closes the page's WebSocket connection `connection` (going away) once the link ends, which is
  // when its page is gone: a reloaded page would otherwise leave its backend session open for the
  // life of the process. At once when the link has ended already. Any thread.
  virtual void end_with_page(std::uint64_t connection) = 0;
};

struct OpenedLink {
  std::shared_ptr<PageLink> link;
  int page_end;  // the descriptor to hand to the page's bridge; the caller owns it
};

// A new link, running on the network thread.
common::Result<OpenedLink> open_page_link();

}  // namespace shell::net
