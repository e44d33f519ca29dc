/*
 * Runs the watch on a pasted field: it takes the field out of the shared list, then polls until a
 * time limit passes or the shared generation counter changes. A new watch and a cancel both
 * advance that counter, which ends an earlier wait after its current sleep. The wait ends without
 * a result on either path, so the answer is empty or null.
 */
#include "edits/commands.hpp"

#include <algorithm>
#include <thread>

namespace edits {

shell::OrderedJson serialize_edits_result(const std::optional<EditsResult>& result) {
  if (!result) return nullptr;
  shell::OrderedJson json = shell::OrderedJson::object();
  json["word"] = result->word;
  json["heard"] = result->heard;
  return json;
}

// Finding and erasing form one guarded step, so a field goes to one watch only.
std::optional<WatchedField> take_watched_field(Edits& edits, std::uint32_t id) {
  return edits.fields.with([id](std::vector<WatchedField>& fields) -> std::optional<WatchedField> {
    auto it = std::find_if(fields.begin(), fields.end(),
                           [id](const WatchedField& f) { return f.id == id; });
    if (it == fields.end()) return std::nullopt;
    WatchedField field = std::move(*it);
    fields.erase(it);
    return field;
  });
}

std::optional<EditsResult> edits_watch_wait(const Edits& edits, const std::string&,
                                            const std::string&, std::uint32_t generation,
                                            const Now& now, const Sleep& sleep) {
  auto start = now();
  // Elapsed time is cut to whole seconds: against a limit of 10 s, 10.9 s would still continue and
  // 11 s would stop.
  for (;;) {
    // Elapsed time is tested before each sleep, the counter after it.
    if (std::chrono::duration_cast<std::chrono::seconds>(now() - start) > kWatchLimit) break;
    sleep(kWatchPoll);
    // Testing for difference rather than order keeps this right when the counter wraps to 0.
    if (edits.generation.load() != generation) break;
  }
  return std::nullopt;
}

shell::Answer edits_field(Edits&) {
  return shell::Answer::value();
}

shell::Answer edits_watch(Edits& edits, std::uint32_t id, std::string pasted) {
  // The counter advances before the lookup, so even an unknown id ends the earlier watch.
  std::uint32_t generation = edits.generation.fetch_add(1) + 1;  // wraps
  auto field = take_watched_field(edits, id);
  if (!field) return shell::Answer::value();
  std::optional<EditsResult> learned;
  try {
    learned = edits_watch_wait(
        edits, field->text, pasted, generation, [] { return std::chrono::steady_clock::now(); },
        [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); });
  } catch (...) {
    // A failed wait learns nothing.
  }
  return shell::Answer::value(serialize_edits_result(learned));
}

shell::Answer edits_cancel(Edits& edits) {
  edits.generation.fetch_add(1);  // unsigned: wraps at 2^32
  return shell::Answer::value();
}

}  // namespace edits
