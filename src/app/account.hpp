// The account file: the web side's signed-in session, kept as opaque text in "account.json" in the
// application data folder. It holds sign-in tokens: the folder is private (0700), the file 0600.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "shell/api.hpp"

namespace app {

// The file's text, or null when it is missing, unreadable or not UTF-8.
shell::Answer load_account_file(const std::filesystem::path& file);

// Writes `json` through a temporary file in the same folder (flushed, then renamed over the old
// file), or deletes the file when `json` is null. Answers null or the failure's text.
shell::Answer save_account_file(const std::filesystem::path& file, std::optional<std::string> json);

std::filesystem::path account_file_path(const std::filesystem::path& data_directory);

}  // namespace app
