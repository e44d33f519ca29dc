/*
 * Builds the text and file name of a desktop entry through pure string functions.
 * desktop_entry_text assembles the file, passing the name through string escaping and the
 * executable through Exec quoting, which itself ends with string escaping.
 */
#include "shell/desktop_entry.hpp"

namespace shell {

std::string desktop_file_name(std::string_view identifier) {
  constexpr std::string_view kSuffix = ".desktop";
  std::string name(identifier);
  if (!name.ends_with(kSuffix)) name += kSuffix;
  return name;
}

std::string desktop_string_value(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The two escaping layers must run in this order. For a\b, quoting gives "a\\b" and string
// escaping then doubles each backslash, leaving four in the file. An empty argument is written as
// "" so that it still counts as one.
std::string desktop_exec_argument(std::string_view argument) {
  constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  const bool quote =
      argument.empty() || argument.find_first_of(kReserved) != std::string_view::npos;
  std::string out;
  if (quote) out += '"';
  for (char c : argument) {
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    if (c == '%') out += '%';  // a field code otherwise
    out += c;
  }
  if (quote) out += '"';
  return desktop_string_value(out);
}

std::string desktop_entry_text(std::string_view product_name, std::string_view executable,
                               const std::vector<std::string>& schemes) {
  std::string mime_types;
  // Each entry ends with a semicolon, including the last, as desktop entry lists expect.
  for (const auto& scheme : schemes) mime_types += "x-scheme-handler/" + scheme + ";";
  return "[Desktop Entry]\nType=Application\nName=" + desktop_string_value(product_name) +
         "\nExec=" + desktop_exec_argument(executable) +
         " %u\nTerminal=false\nNoDisplay=true\nMimeType=" + mime_types + "\n";
}

}  // namespace shell
