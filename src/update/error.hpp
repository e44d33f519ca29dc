// Every failure of the self-update is one of these values; a failure reaches the user only as its
// text.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.hpp"

namespace update {

enum class ErrorKind {
  no_endpoints,
  io,
  extract_path,
  insecure_endpoint,
  url,
  http,
  json,
  release_not_found,
  fallback_platforms_not_found,
  network,
  base64,
  signature_text,
  signature,
  signed_version_missing,
  signed_version_mismatch,
  archive,
  installer_not_in_archive,
  invalid_installer_format,
};

// What the HTTP client tells apart.
// timeout: the server stopped sending for longer than the stall limit.
enum class HttpFailure { builder, send, redirect, body, decode, timeout };

// What the minisign verifier tells apart.
enum class SignatureFailure {
  invalid_encoding,
  unsupported_algorithm,
  different_key,
  verification_failed
};

struct UpdateError {
  ErrorKind kind = ErrorKind::io;
  // The kind's own text where it carries one: the OS, URL, JSON, base64 or ZIP message, the base64
  // text that did not decode (signature_text), the signed version (signed_version_mismatch).
  std::string message;
  // http: the URL the error names (empty: none); signed_version_mismatch: the announced version.
  std::string detail;
  std::vector<std::string> candidates;  // fallback_platforms_not_found
  int code = 0;  // io: OS error code (0: the message stands alone); network: HTTP status
  HttpFailure http = HttpFailure::send;
  SignatureFailure signature = SignatureFailure::verification_failed;

  static UpdateError no_endpoints() { return make(ErrorKind::no_endpoints); }
  static UpdateError io_message(std::string text);
  static UpdateError io_os(int code);                              // strerror of `code`
  static UpdateError io_os(int code, std::string system_message);  // message given by the caller
  static UpdateError extract_path() { return make(ErrorKind::extract_path); }
  static UpdateError insecure_endpoint() { return make(ErrorKind::insecure_endpoint); }
  static UpdateError url(std::string parser_text);
  static UpdateError http_error(HttpFailure what, std::string url = {});
  static UpdateError json(std::string reader_message);
  static UpdateError release_not_found() { return make(ErrorKind::release_not_found); }
  static UpdateError fallback_platforms_not_found(std::vector<std::string> keys);
  static UpdateError network(int status);
  static UpdateError base64(std::string decoder_text);
  static UpdateError signature_text(std::string base64_text);
  static UpdateError bad_signature(SignatureFailure what);
  static UpdateError signed_version_missing() { return make(ErrorKind::signed_version_missing); }
  static UpdateError signed_version_mismatch(std::string signed_version,
                                             std::string release_version);
  static UpdateError archive(std::string reader_text);
  static UpdateError installer_not_in_archive() {
    return make(ErrorKind::installer_not_in_archive);
  }
  static UpdateError invalid_installer_format() {
    return make(ErrorKind::invalid_installer_format);
  }

 private:
  static UpdateError make(ErrorKind kind) {
    UpdateError e;
    e.kind = kind;
    return e;
  }
};

// The display text: the only form in which an error reaches standard error or the page.
std::string updater_error_text(const UpdateError& error);

// The standard reason phrase of an HTTP status, or empty when the code has none.
std::string_view http_reason_phrase(int status);

// The system's message for an errno value.
std::string system_message(int code);

// Success, or the error that ended an operation.
using Outcome = common::Result<void, UpdateError>;

// A value or the error that stands in its place.
template <class T>
using Result = common::Result<T, UpdateError>;

// "invalid type: <what v is>, expected <expected>", as the JSON readers word it. The feed's reader
// names every number alike; the settings reader tells integers from floating-point numbers.
enum class JsonNumbers { one_kind, integer_or_float };
std::string invalid_json_type(const nlohmann::json& v, std::string_view expected,
                              JsonNumbers numbers);

}  // namespace update
