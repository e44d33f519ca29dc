/*
 * Keeps either a T or an Error in one variant, so callers test it before dereferencing; reading
 * the side not held throws std::bad_variant_access.
 */
#pragma once
// Errors as values: a value or the text of what went wrong.
#include <string>
#include <utility>
#include <variant>

namespace backend {

struct Error {
  std::string message;
};

template <class T>
class Result {
 public:
  Result(T value) : state_(std::move(value)) {}
  Result(Error error) : state_(std::move(error)) {}

  // True means a value is held, not that the value is true: a Result<bool> holding false still
  // converts to true.
  explicit operator bool() const { return std::holds_alternative<T>(state_); }
  T& operator*() { return std::get<T>(state_); }
  const T& operator*() const { return std::get<T>(state_); }
  T* operator->() { return &std::get<T>(state_); }
  const T* operator->() const { return &std::get<T>(state_); }
  const std::string& error() const { return std::get<Error>(state_).message; }

 private:
  std::variant<T, Error> state_;
};

inline Error fail(std::string message) {
  return Error{std::move(message)};
}

}  // namespace backend
