// The clipboard as the paste commands use it: whole-content reads and writes of one kind at a time.
// Reads answer nothing when the clipboard holds no content of that kind or cannot be reached in
// time.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace paste {

// An image kept exactly as its owner offered it, so that writing it back is byte for byte the same.
struct ClipboardImage {
  std::string mime_type;  // "image/png" when the owner offers it
  std::vector<std::uint8_t> data;
  bool operator==(const ClipboardImage&) const = default;
};

using FileList = std::vector<std::string>;  // absolute local paths

class Clipboard {
 public:
  virtual ~Clipboard() = default;

  virtual std::optional<FileList> read_file_list() = 0;
  virtual std::optional<std::string> read_text() = 0;  // UTF-8
  virtual std::optional<ClipboardImage> read_image() = 0;

  // Each write replaces the whole clipboard with the one item and answers whether it took.
  virtual bool set_text(const std::string& text) = 0;
  virtual bool set_image(const ClipboardImage& image) = 0;
  virtual bool set_file_list(const FileList& paths) = 0;
  virtual bool clear() = 0;

  // Runs `steps`, calls on this clipboard, as one sitting: a clipboard served elsewhere may answer
  // them together, asking another owner what it offers once for all the reads of the sitting.
  virtual void in_one_sitting(const std::function<void()>& steps) { steps(); }
};

}  // namespace paste
