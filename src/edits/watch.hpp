// Watching a text field after a paste, to learn the words the user corrects. No field can be read
// here, so nothing registers one; the list, the counter and the wait keep the module's shape.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/guarded.hpp"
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

// The edit watch of the process.
struct Edits {
  // Bumped by every watch and by edits_cancel; a running watch that sees it change ends without a
  // result. Unsigned: wraps at 2^32.
  std::atomic<std::uint32_t> generation{0};           // EDITS_WATCH_GENERATION
  common::Guarded<std::vector<WatchedField>> fields;  // WATCHED_FIELDS
};

// Takes out the first entry with `id`, if any.
std::optional<WatchedField> take_watched_field(Edits& edits, std::uint32_t id);

inline constexpr std::chrono::milliseconds kWatchPoll{300};
inline constexpr std::chrono::seconds kWatchLimit{59};  // ends once more whole seconds have passed

using Now = std::function<std::chrono::steady_clock::time_point()>;
using Sleep = std::function<void(std::chrono::milliseconds)>;

// Waits until the watch is stale (the counter moved past `generation`) or a little over a minute
// has passed; then answers what it learned, which is nothing since no field can be read here.
std::optional<EditsResult> edits_watch_wait(const Edits& edits, const std::string& field_text,
                                            const std::string& pasted, std::uint32_t generation,
                                            const Now& now, const Sleep& sleep);

}  // namespace edits
