#include "paste/paste_chord.hpp"

#include <algorithm>
#include <string>
#include <string_view>

namespace paste {
namespace {

struct Family {
  std::string_view name;  // WM_CLASS instance or class, in lower case
  PasteChord chord;
};

constexpr Family kTerminals[] = {
    // Paste the clipboard on Control+Shift+V: the VTE-based terminals, then the others.
    {"gnome-terminal", PasteChord::control_shift_v},
    {"gnome-terminal-server", PasteChord::control_shift_v},
    {"xfce4-terminal", PasteChord::control_shift_v},
    {"tilix", PasteChord::control_shift_v},
    {"com.gexperts.tilix", PasteChord::control_shift_v},
    {"terminator", PasteChord::control_shift_v},
    {"mate-terminal", PasteChord::control_shift_v},
    {"lxterminal", PasteChord::control_shift_v},
    {"sakura", PasteChord::control_shift_v},
    {"guake", PasteChord::control_shift_v},
    {"tilda", PasteChord::control_shift_v},
    {"roxterm", PasteChord::control_shift_v},
    {"kgx", PasteChord::control_shift_v},
    {"org.gnome.console", PasteChord::control_shift_v},
    {"ptyxis", PasteChord::control_shift_v},
    {"org.gnome.ptyxis", PasteChord::control_shift_v},
    {"io.elementary.terminal", PasteChord::control_shift_v},
    {"deepin-terminal", PasteChord::control_shift_v},
    {"konsole", PasteChord::control_shift_v},
    {"yakuake", PasteChord::control_shift_v},
    {"qterminal", PasteChord::control_shift_v},
    {"terminology", PasteChord::control_shift_v},
    {"kitty", PasteChord::control_shift_v},
    {"alacritty", PasteChord::control_shift_v},
    {"org.wezfurlong.wezterm", PasteChord::control_shift_v},
    {"wezterm", PasteChord::control_shift_v},
    {"foot", PasteChord::control_shift_v},
    {"footclient", PasteChord::control_shift_v},
    {"st", PasteChord::control_shift_v},
    {"st-256color", PasteChord::control_shift_v},
    {"ghostty", PasteChord::control_shift_v},
    {"com.mitchellh.ghostty", PasteChord::control_shift_v},
    {"cool-retro-term", PasteChord::control_shift_v},
    // Paste PRIMARY on Shift+Insert.
    {"xterm", PasteChord::shift_insert_primary},
    {"uxterm", PasteChord::shift_insert_primary},
    {"urxvt", PasteChord::shift_insert_primary},
    {"rxvt", PasteChord::shift_insert_primary},
};

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(),
                         [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
  return out;
}

std::optional<PasteChord> chord_of(std::string_view name) {
  const std::string key = lower(name);
  for (const Family& family : kTerminals)
    if (family.name == key) return family.chord;
  return std::nullopt;
}

}  // namespace

PasteChord paste_chord_for(const std::optional<context::WindowClass>& focused) {
  if (!focused) return PasteChord::control_v;
  if (auto chord = chord_of(focused->class_name)) return *chord;
  return chord_of(focused->instance).value_or(PasteChord::control_v);
}

std::span<const std::uint32_t> chord_keys(PasteChord chord) {
  switch (chord) {
    case PasteChord::control_shift_v:
      return TERMINAL_PASTE_CHORD;
    case PasteChord::shift_insert_primary:
      return PRIMARY_PASTE_CHORD;
    case PasteChord::control_v:
      break;
  }
  return PASTE_CHORD;
}

}  // namespace paste
