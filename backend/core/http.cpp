/*
 * Builds JSON answers and converts text to and from percent-encoding. parseTarget cuts the target
 * at its separators before it decodes the parts, so an encoded & or = stays inside its key or
 * value.
 */
#include "core/http.hpp"

#include <cctype>

namespace backend {
namespace {

bool decode(std::string_view in, bool plusIsSpace, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%') {
      // Two hex digits must follow the percent sign: "%41" gives "A", while "%4" at the end fails
      // and leaves out partly filled.
      if (i + 2 >= in.size() || !std::isxdigit(static_cast<unsigned char>(in[i + 1])) ||
          !std::isxdigit(static_cast<unsigned char>(in[i + 2]))) {
        return false;
      }
      out += static_cast<char>(std::stoi(std::string(in.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else if (plusIsSpace && in[i] == '+') {
      out += ' ';
    } else {
      out += in[i];
    }
  }
  return true;
}

}  // namespace

HttpResponse jsonResponse(int status, const Json& body) {
  HttpResponse r;
  r.status = status;
  r.body = toText(body);
  return r;
}

HttpResponse errorResponse(int status, std::string_view code, std::string_view description) {
  return jsonResponse(status, {{"error", code}, {"error_description", description}});
}

bool parseTarget(std::string_view target, std::string& path,
                 std::map<std::string, std::string>& query) {
  const auto mark = target.find('?');
  // A plus sign stays a plus in the path; it means a space only in the query.
  if (!decode(target.substr(0, mark), false, path)) return false;
  query.clear();
  if (mark == std::string_view::npos) return true;
  std::string_view rest = target.substr(mark + 1);
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    if (pair.empty()) continue;
    const auto eq = pair.find('=');
    std::string key, value;
    if (!decode(pair.substr(0, eq), true, key)) return false;
    if (eq != std::string_view::npos && !decode(pair.substr(eq + 1), true, value)) return false;
    // emplace keeps the first of repeated keys, so "a=1&a=2" gives 1. A key without an equals sign
    // gets an empty value.
    query.emplace(std::move(key), std::move(value));
  }
  return true;
}

std::string formEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Works byte by byte, so a two-byte UTF-8 letter becomes two escapes, and a space becomes %20.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace backend
