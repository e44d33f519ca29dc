/*
 * Holds the logic behind a command's single answer, the shell's error texts, and the readers that
 * turn JSON arguments into typed values. An argument travels through find_arg, which yields a
 * pointer or null for an absent key, and then through a read_ function, which returns the value or
 * a reason for refusing it. The readers keep no state and don't change the JSON. Reply owns its
 * sink, and giving that sink up is what marks the call answered.
 */
#include "shell/command.hpp"

#include <cassert>
#include <charconv>

#include "shell/args.hpp"

namespace shell {

// The overwritten reply may still owe an answer, so its sink is finished with an error before
// being replaced; a plain member move would destroy it silently. The self check keeps a self-move
// from failing its own pending call.
Reply& Reply::operator=(Reply&& other) noexcept {
  if (this != &other) {
    if (sink_) sink_->finish(Answer::fail("internal error: the command's answer was replaced"));
    sink_ = std::move(other.sink_);
  }
  return *this;
}

Reply::~Reply() {
  if (sink_) sink_->finish(Answer::fail("internal error: the command ended without an answer"));
}

void Reply::answer(Answer answer) {
  assert(sink_ && "a command answered twice");
  if (!sink_) return;
  // Emptying sink_ before finish runs means answered() is already true during the call, and the
  // destructor finds nothing left to send.
  auto sink = std::move(sink_);
  sink->finish(std::move(answer));
}

const std::string* CommandCall::header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? nullptr : &it->second;
}

std::string not_found_error(std::string_view command) {
  return "command " + std::string(command) + " not found";
}

std::string invalid_argument_error(std::string_view key, std::string_view command,
                                   std::string_view reason) {
  return "invalid argument `" + std::string(key) + "` of command " + std::string(command) + ": " +
         std::string(reason);
}

// Strings, arrays and objects are named by kind only, so their contents stay out of error texts;
// numbers and booleans show their value.
std::string describe_json(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return value.get<bool>() ? "true" : "false";
    case Json::value_t::string:
      return "a string";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return "the number " + value.dump();
    case Json::value_t::array:
      return "an array";
    case Json::value_t::object:
      return "an object";
    default:
      return "an unreadable value";
  }
}

// Three outcomes: a failure when there is no JSON object to search, a null pointer for an absent
// key, or a pointer into the call's own body, valid only while that body is alive and unchanged.
common::Result<const Json*> find_arg(const CommandCall& call, std::string_view key) {
  const Json* args = call.json();
  if (!args) return common::fail("the call carries a raw body, not named arguments");
  if (!args->is_object())
    return common::fail("the arguments are " + describe_json(*args) + ", not an object");
  auto it = args->find(key);
  return it == args->end() ? nullptr : &*it;
}

namespace {

constexpr const char* kMissing = "missing required key";

common::Failure<std::string> expected(const char* what, const Json& found) {
  return common::fail(std::string("expected ") + what + ", found " + describe_json(found));
}

common::Failure<std::string> missing() {
  return common::fail(kMissing);
}

}  // namespace

common::Result<std::string> read_text(const Json* value) {
  if (!value) return missing();
  if (!value->is_string()) return expected("a string", *value);
  return value->get<std::string>();
}

// Absent and null both give an empty optional, whereas read_text refuses each of them.
common::Result<std::optional<std::string>> read_optional_text(const Json* value) {
  if (!value || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return expected("a string or null", *value);
  return std::optional<std::string>(value->get<std::string>());
}

common::Result<bool> read_flag(const Json* value) {
  if (!value) return missing();
  if (!value->is_boolean()) return expected("a boolean", *value);
  return value->get<bool>();
}

common::Result<double> read_f64(const Json* value) {
  if (!value) return missing();
  // Integers pass too, so 3 reads as 3.0; above 2^53 the conversion may round.
  if (!value->is_number()) return expected("a number", *value);
  return value->get<double>();
}

// An integer that is not negative: a fraction such as 1.0 is a float, not an integer.
std::optional<std::uint64_t> non_negative_integer(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  // A signed value can still be non-negative, for example JSON built from a C++ int, so 5 is
  // accepted here and -5 is not.
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return std::nullopt;
}

common::Result<std::uint64_t> read_u64(const Json* value) {
  if (!value) return missing();
  auto n = non_negative_integer(*value);
  if (!n) return expected("a non-negative integer", *value);
  return *n;
}

common::Result<std::uint32_t> read_u32(const Json* value) {
  if (!value) return missing();
  auto n = non_negative_integer(*value);
  // The range check must precede the cast: 4294967296 would otherwise wrap to 0.
  if (!n || *n > 0xFFFF'FFFFull) return expected("an integer from 0 to 4294967295", *value);
  return static_cast<std::uint32_t>(*n);
}

common::Result<std::uint64_t> read_channel_id(const Json* value) {
  if (!value) return missing();
  constexpr std::string_view prefix = "__CHANNEL__:";
  if (value->is_string()) {
    const auto& text = value->get_ref<const std::string&>();
    std::string_view digits = std::string_view(text);
    if (digits.starts_with(prefix)) {
      digits.remove_prefix(prefix.size());
      std::uint64_t id = 0;
      auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
      // The whole rest must be digits that fit 64 bits: "__CHANNEL__:42" gives 42, while "42x"
      // after the prefix stops early and is refused, as are an empty rest and an overflow.
      if (!digits.empty() && error == std::errc() && end == digits.data() + digits.size())
        return id;
    }
  }
  return expected("a channel reference", *value);
}

}  // namespace shell
