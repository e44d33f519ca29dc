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
  if (count == 0) return true;
  const std::int64_t end = offset + count;
  if (static_cast<std::int64_t>(samples_.size()) < end) {
    samples_.resize(static_cast<std::size_t>(std::max<std::int64_t>(end, 2 * samples_.size())));
  }
  std::copy(samples.begin(), samples.end(), samples_.begin() + offset);

  std::int64_t start = offset, stop = end;
  auto it = received_.upper_bound(start);
  if (it != received_.begin()) {
    auto before = std::prev(it);
    if (before->second >= start) {
      start = before->first;
      stop = std::max(stop, before->second);
      it = received_.erase(before);
    }
  }
  while (it != received_.end() && it->first <= stop) {
    stop = std::max(stop, it->second);
    it = received_.erase(it);
  }
  received_[start] = stop;
  return true;
}

std::int64_t DictationAudio::contiguous() const {
  const auto first = received_.find(0);
  return first == received_.end() ? 0 : first->second;
}

void DictationAudio::release() {
  std::vector<std::int16_t>().swap(samples_);
  received_.clear();
}

}  // namespace backend
