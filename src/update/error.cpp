/*
 * Builds the updater's error values and later turns them into the sentences shown to the user. The
 * factories start from make, so whatever they do not set keeps its default, and they put their raw
 * parts into a few shared fields whose meaning depends on the kind. updater_error_text then
 * switches on the kind, reads the fields that belong to it and adds the wording. The reason
 * phrases, the errno text and the JSON type wording are helpers without state, declared in the
 * header so other code can call them directly.
 */
#include "update/error.hpp"

#include <cstring>

namespace update {

// Leaves code at 0, which updater_error_text takes as the sign to print the text alone, without an
// OS error suffix.
UpdateError UpdateError::io_message(std::string text) {
  UpdateError e = make(ErrorKind::io);
  e.message = std::move(text);
  return e;
}

// Looks the text up at once, so the stored error no longer depends on errno. On Linux, code 2 is
// shown as "No such file or directory (os error 2)".
UpdateError UpdateError::io_os(int code) {
  return io_os(code, system_message(code));
}

// Serves codes whose text does not come from this system's errno table, as when
// shell_execute_failure passes on what the launcher says about a code.
UpdateError UpdateError::io_os(int code, std::string message) {
  UpdateError e = make(ErrorKind::io);
  e.code = code;
  e.message = std::move(message);
  return e;
}

UpdateError UpdateError::url(std::string parser_text) {
  UpdateError e = make(ErrorKind::url);
  e.message = std::move(parser_text);
  return e;
}

// message stays empty because the wording comes from http_failure_text. The URL goes into detail,
// and an empty one drops the "for url" part of the sentence.
UpdateError UpdateError::http_error(HttpFailure what, std::string url) {
  UpdateError e = make(ErrorKind::http);
  e.http = what;
  e.detail = std::move(url);
  return e;
}

UpdateError UpdateError::json(std::string reader_message) {
  UpdateError e = make(ErrorKind::json);
  e.message = std::move(reader_message);
  return e;
}

// The order of the keys is kept, since the text lists them as they stand here.
UpdateError UpdateError::fallback_platforms_not_found(std::vector<std::string> keys) {
  UpdateError e = make(ErrorKind::fallback_platforms_not_found);
  e.candidates = std::move(keys);
  return e;
}

// The status shares the code field with the errno of io errors, so code means nothing until kind
// has been looked at.
UpdateError UpdateError::network(int status) {
  UpdateError e = make(ErrorKind::network);
  e.code = status;
  return e;
}

UpdateError UpdateError::base64(std::string decoder_text) {
  UpdateError e = make(ErrorKind::base64);
  e.message = std::move(decoder_text);
  return e;
}

// Takes the text that failed to decode, not the decoder's complaint; the sentence quotes it whole.
UpdateError UpdateError::signature_text(std::string base64_text) {
  UpdateError e = make(ErrorKind::signature_text);
  e.message = std::move(base64_text);
  return e;
}

UpdateError UpdateError::bad_signature(SignatureFailure what) {
  UpdateError e = make(ErrorKind::signature);
  e.signature = what;
  return e;
}

// Both parameters are strings, so swapping them would compile and give a sentence with the
// versions reversed. With 1.0 signed and 2.0 announced, message is 1.0 and detail is 2.0.
UpdateError UpdateError::signed_version_mismatch(std::string signed_version,
                                                 std::string release_version) {
  UpdateError e = make(ErrorKind::signed_version_mismatch);
  e.message = std::move(signed_version);
  e.detail = std::move(release_version);
  return e;
}

UpdateError UpdateError::archive(std::string reader_text) {
  UpdateError e = make(ErrorKind::archive);
  e.message = std::move(reader_text);
  return e;
}

namespace {

// There is no default label, so compilers can warn when an enumerator lacks a case. The return
// after the switch serves only values outside the enumeration and reads like send.
std::string_view http_failure_text(HttpFailure what) {
  switch (what) {
    case HttpFailure::builder:
      return "builder error";
    case HttpFailure::send:
      return "error sending request";
    case HttpFailure::redirect:
      return "error following redirect";
    case HttpFailure::body:
      return "request or response body error";
    case HttpFailure::decode:
      return "error decoding response body";
    case HttpFailure::timeout:
      return "operation timed out";
  }
  return "error sending request";
}

// Built like http_failure_text: a value outside the enumeration is worded as a failed
// verification, never as a success.
std::string_view signature_failure_text(SignatureFailure what) {
  switch (what) {
    case SignatureFailure::invalid_encoding:
      return "Invalid encoding in minisign data";
    case SignatureFailure::unsupported_algorithm:
      return "This signature algorithm is not supported by this implementation";
    case SignatureFailure::different_key:
      return "The signature was created with a different key than the one provided";
    case SignatureFailure::verification_failed:
      return "The signature verification failed";
  }
  return "The signature verification failed";
}

}  // namespace

// Each case may read only the fields its factory filled; the others hold defaults that look like
// real values, such as HttpFailure::send. A new kind needs a case here, or it falls through to the
// empty string at the end.
std::string updater_error_text(const UpdateError& e) {
  switch (e.kind) {
    case ErrorKind::no_endpoints:
      return "Updater does not have any endpoints set.";
    case ErrorKind::io:
      if (e.code == 0) return e.message;
      return e.message + " (os error " + std::to_string(e.code) + ")";
    case ErrorKind::extract_path:
      return "Failed to determine updater package extract path.";
    case ErrorKind::insecure_endpoint:
      return "The configured updater endpoint must use a secure protocol like `https`.";
    // These four kinds carry a finished sentence from their parser or reader, so nothing is added
    // and the output does not show which kind it was.
    case ErrorKind::url:
    case ErrorKind::json:
    case ErrorKind::base64:
    case ErrorKind::archive:
      return e.message;
    case ErrorKind::http: {
      // Copies the literal into a string so the URL can be appended. A timeout for URL u reads
      // "operation timed out for url (u)".
      std::string text(http_failure_text(e.http));
      if (!e.detail.empty()) text += " for url (" + e.detail + ")";
      return text;
    }
    case ErrorKind::release_not_found:
      return "Could not fetch a valid release JSON from the remote";
    case ErrorKind::fallback_platforms_not_found: {
      // Writes the keys as a quoted list: a and b become ["a", "b"], and no keys at all give [].
      std::string list = "[";
      for (std::size_t i = 0; i < e.candidates.size(); ++i) {
        if (i) list += ", ";
        list += "\"" + e.candidates[i] + "\"";
      }
      list += "]";
      return "None of the fallback platforms `" + list +
             "` were found in the response `platforms` object";
    }
    case ErrorKind::network: {
      // Status 404 gives "404 Not Found" after the colon. A status without a phrase, such as 599,
      // gets a placeholder instead, so the sentence does not end in a bare number. The backticks
      // at both ends are part of the text.
      std::string_view reason = http_reason_phrase(e.code);
      return "`Download request failed with status: " + std::to_string(e.code) + " " +
             (reason.empty() ? std::string("<unknown status code>") : std::string(reason)) + "`";
    }
    case ErrorKind::signature_text:
      return "The signature " + e.message +
             " could not be decoded, please check if it is a valid base64 string. The signature "
             "must be the whole content of the .sig file written by the packaging tool of the "
             "desktop shell, given as a string.";
    case ErrorKind::signature:
      return std::string(signature_failure_text(e.signature));
    case ErrorKind::signed_version_missing:
      return "The update signature does not specify the version it was signed for, which "
             "`requireSignedVersion` requires. Re-sign and re-publish this release, or disable "
             "`requireSignedVersion`.";
    case ErrorKind::signed_version_mismatch:
      return "The update was signed for version " + e.message +
             " but the update endpoint announced version " + e.detail +
             ". The endpoint response may have been tampered with to force installing a "
             "different release.";
    case ErrorKind::installer_not_in_archive:
      return "binary for the current target not found in the archive";
    case ErrorKind::invalid_installer_format:
      return "invalid updater binary format";
  }
  return {};
}

// The views point at string literals and stay valid for the whole run. Codes match exactly, with
// no fallback to their hundred: 404 has a phrase, while 306 and 499 give an empty view that the
// caller must handle.
std::string_view http_reason_phrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 102:
      return "Processing";
    case 103:
      return "Early Hints";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 208:
      return "Already Reported";
    case 226:
      return "IM Used";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 425:
      return "Too Early";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return {};
  }
}

// Relies on the GNU form of strerror_r, which returns a pointer; the POSIX form returns an int and
// would not compile here.
std::string system_message(int code) {
  char buffer[256];
  // GNU strerror_r may return a static string instead of filling the buffer.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  // text may point into the local buffer, so it is copied into a string before the function
  // returns.
  return text ? std::string(text) : std::string("Unknown error ") + std::to_string(code);
}

// Scalars are shown with their value, while arrays and objects are only named, which keeps the
// message short whatever they contain. For the value 5 and the expectation "a string", one_kind
// gives "invalid type: number `5`, expected a string", and integer_or_float says "integer `5`"
// instead.
std::string invalid_json_type(const nlohmann::json& v, std::string_view expected,
                              JsonNumbers numbers) {
  using Json = nlohmann::json;
  std::string what;
  switch (v.type()) {
    case Json::value_t::null:
      what = "null";
      break;
    case Json::value_t::boolean:
      what = std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
      break;
    case Json::value_t::string:
      what = "string \"" + v.get<std::string>() + "\"";
      break;
    case Json::value_t::array:
      what = "sequence";
      break;
    case Json::value_t::object:
      what = "map";
      break;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      // Signed and unsigned integers are separate types in nlohmann::json but are worded alike;
      // dump writes the digits as JSON would.
      what = (numbers == JsonNumbers::one_kind ? "number `" : "integer `") + v.dump() + "`";
      break;
    case Json::value_t::number_float:
      what = (numbers == JsonNumbers::one_kind ? "number `" : "floating point `") + v.dump() + "`";
      break;
    // Binary and discarded values are the types left over here, and they get a neutral word.
    default:
      what = "value";
  }
  return "invalid type: " + what + ", expected " + std::string(expected);
}

}  // namespace update
