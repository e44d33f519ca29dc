// The HTTP component the pages use for the backend's REST calls and the sign-in exchange.
// A fetch goes through four steps, each its own call from the page: create, send (answers the head
// once the final response's headers are in), read the body chunk by chunk, and cancel either part.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"

namespace shell::net {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpTimeouts {
  long connect_ms = 30'000;
  // A transfer that moves no byte for this long fails, so a dead server cannot hang a request.
  long stall_ms = 60'000;
};

// Which addresses may be fetched; checked on the request and on the final address. Empty: any
// http or https address.
using UrlScope = std::function<bool(std::string_view url)>;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HeaderList headers;
  std::vector<std::uint8_t> body;
  std::optional<long> connect_timeout_ms;  // the page's own, over the default
  long max_redirections = 10;              // never more than 10
  HttpTimeouts timeouts;
  UrlScope scope;
};

struct HttpHead {
  long status = 0;
  std::string status_text;
  std::string url;  // after redirects
  HeaderList headers;
};

struct HttpChunk {
  std::vector<std::uint8_t> data;
  bool end = false;   // no more data follows
  std::string error;  // set when the transfer failed
};

// The final response's head, or why there is none; a failed send ends the request.
using HttpHeadDone = std::function<void(common::Result<HttpHead>)>;
using HttpChunkDone = std::function<void(HttpChunk)>;

// Registers a request; answers its id, or the reason it is refused.
common::Result<std::uint64_t> http_fetch(HttpRequest request);
// Starts the transfer on the network thread; `done` gets the final response's head once it is
// in, from that thread. Never blocks.
void http_send(std::uint64_t id, HttpHeadDone done);
// `done` gets the next body chunk, at once when one is there, else from the network thread.
void http_read_body(std::uint64_t id, HttpChunkDone done);
// Aborts the request (before or during the send) and forgets it.
void http_cancel(std::uint64_t id);
// Stops the body; the next read ends.
void http_cancel_body(std::uint64_t id);

std::size_t http_open_requests();

}  // namespace shell::net
