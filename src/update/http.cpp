/*
 * Performs one blocking HTTP GET with libcurl and sorts the result into a complete answer, no
 * usable response, or a status whose body failed. Each call builds its own handle, header list and
 * sink, so calls share only the one-time global set-up. Body bytes reach the response through
 * on_body, and afterwards the curl code, the status and the redirect count together decide the
 * outcome. A 404 with its whole body still counts as complete, so callers must check the status
 * themselves.
 */
#include "update/http.hpp"

#include <curl/curl.h>

#include <mutex>

namespace update {
namespace {

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// libcurl holds a raw pointer to this during the transfer, so it and the body it points to must
// outlive curl_easy_perform.
struct Sink {
  Bytes* body;
  std::size_t limit;
  bool over_limit = false;
};

// Accepts a chunk whole or not at all. With a limit of 10 and 8 bytes stored, 2 more are taken,
// while 3 more would make 11 and end the transfer. This also covers answers that announce no
// length, which the file size option cannot judge beforehand.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  std::size_t n = size * count;
  if (sink->body->size() + n > sink->limit) {
    sink->over_limit = true;
    return 0;  // aborts the transfer with CURLE_WRITE_ERROR
  }
  sink->body->insert(sink->body->end(), data, data + n);
  return n;
}

class CurlTransport final : public HttpTransport {
 public:
  HttpResponse get(const HttpRequest& request) override {
    // The global set-up has to come before the first handle; call_once makes threads that arrive
    // together wait for it.
    static std::once_flag init;
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    HttpResponse response;
    response.url = request.url;
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) return builder_failure(std::move(response));
    CURL* c = easy.get();

    // libcurl keeps the pointer to this list without copying it, so the list must live until the
    // transfer is over.
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    curl_slist* list = curl_slist_append(nullptr, ("Accept: " + request.accept).c_str());
    if (!list) return builder_failure(std::move(response));
    headers.reset(list);
    if (request.ignore_content_length) {
      // The body then ends where the connection does.
      list = curl_slist_append(headers.get(), "Connection: close");
      // A failed append leaves the earlier list untouched, and headers still frees it. A
      // successful one keeps the same head, so headers needs no reset.
      if (!list) return builder_failure(std::move(response));
    }

    Sink sink{&response.body, request.limits.max_body_bytes};
    // The first refused option stops the chain, and nothing is sent. The low-speed pair gives up
    // when less than 1 byte per second arrives for stall_seconds; there is no limit on the total
    // time, so a slow but steady download may finish. NOSIGNAL keeps libcurl from using signals
    // for timeouts, which matters in a program with threads.
    bool ok =
        curl_easy_setopt(c, CURLOPT_URL, request.url.c_str()) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_USERAGENT, request.user_agent.c_str()) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, request.limits.connect_timeout_seconds) ==
            CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, request.limits.stall_seconds) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE,
                         static_cast<curl_off_t>(request.limits.max_body_bytes)) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_IGNORE_CONTENT_LENGTH,
                         request.ignore_content_length ? 1L : 0L) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, request.accept_invalid_certs ? 0L : 1L) ==
            CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, request.accept_invalid_hostnames ? 0L : 2L) ==
            CURLE_OK;
    if (!ok) return builder_failure(std::move(response));

    CURLcode rc = curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // The string belongs to the handle, so it is copied before the handle is cleaned up.
    char* effective = nullptr;
    if (curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
      response.url = effective;
    long redirects = 0;
    curl_easy_getinfo(c, CURLINFO_REDIRECT_COUNT, &redirects);

    if (rc == CURLE_OK) {
      response.outcome = HttpResponse::Outcome::complete;
      response.status = status;
      return response;
    }
    // A partial body is dropped so that no caller can take it for a whole one.
    response.body.clear();
    if (rc == CURLE_OPERATION_TIMEDOUT) {  // a connection or a stall past its limit
      response.outcome =
          status != 0 ? HttpResponse::Outcome::body_failed : HttpResponse::Outcome::no_response;
      response.failure = HttpFailure::timeout;
      response.status = status;
      return response;
    }
    // Too many hops, or a hop to a scheme other than http and https.
    if (rc == CURLE_TOO_MANY_REDIRECTS || (redirects > 0 && rc == CURLE_UNSUPPORTED_PROTOCOL)) {
      response.outcome = HttpResponse::Outcome::no_response;
      response.failure = HttpFailure::redirect;
      return response;
    }
    // A 3xx status belongs to a hop, not to the final answer: when the connection after a 302
    // fails, the result is a send failure, not a body failure.
    if (status != 0 && status / 100 != 3) {
      // The head arrived; the body did not, or was larger than we take.
      response.outcome = HttpResponse::Outcome::body_failed;
      response.failure = HttpFailure::body;
      response.status = status;
      return response;
    }
    response.outcome = HttpResponse::Outcome::no_response;
    response.failure = HttpFailure::send;
    return response;
  }

 private:
  static HttpResponse builder_failure(HttpResponse r) {
    r.outcome = HttpResponse::Outcome::no_response;
    r.failure = HttpFailure::builder;
    return r;
  }
};

}  // namespace

std::shared_ptr<HttpTransport> make_curl_transport() {
  return std::make_shared<CurlTransport>();
}

}  // namespace update
