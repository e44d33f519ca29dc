// The X11 CLIPBOARD selection (or another one), served and read by a thread of its own with its own
// display connection and a hidden window. Callers block only until the thread has an answer; every
// wait on another client is bounded by a time-out.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "paste/clipboard.hpp"

namespace paste {

struct X11ClipboardTimings {
  // How long the owner of the clipboard may take to answer one request (or one INCR chunk).
  std::chrono::milliseconds reply{1000};
  // An outgoing INCR transfer whose reader stops taking chunks is dropped after this.
  std::chrono::milliseconds transfer_idle{5000};
};

class X11Clipboard final : public Clipboard {
 public:
  // An empty display name means $DISPLAY. The connection is opened on first use and reopened
  // after it breaks. `selection` names the selection served: CLIPBOARD, or PRIMARY (what some
  // terminals paste).
  explicit X11Clipboard(std::string display_name = {}, X11ClipboardTimings timings = {},
                        std::string selection = "CLIPBOARD");
  ~X11Clipboard() override;
  X11Clipboard(const X11Clipboard&) = delete;
  X11Clipboard& operator=(const X11Clipboard&) = delete;

  std::optional<FileList> read_file_list() override;
  std::optional<std::string> read_text() override;
  std::optional<ClipboardImage> read_image() override;
  bool set_text(const std::string& text) override;
  bool set_image(const ClipboardImage& image) override;
  bool set_file_list(const FileList& paths) override;
  bool clear() override;
  // The sitting runs on the clipboard thread; another owner's list of targets is asked for once.
  void in_one_sitting(const std::function<void()>& steps) override;

  // Bytes above which the content is sent in INCR chunks of this size.
  static constexpr std::size_t kMaxChunk = 256 * 1024;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Text targets other than UTF-8 carry ISO 8859-1.
std::string latin1_to_utf8(std::string_view latin1);
std::string utf8_to_latin1(std::string_view utf8);  // characters beyond it become '?'

}  // namespace paste
