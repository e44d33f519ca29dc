/*
 * Answers the context and permission commands as JSON. Only the frontmost query looks anything up,
 * through the focus and process sources it is given; the others ignore any arguments and answer
 * from default-constructed records or constants.
 */
#include "context/commands.hpp"

#include "context/answers.hpp"
#include "context/frontmost.hpp"

namespace context {
namespace {

// An absent text becomes JSON null, so its key stays in the object.
shell::OrderedJson optional_text(const std::optional<std::string>& text) {
  return text ? shell::OrderedJson(*text) : shell::OrderedJson(nullptr);
}

}  // namespace

shell::OrderedJson serialize_context_result(const ContextResult& result) {
  shell::OrderedJson json = shell::OrderedJson::object();
  json["text"] = result.text;
  json["site"] = optional_text(result.site);
  json["chat"] = optional_text(result.chat);
  return json;
}

shell::OrderedJson serialize_microphone_permission(PermissionState state) {
  switch (state) {
    case PermissionState::granted:
      return "granted";
    case PermissionState::denied:
      return "denied";
    case PermissionState::undetermined:
      break;
  }
  // Placed after the switch so that a value outside the enumerators also gets an answer.
  return "undetermined";
}

shell::OrderedJson serialize_permissions(const Permissions& permissions) {
  shell::OrderedJson json = shell::OrderedJson::object();
  json["microphone"] = serialize_microphone_permission(permissions.microphone);
  json["accessibility"] = permissions.accessibility;
  return json;
}

shell::Answer context_frontmost(Frontmost& frontmost) {
  return shell::Answer::value(
      serialize_frontmost_app(frontmost_app(frontmost.focus, frontmost.processes)));
}

shell::Answer context_read(std::uint32_t, bool, std::uint64_t) {
  // The empty record serializes as "text": "" with "site" and "chat" both null.
  return shell::Answer::value(serialize_context_result({}));
}

shell::Answer context_can_paste() {
  return shell::Answer::value(true);
}

shell::Answer context_close_sign_in_tab() {
  // There is no sign-in tab to close here.
  return shell::Answer::value();
}

shell::Answer context_text_before_cursor(std::uint64_t) {
  return shell::Answer::value("");
}

shell::Answer permissions_status() {
  // The member defaults are the answer: "granted" and true.
  return shell::Answer::value(serialize_permissions({}));
}

}  // namespace context
