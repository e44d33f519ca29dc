#include "core/audio.hpp"

#include <algorithm>
#include <string>

namespace backend {

Result<bool> DictationAudio::write(std::int64_t offset, std::span<const std::int16_t> samples) {
  const auto count = static_cast<std::int64_t>(samples.size());
  if (offset < 0) return fail("negative offset " + std::to_string(offset));
  if (offset > kMaxDictationSamples || count > kMaxDictationSamples - offset) {
    return fail(std::to_string(count) + " samples at offset " + std::to_string(offset) +
                " run past the limit of " + std::to_string(kMaxDictationSamples));
  }
  const std::int64_t end = offset + count;
  const auto from = [&](std::int64_t at) { return samples.begin() + (at - offset); };

  // The first run that may hold `offset`: the one starting at or before it, else the next.
  auto run = runs_.upper_bound(offset);
  if (run != runs_.begin()) {
    const auto before = std::prev(run);
    if (before->first + static_cast<std::int64_t>(before->second.size()) > offset) run = before;
  }
  std::int64_t at = offset;
  while (at < end) {
    if (run != runs_.end() && run->first <= at) {
      // Samples that arrived before: a rewrite replaces them.
      const std::int64_t stop =
          std::min(end, run->first + static_cast<std::int64_t>(run->second.size()));
      std::copy(from(at), from(stop), run->second.begin() + (at - run->first));
      at = stop;
      ++run;
      continue;
    }
    // A gap up to the next run: appended to the run that ends here (the usual next frame), or a
    // run of its own. Runs are never joined at their front, which would copy the later run.
    const std::int64_t stop = run == runs_.end() ? end : std::min(end, run->first);
    auto previous = run == runs_.begin() ? runs_.end() : std::prev(run);
    if (previous != runs_.end() &&
        previous->first + static_cast<std::int64_t>(previous->second.size()) == at) {
      previous->second.insert(previous->second.end(), from(at), from(stop));
    } else {
      runs_.emplace_hint(run, at, std::vector<std::int16_t>(from(at), from(stop)));
    }
    held_ += stop - at;
    at = stop;
  }

  // Runs that meet end to end from 0 make the contiguous stretch; it only ever grows.
  if (offset <= contiguous_) {
    for (;;) {
      const auto next = runs_.upper_bound(contiguous_);
      if (next == runs_.begin()) break;
      const auto holder = std::prev(next);
      const std::int64_t holderEnd =
          holder->first + static_cast<std::int64_t>(holder->second.size());
      if (holderEnd <= contiguous_) break;
      contiguous_ = holderEnd;
    }
  }
  return true;
}

void DictationAudio::eachRun(
    std::int64_t end,
    const std::function<void(std::int64_t, std::span<const std::int16_t>)>& visit) const {
  for (const auto& [start, samples] : runs_) {
    if (start >= end) break;
    const auto length = std::min(static_cast<std::int64_t>(samples.size()), end - start);
    visit(start, std::span(samples).first(static_cast<std::size_t>(length)));
  }
}

std::vector<std::int16_t> DictationAudio::copy(std::int64_t from, std::int64_t to) const {
  std::vector<std::int16_t> out(static_cast<std::size_t>(std::max<std::int64_t>(0, to - from)));
  if (out.empty()) return out;
  auto run = runs_.upper_bound(from);
  if (run != runs_.begin()) --run;
  for (; run != runs_.end() && run->first < to; ++run) {
    const std::int64_t start = std::max(from, run->first);
    const std::int64_t stop =
        std::min(to, run->first + static_cast<std::int64_t>(run->second.size()));
    if (start >= stop) continue;
    std::copy(run->second.begin() + (start - run->first), run->second.begin() + (stop - run->first),
              out.begin() + (start - from));
  }
  return out;
}

void DictationAudio::release() {
  runs_.clear();
  contiguous_ = 0;
  held_ = 0;
}

}  // namespace backend
