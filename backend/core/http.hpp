#pragma once
// HTTP requests and answers as the backend's handlers see them, apart from any socket.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/protocol.hpp"

namespace backend {

struct HttpRequest {
  std::string method;
  std::string path;                            // percent-decoded
  std::map<std::string, std::string> query;    // percent- and plus-decoded
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  bool loopback = true;  // the peer's address is a loopback address

  std::string header(const std::string& name) const {
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
  std::string param(const std::string& name) const {
    const auto it = query.find(name);
    return it == query.end() ? std::string() : it->second;
  }
};

struct HttpResponse {
  int status = 200;
  std::string contentType = "application/json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // Work that must not run on the network thread (a child process, say): when set, the server runs
  // it on a worker and sends what it answers instead.
  std::function<HttpResponse()> deferred;
};

HttpResponse jsonResponse(int status, const Json& body);
// {"error": code, "error_description": text}
HttpResponse errorResponse(int status, std::string_view code, std::string_view description);

// Splits a request target into its decoded path and query; false when its escapes are malformed.
bool parseTarget(std::string_view target, std::string& path,
                 std::map<std::string, std::string>& query);
std::string formEncode(std::string_view text);

}  // namespace backend
