// Small helpers shared by the manifest tests.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "assetgen.hpp"

namespace manifest_test {

inline assetgen::SourceFile file(std::string path, std::string_view text) {
  return {std::move(path), std::vector<std::uint8_t>(text.begin(), text.end())};
}

inline std::string text_of(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

// A fresh folder under the test's temporary directory, removed afterwards.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = testing::TempDir() + "quillo-manifest-XXXXXX";
    // mkdtemp replaces the six X's in place, so pattern holds the real folder name only after this
    // call.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  // A copy would remove the same folder a second time, while the other object still uses it.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  void write(const std::string& relative, std::string_view bytes) const {
    const std::filesystem::path target = path_ / relative;
    // Lets callers write nested paths such as "deep/er/page.html" directly.
    std::filesystem::create_directories(target.parent_path());
    // The temporary stream closes at the end of this statement, so the file can be read once write
    // returns.
    std::ofstream(target, std::ios::binary) << bytes;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace manifest_test
