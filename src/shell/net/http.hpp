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
#include <variant>
#include <vector>

namespace shell::net {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HeaderList headers;
  std::vector<std::uint8_t> body;
  std::optional<long> connect_timeout_ms;
  long max_redirections = 10;  // never more than 10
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

struct HttpTimeouts {
  long connect_ms = 30'000;
  // A transfer that moves no byte for this long fails, so a dead server cannot hang a request.
  long stall_ms = 60'000;
};

// Decides which addresses may be fetched; checked on the request and on the final address.
void http_set_scope(std::function<bool(std::string_view)> url_allowed);
void http_set_timeouts(HttpTimeouts timeouts);

// Registers a request; answers its id, or the reason it is refused.
std::variant<std::uint64_t, std::string> http_fetch(HttpRequest request);
// Starts the transfer and waits for the final response's head. Blocks: call from a blocking task.
std::variant<HttpHead, std::string> http_send(std::uint64_t id);
// Waits for the next body chunk.
HttpChunk http_read_body(std::uint64_t id);
// Aborts the request (before or during the send) and forgets it.
void http_cancel(std::uint64_t id);
// Stops the body; the next read ends.
void http_cancel_body(std::uint64_t id);

std::size_t http_open_requests();

}  // namespace shell::net
