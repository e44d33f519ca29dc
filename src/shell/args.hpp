// Reading one command argument by key, with the kinds the program's commands use. Each reader gives
// the value or a reason; the caller turns the first failure into the invalid-argument answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "shell/command.hpp"

namespace shell {

template <class T>
struct ArgResult {
  std::optional<T> value;
  std::string reason;  // why reading failed, when there is no value

  static ArgResult ok(T v) { return {std::move(v), {}}; }
  static ArgResult fail(std::string why) { return {std::nullopt, std::move(why)}; }
};

// "a string", "null", "the number -1", … for failure reasons.
std::string describe_json(const Json& value);

// The argument `key` of the call; null when missing. A call with a raw body has no named
// arguments, which `reason` then says.
const Json* find_arg(const CommandCall& call, std::string_view key, std::string& reason);

// Kind readers over one JSON value; `value` is null when the key is missing.
ArgResult<std::string> read_text(const Json* value);
ArgResult<std::optional<std::string>> read_optional_text(const Json* value);  // missing/null: none
ArgResult<bool> read_flag(const Json* value);
ArgResult<double> read_f64(const Json* value);  // any number
ArgResult<std::uint32_t> read_u32(const Json* value);
ArgResult<std::uint64_t> read_u64(const Json* value);
// The id of a page channel, passed as "__CHANNEL__:<id>".
ArgResult<std::uint64_t> read_channel_id(const Json* value);

// Reads `key` of `call` with `reader`.
template <class Reader>
auto read_command_arg(const CommandCall& call, std::string_view key, Reader reader)
    -> decltype(reader(static_cast<const Json*>(nullptr))) {
  std::string reason;
  const Json* value = find_arg(call, key, reason);
  if (!reason.empty()) return decltype(reader(value))::fail(std::move(reason));
  return reader(value);
}

}  // namespace shell
