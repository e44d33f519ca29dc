/*
 * Pins the contents of the capability table and the answers drawn from it. The first test walks
 * the table as data: key format, order, count per plugin, windows and scope ids. The second asks
 * for a verdict on a command, a window label and whether the page is local, and the third asks
 * whether a URL may be fetched over HTTP. The tests share no state, so a change to the table shows
 * up in the first test and a change to the matching rules in the other two.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "manifest/capabilities.hpp"
#include "manifest/manifest.hpp"

namespace manifest {
namespace {

TEST(Capabilities, TableShape) {
  const auto table = capability_table();
  std::map<std::string, int> per_group;
  for (const CapabilityGrant& entry : table) {
    const std::string_view key = entry.key;
    ASSERT_TRUE(key.starts_with("plugin:")) << key;
    const std::size_t bar = key.find('|');
    ASSERT_NE(bar, std::string_view::npos) << key;
    // The prefix "plugin:" is 7 characters long, so in "plugin:http|fetch" the bar is at 11 and
    // substr(7, 4) gives the group "http".
    ++per_group[std::string(key.substr(7, bar - 7))];

    // Compared as an ordered list, so the same three labels in another order fail too.
    EXPECT_EQ(std::vector<std::string_view>(entry.windows.begin(), entry.windows.end()),
              (std::vector<std::string_view>{"guides", "main", "overlay"}))
        << key;
    EXPECT_TRUE(entry.webviews.empty()) << key;
    EXPECT_EQ(entry.context, ExecutionContext::local) << key;
  }
  const std::map<std::string, int> expected = {
      {"app", 8},       {"event", 4}, {"http", 5},      {"image", 5},   {"menu", 22},   {"path", 8},
      {"resources", 1}, {"tray", 12}, {"websocket", 2}, {"webview", 4}, {"window", 32},
  };
  // Map equality also fails on a group that is not expected. The counts add up to the 103 entries
  // checked next.
  EXPECT_EQ(per_group, expected);
  EXPECT_EQ(table.size(), 103u);
  // The predicate matches a neighbouring pair that is out of order or equal, so finding none means
  // the keys strictly ascend.
  EXPECT_TRUE(std::adjacent_find(table.begin(), table.end(),
                                 [](const auto& a, const auto& b) { return a.key >= b.key; }) ==
              table.end())
      << "keys must be sorted and unique";

  // Only the five HTTP commands carry a scope, each its own id.
  const std::map<std::string_view, std::uint32_t> scoped = {
      {"plugin:http|fetch", 1},
      {"plugin:http|fetch_cancel", 2},
      {"plugin:http|fetch_send", 3},
      {"plugin:http|fetch_read_body", 4},
      {"plugin:http|fetch_cancel_body", 5},
  };
  for (const CapabilityGrant& entry : table) {
    const auto it = scoped.find(entry.key);
    EXPECT_EQ(entry.scope_id, it == scoped.end() ? 0u : it->second) << entry.key;
    // Scope id 0 stands for no scope and has to give an empty list. Ids 1 to 5 give four URL
    // patterns each.
    EXPECT_EQ(scope_allowed_urls(entry.scope_id).size(), entry.scope_id == 0 ? 0u : 4u);
  }
}

TEST(Capabilities, AccessTable) {
  struct Case {
    std::string_view command, label;
    bool local, allowed;
  };
  // A grant needs an exact, case-sensitive match of command and label, and a local page. Each
  // refused row breaks one of these conditions.
  const Case cases[] = {
      {"plugin:event|emit_to", "main", true, true},
      {"plugin:window|start_dragging", "overlay", true, true},
      {"plugin:http|fetch", "guides", true, true},
      {"plugin:app|toolkit_version", "main", true, true},
      // Updater and deep-link commands are never granted.
      {"plugin:updater|check", "main", true, false},
      {"plugin:updater|check", "overlay", true, false},
      {"plugin:updater|check", "guides", true, false},
      {"plugin:deep-link|get_current", "main", true, false},
      // A page loaded from a remote address gets nothing, even in a known window.
      {"plugin:event|emit", "main", false, false},
      // Unknown windows, and labels that only resemble a known one.
      {"plugin:event|emit", "settings", true, false},
      {"plugin:event|emit", "Main", true, false},
      {"plugin:event|emit", "main2", true, false},
      {"plugin:event|emit", "", true, false},
      // Names that are not exactly a key.
      {"plugin:event|emi", "main", true, false},
      {"plugin:event|emit ", "main", true, false},
      {"", "main", true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(access_allowed(c.command, c.label, c.local), c.allowed)
        << c.command << " from \"" << c.label << "\"" << (c.local ? "" : " (remote)");
  }
}

TEST(Capabilities, HttpScope) {
  const std::pair<std::string_view, bool> cases[] = {
      {"https://example.com", true},
      {"https://example.com/v1/speech?text=a+b", true},
      {"http://example.com", true},
      {"http://127.0.0.1:8080/x", true},
      {"https://api.example.com:443/v1#top", true},
      {"HTTPS://Example.COM/", true},
      {"Http://[::1]:3000/", true},
      {"https://user@example.com/", true},
      {"ftp://example.com/file", false},
      {"file:///etc/passwd", false},
      {"ws://example.com/v1/connect", false},
      {"wss://example.com/v1/connect", false},
      {"javascript:alert(1)", false},
      {"data:text/html,hi", false},
      {"httpx://example.com", false},
      {"https:example.com", false},
      {"https://", false},
      {"https:///path", false},
      {" https://example.com", false},
      {"not a url", false},
      {"", false},
  };
  for (const auto& [url, allowed] : cases) EXPECT_EQ(http_url_allowed(url), allowed) << url;
}

}  // namespace
}  // namespace manifest
