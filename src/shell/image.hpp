// Images the pages hand the shell: straight RGBA pixels or encoded file bytes, held as pixbufs, and
// written to PNG files for the notification area, which takes its icons from files. No display
// needed.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "common/result.hpp"
#include "shell/api.hpp"

namespace shell {

using PixbufPtr = std::shared_ptr<GdkPixbuf>;

// Bigger images are refused: an icon needs a few dozen pixels a side.
inline constexpr std::uint32_t kMaxImageSide = 4096;

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The size from the texts of the width and height headers: decimal digits, 1 to kMaxImageSide.
common::Result<ImageSize> read_image_size(const std::string* width, const std::string* height);

// An image of `size` from straight (not premultiplied) RGBA bytes, 4 a pixel, rows top to bottom;
// there must be exactly width × height × 4 of them.
common::Result<PixbufPtr> image_from_rgba(ImageSize size, const Bytes& rgba);

// An image from the bytes of an encoded file (PNG, JPEG, …), with an alpha channel.
common::Result<PixbufPtr> image_from_encoded(const Bytes& bytes);

ImageSize image_size(const PixbufPtr& image);

// The pixels as straight RGBA bytes, rows top to bottom, without row padding.
Bytes image_rgba(const PixbufPtr& image);

// Writes `image` as a PNG file through a temporary file and a rename, so a reader never sees half
// of it.
common::Outcome write_png(const PixbufPtr& image, const std::filesystem::path& file);

}  // namespace shell
