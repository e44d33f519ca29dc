// Key chords synthesized through the XTEST extension on a display connection of our own.
#pragma once

#include <mutex>
#include <string>

#include "common/injected_keys.hpp"
#include "paste/key_sender.hpp"

struct _XDisplay;

namespace paste {

class XTestKeySender final : public KeySender {
 public:
  // Each key is entered in `injected` before it is sent. An empty display name means $DISPLAY.
  explicit XTestKeySender(common::InjectedKeys& injected, std::string display_name = {});
  ~XTestKeySender() override;
  XTestKeySender(const XTestKeySender&) = delete;
  XTestKeySender& operator=(const XTestKeySender&) = delete;

  // Each event is entered in the injection log just before it is injected, so our own input
  // observer lets it pass. A chord with a key the keyboard map lacks is not sent at all.
  void send(const std::vector<KeyInput>& inputs) override;

 private:
  bool open();

  common::InjectedKeys& injected_;
  std::mutex mutex_;
  std::string display_name_;
  _XDisplay* display_ = nullptr;
};

}  // namespace paste
