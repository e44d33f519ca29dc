// The paste chord by the focused window's class, and what each chord puts where.
#include "paste/paste_chord.hpp"

#include <gtest/gtest.h>

#include "fakes.hpp"
#include "paste/paste_flow.hpp"

namespace paste {
namespace {

using testing::FakeClipboard;
using testing::FakeKeys;

// Recognized terminals need a chord of their own, and everything else, including no focused window
// and empty names, gets Ctrl+V. An unknown terminal therefore falls under Ctrl+V until it is added
// to the rule and to this table.
TEST(PasteChord, ByTheFocusedWindowsClass) {
  const struct {
    // The first string is the instance and the second the class name. They can differ in more than
    // case, as in "gnome-terminal-server" and "Gnome-terminal".
    std::optional<context::WindowClass> focused;
    PasteChord chord;
  } rows[] = {
      {std::nullopt, PasteChord::control_v},
      {context::WindowClass{"gedit", "Gedit"}, PasteChord::control_v},
      {context::WindowClass{"paste_test_window", "Paste_test_window"}, PasteChord::control_v},
      {context::WindowClass{"Navigator", "firefox-esr"}, PasteChord::control_v},
      {context::WindowClass{"", ""}, PasteChord::control_v},
      // VTE-based terminals, by instance or class.
      {context::WindowClass{"gnome-terminal-server", "Gnome-terminal"},
       PasteChord::control_shift_v},
      {context::WindowClass{"xfce4-terminal", "Xfce4-terminal"}, PasteChord::control_shift_v},
      {context::WindowClass{"tilix", "Tilix"}, PasteChord::control_shift_v},
      {context::WindowClass{"terminator", "Terminator"}, PasteChord::control_shift_v},
      // The others.
      {context::WindowClass{"konsole", "konsole"}, PasteChord::control_shift_v},
      {context::WindowClass{"kitty", "kitty"}, PasteChord::control_shift_v},
      {context::WindowClass{"Alacritty", "Alacritty"}, PasteChord::control_shift_v},
      {context::WindowClass{"org.wezfurlong.wezterm", "org.wezfurlong.wezterm"},
       PasteChord::control_shift_v},
      {context::WindowClass{"st-256color", "st-256color"}, PasteChord::control_shift_v},
      {context::WindowClass{"foot", "foot"}, PasteChord::control_shift_v},
      // PRIMARY on Shift+Insert.
      {context::WindowClass{"xterm", "XTerm"}, PasteChord::shift_insert_primary},
      {context::WindowClass{"uxterm", "UXTerm"}, PasteChord::shift_insert_primary},
      {context::WindowClass{"urxvt", "URxvt"}, PasteChord::shift_insert_primary},
  };
  for (const auto& row : rows) {
    const std::string name =
        row.focused ? row.focused->instance + "/" + row.focused->class_name : "(none)";
    EXPECT_EQ(paste_chord_for(row.focused), row.chord) << name;
  }
}

// The text goes to the clipboard with every chord, but to PRIMARY only for Shift+Insert. If
// PRIMARY is absent or refuses the text, Shift+Insert would insert whatever PRIMARY held before,
// so the paste falls back to Ctrl+Shift+V, which reads the clipboard.
TEST(PasteChord, EachChordReachesItsSelection) {
  using Keys = std::vector<KeyInput>;
  const Keys control_v = {
      {kKeysymControlL, true}, {kKeysymV, true}, {kKeysymV, false}, {kKeysymControlL, false}};
  // Modifiers go down before V and come up after it in reverse order, so that V is pressed and
  // released while both are held.
  const Keys control_shift_v = {{kKeysymControlL, true}, {kKeysymShiftL, true},
                                {kKeysymV, true},        {kKeysymV, false},
                                {kKeysymShiftL, false},  {kKeysymControlL, false}};
  const Keys shift_insert = {
      {kKeysymShiftL, true}, {kKeysymInsert, true}, {kKeysymInsert, false}, {kKeysymShiftL, false}};
  const struct {
    const char* name;
    PasteChord chord;
    // has_primary decides whether the paste is given a PRIMARY at all; primary_accepts decides
    // whether writing to it works. They are two separate ways into the same fallback.
    bool has_primary, primary_accepts;
    Keys sent;
    std::optional<std::string> primary_after;
  } rows[] = {
      {"applications", PasteChord::control_v, true, true, control_v, std::nullopt},
      {"terminals", PasteChord::control_shift_v, true, true, control_shift_v, std::nullopt},
      {"xterm", PasteChord::shift_insert_primary, true, true, shift_insert, "dictated"},
      {"xterm, PRIMARY refused", PasteChord::shift_insert_primary, true, false, control_shift_v,
       std::nullopt},
      {"xterm, no PRIMARY", PasteChord::shift_insert_primary, false, true, control_shift_v,
       std::nullopt},
  };
  for (const auto& row : rows) {
    FakeClipboard clipboard;
    FakeClipboard primary;
    primary.accepts_text = row.primary_accepts;
    FakeKeys keys;
    SavedClipboardSlot slot;
    // Without PRIMARY a null pointer is passed. The local fake still exists but stays untouched,
    // so the check of its text below holds for those rows as well.
    paste_via_clipboard(clipboard, keys, slot, "dictated", row.chord,
                        row.has_primary ? &primary : nullptr);
    EXPECT_EQ(clipboard.text, "dictated") << row.name;
    EXPECT_EQ(primary.text, row.primary_after) << row.name;
    // Exactly one chord may be sent. A fallback that came on top of Shift+Insert would paste the
    // text twice.
    ASSERT_EQ(keys.chords.size(), 1u) << row.name;
    EXPECT_EQ(keys.chords[0], row.sent) << row.name;
  }
}

}  // namespace
}  // namespace paste
