// The answer records of the context and permission queries. Here the context around the cursor is
// always empty, any field counts as pasteable and both permissions count as held.
#pragma once

#include <optional>
#include <string>

#include "shell/api.hpp"

namespace context {

struct ContextResult {
  std::string text;
  std::optional<std::string> site;
  std::optional<std::string> chat;  // the chat's name
};

enum class PermissionState { granted, denied, undetermined };

struct Permissions {
  PermissionState microphone = PermissionState::granted;
  bool accessibility = true;
};

shell::OrderedJson serialize_context_result(const ContextResult& result);
shell::OrderedJson serialize_microphone_permission(PermissionState state);
shell::OrderedJson serialize_permissions(const Permissions& permissions);

}  // namespace context
