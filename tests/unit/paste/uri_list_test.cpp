/*
 * Checks the conversion between file paths and URI list text in both directions: a table of inputs
 * for the parser, and a round trip that pins exact escapes before parsing the result back.
 */
#include "paste/uri_list.hpp"

#include <gtest/gtest.h>

namespace paste {
namespace {

TEST(UriList, ParsesLocalFileUris) {
  struct Case {
    const char* input;
    std::optional<FileList> expected;
  };
  // `std::nullopt` means the text was refused as a whole: one web link or broken escape rejects
  // the list, even after a good entry.
  const Case cases[] = {
      {"file:///tmp/a\r\nfile:///tmp/b\r\n", FileList{"/tmp/a", "/tmp/b"}},
      {"file:///tmp/a\nfile:///tmp/b", FileList{"/tmp/a", "/tmp/b"}},
      {"# comment\r\nfile://localhost/home/x%20y%C3%A9\r\n", FileList{"/home/x y\xC3\xA9"}},
      {"FILE:///upper", FileList{"/upper"}},
      {"", std::nullopt},
      {"# only a comment\r\n", std::nullopt},
      {"https://example.com/page\r\n", std::nullopt},
      {"file:///tmp/a\r\nhttps://example.com/\r\n", std::nullopt},
      {"file://otherhost/tmp/a", std::nullopt},
      {"file:///bad%2", std::nullopt},
      {"file:///bad%zz", std::nullopt},
      {"file:///nul%00", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_file_uri_list(c.input), c.expected) << c.input;
}

TEST(UriList, FormatsAndParsesBack) {
  FileList paths = {"/tmp/plain", "/tmp/with space/é.txt", "/tmp/100%#?.png", "/a:b@c(d)"};
  auto text = format_file_uri_list(paths);
  // The first URI has 17 characters, then come CR, LF and the next entry's first letter: 20 in
  // all.
  EXPECT_EQ(text.substr(0, 20), "file:///tmp/plain\r\nf");
  EXPECT_NE(text.find("file:///tmp/with%20space/%C3%A9.txt\r\n"), std::string::npos);
  EXPECT_NE(text.find("file:///tmp/100%25%23%3F.png\r\n"), std::string::npos);
  EXPECT_NE(text.find("file:///a:b@c(d)\r\n"), std::string::npos);
  EXPECT_EQ(parse_file_uri_list(text), paths);
  // This format puts bare newlines between entries and none at the end.
  EXPECT_EQ(format_copied_files({"/a b", "/c"}), "copy\nfile:///a%20b\nfile:///c");
}

}  // namespace
}  // namespace paste
