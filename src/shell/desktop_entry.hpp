// The desktop entry that makes this executable the handler of the program's URL schemes, written
// by the Desktop Entry rules so that every launcher (xdg-open's generic mode included) parses it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace shell {

// The file's name: the identifier with ".desktop" once (an identifier may end in ".desktop").
std::string desktop_file_name(std::string_view identifier);

// A value of type string: backslash, newline, tab and carriage return escaped.
std::string desktop_string_value(std::string_view text);

// One argument of an Exec line as it goes into the file: left as it is unless it holds a reserved
// character, then double-quoted with ", `, $ and \ escaped; "%" doubled; then escaped as a string
// value.
std::string desktop_exec_argument(std::string_view argument);

// The whole file for `executable`, handling `schemes` (x-scheme-handler/<scheme>).
std::string desktop_entry_text(std::string_view product_name, std::string_view executable,
                               const std::vector<std::string>& schemes);

}  // namespace shell
