/*
 * Turns a page's JSON menu description into a checked tree of items, writes such a tree back as
 * JSON, finds items in it by id, and converts accelerator texts to GDK key values and modifier
 * bits. Reading and writing both recurse: an array function handles each entry through a
 * single-item function, which calls the array function again for a submenu. Reading stops at the
 * first error, so a caller gets either the whole tree or one message. Accelerators are checked
 * while reading but stay text in the tree.
 */
#include "shell/menu_model.hpp"

#include <gdk/gdk.h>

#include <set>

#include "shell/args.hpp"

namespace shell {
namespace {

// One Reader serves one whole menu. Both fields carry on through nested submenus, so ids are
// unique across the tree and the item limit covers the tree, not each array.
struct Reader {
  std::set<std::string> ids;
  std::size_t count = 0;

  common::Result<std::vector<MenuItemModel>> items(const Json& list, std::size_t depth,
                                                   const std::string& where) {
    if (!list.is_array())
      return common::fail(where + " must be an array, found " + describe_json(list));
    // The top array has depth 1, so arrays down to depth 8 are read. A submenu sitting in a depth
    // 8 array fails even when its own array is empty, because that array would be depth 9.
    if (depth > kMaxMenuDepth)
      return common::fail("menus nest deeper than " + std::to_string(kMaxMenuDepth));
    std::vector<MenuItemModel> out;
    for (std::size_t i = 0; i < list.size(); ++i) {
      // Counts before reading, separators and submenus included: the 1000th entry passes and the
      // 1001st fails.
      if (++count > kMaxMenuItems)
        return common::fail("a menu holds more than " + std::to_string(kMaxMenuItems) + " items");
      // The path grows with the nesting, so an error deep in the tree names its place, as in
      // "items[2].items[0].kind".
      auto item = one(list[i], depth, where + "[" + std::to_string(i) + "]");
      if (!item) return common::fail(item.take_error());
      out.push_back(std::move(*item));
    }
    return out;
  }

  common::Result<MenuItemModel> one(const Json& value, std::size_t depth,
                                    const std::string& where) {
    if (!value.is_object())
      return common::fail(where + " must be an object, found " + describe_json(value));
    auto field = [&](const char* key) -> const Json* {
      auto it = value.find(key);
      return it == value.end() ? nullptr : &*it;
    };
    MenuItemModel item;
    const Json* kind = field("kind");
    // A missing or non-string kind becomes empty text and ends in the error branch below.
    std::string kind_text = kind && kind->is_string() ? kind->get<std::string>() : "";
    if (kind_text == "item")
      item.kind = MenuItemKind::item;
    else if (kind_text == "check")
      item.kind = MenuItemKind::check;
    else if (kind_text == "separator") {
      // Returns before the id check, so separators need no id and their other fields are ignored.
      item.kind = MenuItemKind::separator;
      return item;
    } else if (kind_text == "submenu")
      item.kind = MenuItemKind::submenu;
    else
      return common::fail(where + ".kind must be item, check, separator or submenu");

    auto id = read_text(field("id"));
    if (!id || id->empty()) return common::fail(where + ".id must be a non-empty text");
    // The id is recorded before any children are read, so a submenu's descendants cannot reuse it
    // either.
    if (!ids.insert(*id).second) return common::fail("two menu items have the id " + *id);
    item.id = std::move(*id);
    auto text = read_text(field("text"));
    if (!text) return common::fail(where + ".text: " + text.error());
    item.text = std::move(*text);
    if (const Json* enabled = field("enabled"); enabled && !enabled->is_null()) {
      auto flag = read_flag(enabled);
      if (!flag) return common::fail(where + ".enabled: " + flag.error());
      item.enabled = *flag;
    }
    if (item.kind == MenuItemKind::submenu) {
      const Json* children = field("items");
      // A missing "items" is passed on as JSON null, which the array check refuses with the path
      // in the message. An accelerator on a submenu is never looked at.
      auto nested = items(children ? *children : Json(nullptr), depth + 1, where + ".items");
      if (!nested) return common::fail(nested.take_error());
      item.items = std::move(*nested);
      return item;
    }
    auto accelerator = read_optional_text(field("accelerator"));
    if (!accelerator) return common::fail(where + ".accelerator: " + accelerator.error());
    // Only validity matters here: the parsed key is dropped and the text is kept as written.
    if (*accelerator && !parse_accelerator(**accelerator))
      return common::fail("invalid accelerator " + **accelerator);
    item.accelerator = std::move(*accelerator);
    if (item.kind == MenuItemKind::check) {
      if (const Json* checked = field("checked"); checked && !checked->is_null()) {
        auto flag = read_flag(checked);
        if (!flag) return common::fail(where + ".checked: " + flag.error());
        item.checked = *flag;
      }
    }
    return item;
  }
};

OrderedJson item_json(const MenuItemModel& item) {
  OrderedJson out;
  switch (item.kind) {
    case MenuItemKind::separator:
      return {{"kind", "separator"}};
    case MenuItemKind::submenu:
      return {{"kind", "submenu"},
              {"id", item.id},
              {"text", item.text},
              {"enabled", item.enabled},
              {"items", menu_items_json(item.items)}};
    case MenuItemKind::item:
    case MenuItemKind::check:
      out["kind"] = item.kind == MenuItemKind::check ? "check" : "item";
      out["id"] = item.id;
      out["text"] = item.text;
      out["enabled"] = item.enabled;
      out["accelerator"] = item.accelerator ? OrderedJson(*item.accelerator) : OrderedJson(nullptr);
      if (item.kind == MenuItemKind::check) out["checked"] = item.checked;
      return out;
  }
  return out;
}

// Matches without regard to ASCII case. Zero means the name is unknown, which also covers an empty
// name.
unsigned modifier_of(const std::string& name) {
  gchar* lower = g_ascii_strdown(name.c_str(), -1);
  std::string word = lower;
  g_free(lower);
  if (word == "cmdorctrl" || word == "commandorcontrol" || word == "ctrl" || word == "control")
    return GDK_CONTROL_MASK;
  if (word == "shift") return GDK_SHIFT_MASK;
  if (word == "alt" || word == "option") return GDK_MOD1_MASK;
  if (word == "super" || word == "meta") return GDK_SUPER_MASK;
  return 0;
}

// A key name ("Q", "F5", "Escape") or one printable character ("," "/").
unsigned key_of(const std::string& name) {
  // GDK key names are case-sensitive: "Escape" matches as written, while "Space" matches only in
  // the lowercase retry.
  guint key = gdk_keyval_from_name(name.c_str());
  if (key == GDK_KEY_VoidSymbol || key == 0) {
    gchar* lower = g_ascii_strdown(name.c_str(), -1);
    key = gdk_keyval_from_name(lower);
    g_free(lower);
  }
  if ((key == GDK_KEY_VoidSymbol || key == 0) && g_utf8_validate(name.c_str(), -1, nullptr) &&
      g_utf8_strlen(name.c_str(), -1) == 1) {
    // Reached for characters that are not key names themselves, such as ",". The validation above
    // must come first, since the GLib UTF-8 functions need valid text.
    gunichar c = g_utf8_get_char(name.c_str());
    if (g_unichar_isgraph(c)) key = gdk_unicode_to_keyval(c);
  }
  if (key == GDK_KEY_VoidSymbol || key == 0) return 0;
  // "Q" and "q" give the same key, and an uppercase letter does not imply shift.
  return gdk_keyval_to_lower(key);
}

}  // namespace

common::Result<std::vector<MenuItemModel>> parse_menu_items(const Json& items) {
  Reader reader;
  return reader.items(items, 1, "items");
}

OrderedJson menu_items_json(const std::vector<MenuItemModel>& items) {
  OrderedJson out = OrderedJson::array();
  for (const auto& item : items) out.push_back(item_json(item));
  return out;
}

// Searches depth first. The result points into the vectors of the tree, so adding or removing
// items can leave it dangling.
MenuItemModel* find_menu_item(std::vector<MenuItemModel>& items, const std::string& id) {
  for (auto& item : items) {
    // Separators have empty ids, so without the kind test a search for an empty id would return
    // one.
    if (item.kind != MenuItemKind::separator && item.id == id) return &item;
    if (auto* found = find_menu_item(item.items, id)) return found;
  }
  return nullptr;
}

std::optional<Accelerator> parse_accelerator(const std::string& text) {
  // The key may itself be "+" ("Ctrl++"): split at the last '+' that has a key after it.
  std::size_t cut = text.size() > 1 ? text.rfind('+', text.size() - 2) : std::string::npos;
  Accelerator accelerator;
  // "Ctrl++" splits at index 4 into "Ctrl" and "+". "Ctrl+" has no split, so the whole text is
  // tried as a key and fails.
  std::string key = cut == std::string::npos ? text : text.substr(cut + 1);
  std::string modifiers = cut == std::string::npos ? "" : text.substr(0, cut);
  std::size_t start = 0;
  // Allowing start to equal the size lets an empty last piece be seen and refused: "Ctrl++Q"
  // leaves "Ctrl+", whose second piece is empty.
  while (!modifiers.empty() && start <= modifiers.size()) {
    std::size_t end = modifiers.find('+', start);
    if (end == std::string::npos) end = modifiers.size();
    unsigned modifier = modifier_of(modifiers.substr(start, end - start));
    if (!modifier) return std::nullopt;
    accelerator.modifiers |= modifier;
    start = end + 1;
  }
  if (key.empty()) return std::nullopt;
  accelerator.key = key_of(key);
  if (!accelerator.key) return std::nullopt;
  return accelerator;
}

}  // namespace shell
