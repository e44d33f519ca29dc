/*
 * Checks how icon sizes are read from text, and that pixels survive the way into an image and
 * back. The same six sample pixels are used twice: once straight from RGBA to image to RGBA, where
 * each byte must match, and once through a PNG file on disk, where fully transparent pixels are
 * compared by alpha alone.
 */
#include "shell/image.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// 3 x 2 pixels with every kind of alpha, including colour under full transparency.
shell::Bytes sample_pixels() {
  // Six pixels of four bytes make 24 bytes. The pixel with alpha 1 exposes premultiplied storage:
  // 10 * 1 / 255 rounds to 0, and the colour could not be restored.
  return {255, 0,  0,  255, 0, 255, 0, 128, 0,  0,  255, 0,  //
          10,  20, 30, 1,   0, 0,   0, 255, 40, 50, 60,  200};
}

TEST(Image, SizeHeaders) {
  auto text = [](const char* s) { return std::string(s); };
  std::string w = "36", h = "36";
  auto size = shell::read_image_size(&w, &h);
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 36u);
  EXPECT_EQ(size->height, 36u);
  // Each bad text is tried as the width and as the height, with a valid partner, so neither check
  // can hide behind the other.
  for (const char* bad : {"", "0", "-1", "4097", "36.5", " 36", "0x24", "999999"}) {
    std::string value = text(bad);
    EXPECT_FALSE(shell::read_image_size(&value, &h)) << bad;
    EXPECT_FALSE(shell::read_image_size(&w, &value)) << bad;
  }
  EXPECT_FALSE(shell::read_image_size(nullptr, &h));
}

TEST(Image, PixelsRoundTripUnchanged) {
  auto image = shell::image_from_rgba({3, 2}, sample_pixels());
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(shell::image_size(*image).width, 3u);
  EXPECT_EQ(shell::image_size(*image).height, 2u);
  EXPECT_EQ(shell::image_rgba(*image), sample_pixels());

  // 3 x 3 x 4 is 36 bytes, but the sample holds 24. The buffer length must match the size exactly.
  auto wrong = shell::image_from_rgba({3, 3}, sample_pixels());
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "an image of 3 x 3 takes 36 bytes of RGBA, found 24");
}

TEST(Image, PngFileReadsBackTheSamePixels) {
  auto dir = std::filesystem::path(::testing::TempDir()) / "quillo-image-test";
  std::filesystem::create_directories(dir);
  auto file = dir / "icon.png";
  auto image = shell::image_from_rgba({3, 2}, sample_pixels());
  ASSERT_TRUE(image);
  ASSERT_TRUE(shell::write_png(*image, file));
  // No partial file may remain beside the finished one after a successful write.
  EXPECT_FALSE(std::filesystem::exists(dir / "icon.png.part"));

  gchar* contents = nullptr;
  gsize length = 0;
  // GLib allocates the buffer, so it is copied into Bytes and then released with g_free, not with
  // free or delete.
  ASSERT_TRUE(g_file_get_contents(file.c_str(), &contents, &length, nullptr));
  shell::Bytes png(contents, contents + length);
  g_free(contents);
  auto read = shell::image_from_encoded(png);
  ASSERT_TRUE(read) << read.error();
  // PNG keeps straight alpha, but a fully transparent pixel's colour need not survive.
  auto pixels = shell::image_rgba(*read), expected = sample_pixels();
  // Steps from pixel to pixel; i + 3 is the alpha byte.
  for (std::size_t i = 0; i < expected.size(); i += 4) {
    if (expected[i + 3] == 0) {
      EXPECT_EQ(pixels[i + 3], 0);
      continue;
    }
    for (std::size_t c = 0; c < 4; ++c) EXPECT_EQ(pixels[i + c], expected[i + c]) << i << "," << c;
  }

  EXPECT_FALSE(shell::image_from_encoded({1, 2, 3}));
  std::filesystem::remove_all(dir);
}

}  // namespace
