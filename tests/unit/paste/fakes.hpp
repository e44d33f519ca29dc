// A clipboard that can hold several formats at once, as a real one does, and a key recorder.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "paste/clipboard.hpp"
#include "paste/key_sender.hpp"

namespace paste::testing {

struct FakeClipboard : Clipboard {
  std::optional<FileList> files;
  std::optional<std::string> text;
  std::optional<ClipboardImage> image;
  bool reachable = true;     // false: every operation fails, as with a hung owner
  bool accepts_text = true;  // false: set_text fails
  int writes = 0;

  std::optional<FileList> read_file_list() override { return reachable ? files : std::nullopt; }
  std::optional<std::string> read_text() override { return reachable ? text : std::nullopt; }
  std::optional<ClipboardImage> read_image() override { return reachable ? image : std::nullopt; }

  bool set_text(const std::string& t) override {
    if (!reachable || !accepts_text) return false;
    replace();
    text = t;
    return true;
  }
  bool set_image(const ClipboardImage& i) override {
    if (!reachable) return false;
    replace();
    image = i;
    return true;
  }
  bool set_file_list(const FileList& f) override {
    if (!reachable) return false;
    replace();
    files = f;
    return true;
  }
  bool clear() override {
    if (!reachable) return false;
    replace();
    return true;
  }

  void replace() {
    ++writes;
    files.reset();
    text.reset();
    image.reset();
  }
};

struct FakeKeys : KeySender {
  std::vector<std::vector<KeyInput>> chords;
  void send(const std::vector<KeyInput>& inputs) override { chords.push_back(inputs); }
};

}  // namespace paste::testing
