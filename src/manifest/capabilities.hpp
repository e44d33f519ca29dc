// The capability table: the shell's built-in commands a page may call, each with its one grant.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace manifest {

enum class ExecutionContext { local, remote };

struct CapabilityGrant {
  std::string_view key;                        // "plugin:<group>|<command>"
  std::uint32_t scope_id;                      // 0: no scope
  std::span<const std::string_view> windows;   // exact window labels
  std::span<const std::string_view> webviews;  // web-view label patterns (none granted)
  ExecutionContext context;
};

// Sorted by key, keys unique.
std::span<const CapabilityGrant> capability_table();

const CapabilityGrant* find_capability(std::string_view command);

// The allowed URL patterns of a scope id ("scheme://" then "*" matching the rest); empty when the
// id names no scope.
std::span<const std::string_view> scope_allowed_urls(std::uint32_t scope_id);

// Whether `url` matches one of `patterns`: the URL is parsed, its scheme lower-cased, and it must
// name a host.
bool url_matches_scope(std::string_view url, std::span<const std::string_view> patterns);

}  // namespace manifest
