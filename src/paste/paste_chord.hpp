// Which chord pastes in the focused application. Applications paste on Control+V; terminal
// emulators pass Control+V on as a literal ^V (which a shell then takes as quoted-insert, eating
// the next key) and paste the clipboard on Control+Shift+V. xterm and rxvt bind neither by default:
// they paste the PRIMARY selection on Shift+Insert, so the text goes there too.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "context/frontmost.hpp"

namespace paste {

enum class PasteChord { control_v, control_shift_v, shift_insert_primary };

// By the focused window's WM_CLASS (instance or class name, in any case); Control+V when unknown.
PasteChord paste_chord_for(const std::optional<context::WindowClass>& focused);

// Keysyms of the chords.
inline constexpr std::uint32_t kKeysymShiftL = 0xffe1;
inline constexpr std::uint32_t kKeysymControlL = 0xffe3;
inline constexpr std::uint32_t kKeysymInsert = 0xff63;
inline constexpr std::uint32_t kKeysymV = 0x0076;
inline constexpr std::uint32_t kKeysymReturn = 0xff0d;
inline constexpr std::array<std::uint32_t, 2> PASTE_CHORD = {kKeysymControlL, kKeysymV};
inline constexpr std::array<std::uint32_t, 3> TERMINAL_PASTE_CHORD = {kKeysymControlL,
                                                                      kKeysymShiftL, kKeysymV};
inline constexpr std::array<std::uint32_t, 2> PRIMARY_PASTE_CHORD = {kKeysymShiftL, kKeysymInsert};
inline constexpr std::array<std::uint32_t, 1> RETURN_CHORD = {kKeysymReturn};

std::span<const std::uint32_t> chord_keys(PasteChord chord);

}  // namespace paste
