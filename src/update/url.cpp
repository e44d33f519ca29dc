/*
 * Checks an absolute URL with libcurl's parser and builds a normalised text from its parts.
 * parse_absolute_url hands over the whole text once, then fetches the pieces through get_part and
 * has_part, lower-casing or encoding some as it appends them. Failures come back as messages, with
 * parser_text reducing libcurl's codes to a small set.
 */
#include "update/url.hpp"

#include <curl/curl.h>

#include <memory>

namespace update {
namespace {

// Lets the unique_ptr free the handle on every early return.
struct UrlHandleDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlHandleDeleter>;

std::string parser_text(CURLUcode rc) {
  switch (rc) {
    case CURLUE_NO_HOST:
      return "empty host";
    case CURLUE_BAD_PORT_NUMBER:
    case CURLUE_NO_PORT:
      return "invalid port number";
    case CURLUE_BAD_IPV6:
      return "invalid IPv6 address";
    case CURLUE_BAD_HOSTNAME:
    case CURLUE_BAD_LOGIN:
    case CURLUE_BAD_USER:
    case CURLUE_BAD_PASSWORD:
      return "invalid domain character";
    default:
      return "relative URL without a base";
  }
}

// Copies the part and frees libcurl's buffer, so the caller owns a plain string. A missing part
// also gives an empty string; has_part goes by the return code to tell.
std::string get_part(CURLU* u, CURLUPart part, unsigned flags = 0) {
  char* value = nullptr;
  if (curl_url_get(u, part, &value, flags) != CURLUE_OK || !value) return {};
  std::string out(value);
  curl_free(value);
  return out;
}

bool has_part(CURLU* u, CURLUPart part) {
  char* value = nullptr;
  CURLUcode rc = curl_url_get(u, part, &value, 0);
  if (value) curl_free(value);
  return rc == CURLUE_OK;
}

// Percent-encodes what a URL path or query may not carry as it stands: controls, space, quotes,
// angle brackets, the backquote, non-ASCII bytes, and in the path also braces. The text is already
// percent-encoded where it needs to be, so a "%" stays as it is: not a plain encoding.
std::string encode(std::string_view in, bool path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // unsigned char keeps bytes from 0x80 up positive, as the range test and the table index need. A
  // space, 0x20, splits into 2 and 0 and becomes "%20".
  for (unsigned char c : in) {
    bool escape = c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '`' ||
                  (path && (c == '{' || c == '}')) || (!path && c == '\'');
    if (escape) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string ascii_lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

common::Result<Url> parse_absolute_url(std::string_view text) {
  UrlHandle u(curl_url());
  if (!u) return std::string("relative URL without a base");
  std::string input(text);
  // c_str() would end at the first NUL, so libcurl would judge only the part before it.
  if (input.find('\0') != std::string::npos) return std::string("relative URL without a base");
  // Schemes unknown to libcurl are let through so that the caller can judge them by Url::scheme.
  // Spaces are accepted here because encode() escapes them in the path, query and fragment.
  CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, input.c_str(),
                              CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE);
  if (rc != CURLUE_OK) return parser_text(rc);

  // The text is put together here: libcurl's own writer lower-cases percent escapes.
  Url out;
  out.scheme = ascii_lower(get_part(u.get(), CURLUPART_SCHEME));
  std::string host = ascii_lower(get_part(u.get(), CURLUPART_HOST));
  // Some schemes parse without a host, such as "file"; they are refused here.
  if (host.empty()) return std::string("empty host");
  std::string written = out.scheme + "://";
  if (has_part(u.get(), CURLUPART_USER)) {
    written += get_part(u.get(), CURLUPART_USER);
    if (has_part(u.get(), CURLUPART_PASSWORD))
      written += ":" + get_part(u.get(), CURLUPART_PASSWORD);
    written += "@";
  }
  written += host;
  if (has_part(u.get(), CURLUPART_PORT)) {
    std::string port = get_part(u.get(), CURLUPART_PORT);
    // A port is dropped only with its own scheme: 443 goes with "https" but stays with "http".
    bool default_port = (port == "443" && (out.scheme == "https" || out.scheme == "wss")) ||
                        (port == "80" && (out.scheme == "http" || out.scheme == "ws")) ||
                        (port == "21" && out.scheme == "ftp");
    if (!default_port) written += ":" + port;
  }
  std::string path = encode(get_part(u.get(), CURLUPART_PATH), true);
  written += path.empty() ? "/" : path;
  // The "?" and "#" are not part of what libcurl returns, so they are added back here.
  if (has_part(u.get(), CURLUPART_QUERY))
    written += "?" + encode(get_part(u.get(), CURLUPART_QUERY), false);
  if (has_part(u.get(), CURLUPART_FRAGMENT))
    written += "#" + encode(get_part(u.get(), CURLUPART_FRAGMENT), false);
  out.text = std::move(written);
  return out;
}

}  // namespace update
