// Reading one command argument by key, with the kinds the program's commands use. Each reader gives
// the value or the reason there is none; the caller turns the first failure into the
// invalid-argument answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/result.hpp"
#include "shell/command.hpp"

namespace shell {

// "a string", "null", "the number -1", … for failure reasons.
std::string describe_json(const Json& value);

// The argument `key` of the call; null when missing. A call with a raw body has no named
// arguments, and arguments that are no object have none either: the error says which.
common::Result<const Json*> find_arg(const CommandCall& call, std::string_view key);

// Kind readers over one JSON value; `value` is null when the key is missing.
common::Result<std::string> read_text(const Json* value);
common::Result<std::optional<std::string>> read_optional_text(
    const Json* value);  // missing/null: none
common::Result<bool> read_flag(const Json* value);
common::Result<double> read_f64(const Json* value);  // any number
common::Result<std::uint32_t> read_u32(const Json* value);
common::Result<std::uint64_t> read_u64(const Json* value);
// The id of a page channel, passed as "__CHANNEL__:<id>".
common::Result<std::uint64_t> read_channel_id(const Json* value);

// Reads `key` of `call` with `reader`.
template <class Reader>
auto read_command_arg(const CommandCall& call, std::string_view key, Reader reader)
    -> decltype(reader(static_cast<const Json*>(nullptr))) {
  auto value = find_arg(call, key);
  if (!value) return common::fail(value.take_error());
  return reader(*value);
}

}  // namespace shell
