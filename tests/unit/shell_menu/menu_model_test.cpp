/*
 * Checks the step from a JSON menu description to menu items and back, the search by id, and the
 * reading of accelerator texts into GDK key values. The nested tray menu serves as the good case
 * and must come back from menu_items_json unchanged. The refusal test runs a table of broken
 * descriptions and looks for the part of the error text that locates or explains the problem.
 */
#include "shell/menu_model.hpp"

#include <gdk/gdk.h>
#include <gtest/gtest.h>

namespace {

using shell::Json;

// The notification-area menu the main window builds, in wire form.
Json tray_menu() {
  // Optional fields are written out, even a null accelerator, because the round trip compares this
  // text with what menu_items_json produces. Leaving one out here would break that comparison
  // although the menu itself would still parse.
  return Json::parse(R"([
    {"kind": "item", "id": "status", "text": "Ready", "enabled": false, "accelerator": null},
    {"kind": "check", "id": "enabled", "text": "Enabled", "enabled": true, "accelerator": null, "checked": true},
    {"kind": "separator"},
    {"kind": "submenu", "id": "native", "text": "Native language", "enabled": true, "items": [
      {"kind": "check", "id": "native-en", "text": "EN  English", "enabled": true, "accelerator": null, "checked": false},
      {"kind": "check", "id": "native-de", "text": "DE  German", "enabled": false, "accelerator": null, "checked": true}
    ]},
    {"kind": "item", "id": "open", "text": "Open Quillo", "enabled": true, "accelerator": null},
    {"kind": "item", "id": "settings", "text": "Settings…", "enabled": true, "accelerator": "CmdOrCtrl+,"},
    {"kind": "separator"},
    {"kind": "item", "id": "quit", "text": "Quit Quillo", "enabled": true, "accelerator": "CmdOrCtrl+Q"}
  ])");
}

TEST(MenuModel, ReadsAndDescribesANestedMenu) {
  auto items = shell::parse_menu_items(tray_menu());
  ASSERT_TRUE(items) << items.error();
  ASSERT_EQ(items->size(), 8u);
  EXPECT_EQ((*items)[3].kind, shell::MenuItemKind::submenu);
  // Index 3 is the submenu and its item 1 is native-de, which is checked while disabled; the two
  // states must not affect each other.
  EXPECT_EQ((*items)[3].items[1].checked, true);
  EXPECT_EQ(shell::menu_items_json(*items), tray_menu());

  // This id exists only inside the submenu, so the search has to descend into nested items.
  auto* german = shell::find_menu_item(*items, "native-de");
  ASSERT_NE(german, nullptr);
  EXPECT_EQ(german->text, "DE  German");
  EXPECT_EQ(shell::find_menu_item(*items, "nothing"), nullptr);
  EXPECT_EQ(shell::find_menu_item(*items, ""), nullptr);  // separators have no id
}

TEST(MenuModel, DefaultsForLeftOutFields) {
  // Only kind, id and text are given. The item must then be enabled, unchecked and without an
  // accelerator.
  auto items =
      shell::parse_menu_items(Json::parse(R"([{"kind": "check", "id": "a", "text": "A"}])"));
  ASSERT_TRUE(items) << items.error();
  EXPECT_TRUE((*items)[0].enabled);
  EXPECT_FALSE((*items)[0].checked);
  EXPECT_FALSE((*items)[0].accelerator);
}

TEST(MenuModel, RefusesBadDescriptions) {
  // Starts with a list holding one leaf and wraps it in nine submenus, which gives ten levels of
  // lists, more than the parser accepts.
  Json deep = Json::array({{{"kind", "item"}, {"id", "leaf"}, {"text", "x"}}});
  for (int level = 0; level < 9; ++level)
    deep = Json::array({{{"kind", "submenu"},
                         {"id", "s" + std::to_string(level)},
                         {"text", "s"},
                         {"items", deep}}});
  Json huge = Json::array();
  // The loop includes both 0 and 1000, so it adds 1001 separators, one over the limit. They have
  // no ids, so the duplicate check cannot be what refuses them.
  for (int i = 0; i <= 1000; ++i) huge.push_back({{"kind", "separator"}});

  // Each reason is a fragment of the expected error. The path, such as items[0].id, shows which
  // field was refused. The pair with the id a puts the second one inside a submenu, so ids must be
  // unique across levels and not just within one list.
  const std::pair<Json, const char*> cases[] = {
      {Json::object(), "must be an array"},
      {Json::parse(R"([1])"), "items[0] must be an object"},
      {Json::parse(R"([{"kind": "radio", "id": "a", "text": "A"}])"), "items[0].kind"},
      {Json::parse(R"([{"kind": "item", "text": "A"}])"), "items[0].id"},
      {Json::parse(R"([{"kind": "item", "id": "", "text": "A"}])"), "items[0].id"},
      {Json::parse(R"([{"kind": "item", "id": "a"}])"), "items[0].text"},
      {Json::parse(R"([{"kind": "item", "id": "a", "text": "A", "enabled": "yes"}])"),
       "items[0].enabled"},
      {Json::parse(R"([{"kind": "check", "id": "a", "text": "A", "checked": 1}])"),
       "items[0].checked"},
      {Json::parse(R"([{"kind": "item", "id": "a", "text": "A", "accelerator": "Hyper+Q"}])"),
       "invalid accelerator Hyper+Q"},
      {Json::parse(R"([{"kind": "submenu", "id": "s", "text": "S"}])"),
       "items[0].items must be an array"},
      {Json::parse(R"([{"kind": "item", "id": "a", "text": "A"},
                       {"kind": "submenu", "id": "s", "text": "S", "items": [{"kind": "item", "id": "a", "text": "B"}]}])"),
       "two menu items have the id a"},
      {deep, "nest deeper"},
      {huge, "more than 1000 items"},
  };
  for (const auto& [description, reason] : cases) {
    auto items = shell::parse_menu_items(description);
    ASSERT_FALSE(items) << description.dump();
    // A search for the fragment, not an equality test, so the wording around it can change without
    // breaking the test.
    EXPECT_NE(items.error().find(reason), std::string::npos) << items.error();
  }
}

TEST(MenuModel, AcceleratorTexts) {
  struct Case {
    const char* text;
    unsigned key;
    unsigned modifiers;
  };
  // The letter Q is expected as the lower-case key value, since Shift is a modifier of its own. In
  // Alt++ the first plus separates and the second is the key, so splitting the text at every plus
  // would lose it.
  const Case good[] = {
      {"CmdOrCtrl+Q", 'q', GDK_CONTROL_MASK},
      {"CmdOrCtrl+,", GDK_KEY_comma, GDK_CONTROL_MASK},
      {"Ctrl+Shift+F5", GDK_KEY_F5, GDK_CONTROL_MASK | GDK_SHIFT_MASK},
      {"Alt++", GDK_KEY_plus, GDK_MOD1_MASK},
      {"Escape", GDK_KEY_Escape, 0},
  };
  for (const auto& c : good) {
    auto accelerator = shell::parse_accelerator(c.text);
    ASSERT_TRUE(accelerator) << c.text;
    EXPECT_EQ(accelerator->key, c.key) << c.text;
    EXPECT_EQ(accelerator->modifiers, c.modifiers) << c.text;
  }
  // A modifier without a key, an unknown modifier and an unknown key name all fail as a whole; no
  // partial accelerator comes back.
  for (const char* bad : {"", "Hyper+Q", "Ctrl+", "Ctrl++Q", "Ctrl+NoSuchKey", "Ctrl+ "})
    EXPECT_FALSE(shell::parse_accelerator(bad)) << bad;
}

}  // namespace
