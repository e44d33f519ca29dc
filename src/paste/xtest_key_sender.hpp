// Key chords synthesized through the XTEST extension on a display connection of our own.
#pragma once

#include <mutex>
#include <string>

#include "paste/key_sender.hpp"

struct _XDisplay;

namespace paste {

class XTestKeySender final : public KeySender {
 public:
  explicit XTestKeySender(std::string display_name = {});  // empty: $DISPLAY
  ~XTestKeySender() override;
  XTestKeySender(const XTestKeySender&) = delete;
  XTestKeySender& operator=(const XTestKeySender&) = delete;

  static XTestKeySender& process_key_sender();  // on $DISPLAY, never destroyed

  // Each event is entered in the injection log just before it is injected, so our own input
  // observer lets it pass. A chord with a key the keyboard map lacks is not sent at all.
  void send(const std::vector<KeyInput>& inputs) override;

 private:
  bool open();

  std::mutex mutex_;
  std::string display_name_;
  _XDisplay* display_ = nullptr;
};

}  // namespace paste
