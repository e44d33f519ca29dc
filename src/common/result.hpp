// A value or the reason there is none. The reason is a text unless a module needs more to build
// its texts from (the updater's errors). Where the error's type cannot be mistaken for the
// value's, an error converts to a result as it stands; otherwise `fail` marks it.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace common {

// The failure side, so that a result of text can tell its value from its error.
template <class E = std::string>
struct Failure {
  E error;
};

template <class E>
Failure(E) -> Failure<E>;

inline Failure<std::string> fail(std::string text) {
  return {std::move(text)};
}

template <class T, class E = std::string>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  template <class F>
  requires std::is_constructible_v<E, F> Result(Failure<F> failure)
      : state_(std::in_place_index<1>, std::move(failure.error)) {}
  // An error whose type cannot be mistaken for the value's stands for itself.
  Result(E error) requires(!std::is_convertible_v<E, T> && !std::is_convertible_v<T, E>)
      : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const E& error() const { return std::get<1>(state_); }
  E take_error() { return std::move(std::get<1>(state_)); }

 private:
  std::variant<T, E> state_;
};

// Success, or the reason it failed.
template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  template <class F>
  requires std::is_constructible_v<E, F> Result(Failure<F> failure)
      : error_(std::move(failure.error)), failed_(true) {}
  Result(E error) : error_(std::move(error)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const E& error() const { return error_; }
  E take_error() { return std::move(error_); }

 private:
  E error_{};
  bool failed_ = false;
};

using Outcome = Result<void>;

}  // namespace common
