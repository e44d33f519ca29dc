/*
 * Decides, from tables fixed at compile time, which built-in commands a page may call and which
 * URLs the HTTP component may reach. access_allowed finds the command's entry by binary search,
 * then checks where the content came from and the window's label. http_url_allowed takes the scope
 * id from the fetch entry, turns it into a pattern list and matches the parsed URL against that
 * list. A failed lookup, parse or match ends in a refusal. The tables are constant, so calls need
 * no lock and no order.
 */
#include "manifest/capabilities.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include <algorithm>
#include <string>

#include "manifest/manifest.hpp"

namespace manifest {
namespace {

// The three windows of the program, in this order.
constexpr std::string_view kWindows[] = {"guides", "main", "overlay"};

// The web schemes, any host, with or without a port.
constexpr std::string_view kHttpScope[] = {"https://*", "https://*:*", "http://*", "http://*:*"};
// The five HTTP commands in kTable each have their own id, yet scope_allowed_urls answers the same
// kHttpScope for all of them. An id used in kTable but absent here would get an empty list, which
// matches no URL.
constexpr std::uint32_t kHttpScopeIds[] = {1, 2, 3, 4, 5};

// The windows span points at kWindows, which has static storage, so entries stay valid for the
// whole run. The default id 0 is not in kHttpScopeIds and so leads to no patterns.
constexpr CapabilityGrant grant(std::string_view key, std::uint32_t scope_id = 0) {
  return {key, scope_id, kWindows, {}, ExecutionContext::local};
}

// One capability grants every entry to the three windows, local content only.
constexpr CapabilityGrant kTable[] = {
    grant("plugin:app|bundle_type"),
    grant("plugin:app|identifier"),
    grant("plugin:app|name"),
    grant("plugin:app|register_listener"),
    grant("plugin:app|remove_listener"),
    grant("plugin:app|supports_multiple_windows"),
    grant("plugin:app|toolkit_version"),
    grant("plugin:app|version"),
    grant("plugin:event|emit"),
    grant("plugin:event|emit_to"),
    grant("plugin:event|listen"),
    grant("plugin:event|unlisten"),
    grant("plugin:http|fetch", 1),
    grant("plugin:http|fetch_cancel", 2),
    grant("plugin:http|fetch_cancel_body", 5),
    grant("plugin:http|fetch_read_body", 4),
    grant("plugin:http|fetch_send", 3),
    grant("plugin:image|from_bytes"),
    grant("plugin:image|from_path"),
    grant("plugin:image|new"),
    grant("plugin:image|rgba"),
    grant("plugin:image|size"),
    grant("plugin:menu|append"),
    grant("plugin:menu|create_default"),
    grant("plugin:menu|get"),
    grant("plugin:menu|insert"),
    grant("plugin:menu|is_checked"),
    grant("plugin:menu|is_enabled"),
    grant("plugin:menu|items"),
    grant("plugin:menu|new"),
    grant("plugin:menu|popup"),
    grant("plugin:menu|prepend"),
    grant("plugin:menu|remove"),
    grant("plugin:menu|remove_at"),
    grant("plugin:menu|set_accelerator"),
    grant("plugin:menu|set_as_app_menu"),
    grant("plugin:menu|set_as_help_menu_for_nsapp"),
    grant("plugin:menu|set_as_window_menu"),
    grant("plugin:menu|set_as_windows_menu_for_nsapp"),
    grant("plugin:menu|set_checked"),
    grant("plugin:menu|set_enabled"),
    grant("plugin:menu|set_icon"),
    grant("plugin:menu|set_text"),
    grant("plugin:menu|text"),
    grant("plugin:path|basename"),
    grant("plugin:path|dirname"),
    grant("plugin:path|extname"),
    grant("plugin:path|is_absolute"),
    grant("plugin:path|join"),
    grant("plugin:path|normalize"),
    grant("plugin:path|resolve"),
    grant("plugin:path|resolve_directory"),
    grant("plugin:resources|close"),
    grant("plugin:tray|get_by_id"),
    grant("plugin:tray|new"),
    grant("plugin:tray|remove_by_id"),
    grant("plugin:tray|set_icon"),
    grant("plugin:tray|set_icon_as_template"),
    grant("plugin:tray|set_icon_with_as_template"),
    grant("plugin:tray|set_menu"),
    grant("plugin:tray|set_show_menu_on_left_click"),
    grant("plugin:tray|set_temp_dir_path"),
    grant("plugin:tray|set_title"),
    grant("plugin:tray|set_tooltip"),
    grant("plugin:tray|set_visible"),
    grant("plugin:websocket|connect"),
    grant("plugin:websocket|send"),
    grant("plugin:webview|get_all_webviews"),
    grant("plugin:webview|internal_toggle_devtools"),
    grant("plugin:webview|webview_position"),
    grant("plugin:webview|webview_size"),
    grant("plugin:window|activity_name"),
    grant("plugin:window|available_monitors"),
    grant("plugin:window|current_monitor"),
    grant("plugin:window|cursor_position"),
    grant("plugin:window|get_all_windows"),
    grant("plugin:window|hide"),
    grant("plugin:window|inner_position"),
    grant("plugin:window|inner_size"),
    grant("plugin:window|internal_toggle_maximize"),
    grant("plugin:window|is_always_on_top"),
    grant("plugin:window|is_closable"),
    grant("plugin:window|is_decorated"),
    grant("plugin:window|is_enabled"),
    grant("plugin:window|is_focused"),
    grant("plugin:window|is_fullscreen"),
    grant("plugin:window|is_maximizable"),
    grant("plugin:window|is_maximized"),
    grant("plugin:window|is_minimizable"),
    grant("plugin:window|is_minimized"),
    grant("plugin:window|is_resizable"),
    grant("plugin:window|is_visible"),
    grant("plugin:window|monitor_from_point"),
    grant("plugin:window|outer_position"),
    grant("plugin:window|outer_size"),
    grant("plugin:window|primary_monitor"),
    grant("plugin:window|scale_factor"),
    grant("plugin:window|scene_identifier"),
    grant("plugin:window|set_min_size"),
    grant("plugin:window|show"),
    grant("plugin:window|start_dragging"),
    grant("plugin:window|theme"),
    grant("plugin:window|title"),
};

// An entry added or removed stops the build until this count is changed with it.
static_assert(std::size(kTable) == 103);
// The binary search in find_capability would miss entries in an unsorted table. Keys compare byte
// by byte and a prefix comes first, so "plugin:event|emit" stands before "plugin:event|emit_to".
static_assert(std::is_sorted(std::begin(kTable), std::end(kTable),
                             [](const CapabilityGrant& a, const CapabilityGrant& b) {
                               return a.key < b.key;
                             }));

// "*" matches any run of characters, everything else itself.
bool glob_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // Lets the last star take one character more and retries the pattern after it. resume grows
      // each time, so the loop ends.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

std::span<const CapabilityGrant> capability_table() {
  return kTable;
}

const CapabilityGrant* find_capability(std::string_view command) {
  const auto it = std::lower_bound(
      std::begin(kTable), std::end(kTable), command,
      [](const CapabilityGrant& entry, std::string_view key) { return entry.key < key; });
  // The search gives the first key not below the command, which may be a different key or the end.
  // "plugin:app|nam" lands on "plugin:app|name" and the comparison turns it into null.
  return it != std::end(kTable) && it->key == command ? &*it : nullptr;
}

std::span<const std::string_view> scope_allowed_urls(std::uint32_t scope_id) {
  const bool known = std::find(std::begin(kHttpScopeIds), std::end(kHttpScopeIds), scope_id) !=
                     std::end(kHttpScopeIds);
  return known ? std::span<const std::string_view>(kHttpScope)
               : std::span<const std::string_view>();
}

bool url_matches_scope(std::string_view url, std::span<const std::string_view> patterns) {
  const auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return false;
  boost::urls::url normalized(*parsed);
  normalized.normalize_scheme();
  if (!normalized.has_authority() || normalized.encoded_host().empty()) return false;
  const std::string_view text = normalized.buffer();
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](std::string_view pattern) { return glob_match(pattern, text); });
}

bool access_allowed(std::string_view command, std::string_view label, bool local_content) {
  const CapabilityGrant* entry = find_capability(command);
  if (entry == nullptr) return false;
  if (entry->context == ExecutionContext::local && !local_content) return false;
  // An exact comparison, without patterns: "main" passes, "main2" does not.
  return std::find(entry->windows.begin(), entry->windows.end(), label) != entry->windows.end();
}

bool http_url_allowed(std::string_view url) {
  // The lookup is used without a null check, which relies on this key staying in kTable.
  return url_matches_scope(url, scope_allowed_urls(find_capability("plugin:http|fetch")->scope_id));
}

}  // namespace manifest
