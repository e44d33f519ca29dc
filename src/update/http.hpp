// The updater's HTTP GET, behind an interface so the release check can be driven by fake answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "update/error.hpp"

namespace update {

using Bytes = std::vector<std::uint8_t>;

// The updater component's product token.
inline constexpr const char* kUserAgent = "quillo-updater/2.14.1";

struct HttpLimits {
  std::size_t max_body_bytes = std::size_t{1} << 20;
  long connect_timeout_seconds = 30;
  // A transfer that moves no byte for this long is given up: a server that accepts and then says
  // nothing must not hold the busy flag for ever.
  long stall_seconds = 60;
};

struct HttpRequest {
  std::string url;
  std::string accept;
  std::string user_agent = kUserAgent;
  bool accept_invalid_certs = false;
  bool accept_invalid_hostnames = false;
  // Reads the body to the end of the transfer whatever Content-Length says (missing, not a number,
  // negative or wrong), asking the server to close the connection after it.
  bool ignore_content_length = false;
  HttpLimits limits;
};

struct HttpResponse {
  enum class Outcome {
    complete,     // status and whole body
    no_response,  // connection, TLS, sending or redirect failure: no usable status
    body_failed,  // status received, the body could not be read whole
  };
  Outcome outcome = Outcome::no_response;
  HttpFailure failure = HttpFailure::send;  // when not complete
  long status = 0;
  std::string url;  // the URL the answer came from (after redirects), or the request's
  Bytes body;
};

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  // One GET with no body; follows at most 10 redirects, over http and https only.
  virtual HttpResponse get(const HttpRequest& request) = 0;
};

// libcurl, a new easy handle per request.
std::shared_ptr<HttpTransport> make_curl_transport();

}  // namespace update
