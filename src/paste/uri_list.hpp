// File lists on the X11 clipboard travel as "text/uri-list" (RFC 2483): one file URI per line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "paste/clipboard.hpp"

namespace paste {

// The local paths of a URI list; nothing when it names no file, or names anything but local files
// (a copied web link is not a file list).
std::optional<FileList> parse_file_uri_list(std::string_view uri_list);

// "file://" URIs, each line ended by CR LF.
std::string format_file_uri_list(const FileList& paths);

// The file managers' own form: "copy", then one URI per line.
std::string format_copied_files(const FileList& paths);

}  // namespace paste
