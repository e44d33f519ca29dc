// Watching a text field after a paste, to learn the words the user corrects. No field can be read
// here, so nothing registers one; the list, the counter and the wait keep the module's shape.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/api.hpp"

namespace edits {

struct EditsResult {
  std::string word;   // as the user corrected it
  std::string heard;  // as it was transcribed and pasted
};

shell::OrderedJson serialize_edits_result(const std::optional<EditsResult>& result);

struct WatchedField {
  std::uint32_t id;
  std::string text;
};

struct WatchedFields {
  std::mutex mutex;
  std::vector<WatchedField> fields;
};
WatchedFields& WATCHED_FIELDS();

// Takes out the first entry with `id`, if any.
std::optional<WatchedField> take_watched_field(std::uint32_t id);

inline constexpr std::chrono::milliseconds kWatchPoll{300};
inline constexpr std::chrono::seconds kWatchLimit{59};  // ends once more whole seconds have passed

using Now = std::function<std::chrono::steady_clock::time_point()>;
using Sleep = std::function<void(std::chrono::milliseconds)>;

// Waits until the watch is stale (the counter moved past `generation`) or a little over a minute
// has passed; then answers what it learned, which is nothing since no field can be read here.
std::optional<EditsResult> edits_watch_wait(const std::string& field_text,
                                            const std::string& pasted, std::uint32_t generation,
                                            const Now& now, const Sleep& sleep);

}  // namespace edits
