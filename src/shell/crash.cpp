/*
 * Parses the crash-report address, keeps it with the release name in one process-wide client, and
 * posts messages to it with libcurl. init_crash_reporter has to store an address first; until then
 * report_message returns without doing anything. Each report copies the shared settings under the
 * mutex, builds its JSON on the calling thread, and leaves the network transfer to a blocking
 * task.
 */
#include "shell/crash.hpp"

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <nlohmann/json.hpp>

#include "shell/runtime.hpp"

namespace shell {
namespace {

struct CrashClient {
  // Guards both fields below, which reports may read from other threads.
  std::mutex mutex;
  std::optional<CrashDsn> dsn;
  std::string release;
};
CrashClient& client() {
  // Allocated once and never destroyed, so a thread still reporting while the process exits finds
  // a live mutex.
  static auto& c = *new CrashClient;
  return c;
}

bool all_of(std::string_view text, bool (*pred)(char)) {
  for (char c : text)
    if (!pred(c)) return false;
  return true;
}
bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
// Colon and brackets admit a port or an IPv6 literal; "/", "?", "#" and "@" are refused, so the
// host can't change the shape of the URL built from it.
bool is_host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '-' || c == '.' ||
         c == ':' || c == '[' || c == ']';
}

std::string iso_time_now() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

const char* level_name(CrashLevel level) {
  switch (level) {
    case CrashLevel::info:
      return "info";
    case CrashLevel::warning:
      return "warning";
    case CrashLevel::error:
      return "error";
  }
  return "error";
}

}  // namespace

// Consumes the text from left to right, each step cutting off what it has checked. After the key,
// "h:8443/42" gives host "h:8443" and project "42"; "42/" fails because the project must be digits
// to the end.
common::Result<std::optional<CrashDsn>> parse_crash_dsn(std::string_view text) {
  if (text.empty()) return std::optional<CrashDsn>();
  constexpr std::string_view scheme = "https://";
  if (!text.starts_with(scheme)) return common::fail("the address is not https");
  text.remove_prefix(scheme.size());
  auto at = text.find('@');
  if (at == std::string_view::npos) return common::fail("the address has no public key");
  std::string_view key = text.substr(0, at);
  if (key.size() != 32 || !all_of(key, is_hex))
    return common::fail("the public key is not 32 hexadecimal digits");
  text.remove_prefix(at + 1);
  auto slash = text.find('/');
  if (slash == std::string_view::npos) return common::fail("the address has no project id");
  std::string_view host = text.substr(0, slash);
  if (host.empty() || !all_of(host, is_host_char)) return common::fail("the host is not valid");
  std::string_view project = text.substr(slash + 1);
  if (project.empty() || !all_of(project, is_digit))
    return common::fail("the project id is not a number");
  return std::optional<CrashDsn>(
      CrashDsn{std::string(key), std::string(host), std::string(project)});
}

std::string crash_endpoint(const CrashDsn& dsn) {
  return "https://" + dsn.host + "/api/" + dsn.project_id + "/messages";
}

common::Outcome init_crash_reporter(std::string_view dsn, std::string release) {
  auto parsed = parse_crash_dsn(dsn);
  if (!parsed) return parsed.take_error();
  auto& c = client();
  std::lock_guard lock(c.mutex);
  c.release = std::move(release);
  if (*parsed) {
    // Runs before the address is stored, under the same lock, so a report that sees an address
    // also finds libcurl initialised.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    c.dsn = **parsed;
  }
  return {};
}

void report_message(CrashLevel level, std::string text) {
  // Local copies let the lock go before the JSON is built and the task is started.
  CrashDsn dsn;
  std::string release;
  {
    auto& c = client();
    std::lock_guard lock(c.mutex);
    if (!c.dsn) return;
    dsn = *c.dsn;
    release = c.release;
  }
  nlohmann::ordered_json body = {{"level", level_name(level)},
                                 {"message", std::move(text)},
                                 {"release", release},
                                 {"timestamp", iso_time_now()},
                                 {"platform", "native"}};
  // The task may outlive this call, so it owns its address and payload.
  spawn_blocking_task([dsn = std::move(dsn), payload = body.dump()] {
    CURL* curl = curl_easy_init();
    if (!curl) return;
    std::string url = crash_endpoint(dsn);
    std::string auth = "Authorization: Key " + dsn.public_key;
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    headers = curl_slist_append(headers, auth.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // Makes the request a POST. libcurl keeps only the pointer, so the payload must live until the
    // transfer ends; the lambda's capture ensures that.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, payload.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
    // Keeps libcurl from using signals for timeouts, which matters on a thread of a multi-threaded
    // process.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    CURLcode result = curl_easy_perform(curl);
    // Only transfer failures are printed; an HTTP error status still counts as CURLE_OK with these
    // options.
    if (result != CURLE_OK)
      std::fprintf(stderr, "crash report not sent: %s\n", curl_easy_strerror(result));
    // The handle refers to this list during the transfer, so it is freed only afterwards.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
  });
}

}  // namespace shell
