// Synthesized key presses, one chord at a time.
#pragma once

#include <cstdint>
#include <vector>

namespace paste {

// One key event of a chord: an X keysym, pressed or released.
struct KeyInput {
  std::uint32_t keysym;
  bool press;
  bool operator==(const KeyInput&) const = default;
};

class KeySender {
 public:
  virtual ~KeySender() = default;
  // Sends the events in order, as one batch; the outcome is not reported.
  virtual void send(const std::vector<KeyInput>& inputs) = 0;
};

}  // namespace paste
