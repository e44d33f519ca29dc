#include "edits/commands.hpp"

#include <algorithm>
#include <future>
#include <memory>
#include <thread>

#include "edits/watch.hpp"
#include "shell/runtime.hpp"

namespace edits {

std::atomic<std::uint32_t>& EDITS_WATCH_GENERATION() {
  static auto& generation = *new std::atomic<std::uint32_t>(0);
  return generation;
}

WatchedFields& WATCHED_FIELDS() {
  static auto& fields = *new WatchedFields;
  return fields;
}

shell::OrderedJson serialize_edits_result(const std::optional<EditsResult>& result) {
  if (!result) return nullptr;
  shell::OrderedJson json = shell::OrderedJson::object();
  json["word"] = result->word;
  json["heard"] = result->heard;
  return json;
}

std::optional<WatchedField> take_watched_field(std::uint32_t id) {
  auto& watched = WATCHED_FIELDS();
  std::lock_guard lock(watched.mutex);
  auto it = std::find_if(watched.fields.begin(), watched.fields.end(),
                         [id](const WatchedField& f) { return f.id == id; });
  if (it == watched.fields.end()) return std::nullopt;
  WatchedField field = std::move(*it);
  watched.fields.erase(it);
  return field;
}

std::optional<EditsResult> edits_watch_wait(const std::string&, const std::string&,
                                            std::uint32_t generation, const Now& now,
                                            const Sleep& sleep) {
  auto start = now();
  for (;;) {
    // Elapsed time is tested before each sleep, the counter after it.
    if (std::chrono::duration_cast<std::chrono::seconds>(now() - start) > kWatchLimit) break;
    sleep(kWatchPoll);
    if (EDITS_WATCH_GENERATION().load() != generation) break;
  }
  return std::nullopt;
}

shell::Answer edits_field() {
  return shell::Answer::value();
}

shell::Answer edits_cancel() {
  EDITS_WATCH_GENERATION().fetch_add(1);  // unsigned: wraps at 2^32
  return shell::Answer::value();
}

shell::Answer edits_watch(std::uint32_t id, std::string pasted) {
  std::uint32_t generation = EDITS_WATCH_GENERATION().fetch_add(1) + 1;  // wraps
  auto field = take_watched_field(id);
  if (!field) return shell::Answer::value();

  auto learned = std::make_shared<std::promise<std::optional<EditsResult>>>();
  auto answer = learned->get_future();
  shell::spawn_blocking_task(
      [learned, text = std::move(field->text), pasted = std::move(pasted), generation] {
        std::optional<EditsResult> result;
        try {
          result = edits_watch_wait(
              text, pasted, generation, [] { return std::chrono::steady_clock::now(); },
              [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); });
        } catch (...) {
          // A failed wait learns nothing.
        }
        learned->set_value(std::move(result));
      });
  return shell::Answer::value(serialize_edits_result(answer.get()));
}

}  // namespace edits
