/*
 * Turns pixels or encoded bytes into shared pixbufs, and pixbufs back into packed RGBA or PNG
 * files. Both makers check their input and report failure as a result, and the pixbufs they return
 * have four channels, while image_rgba also reads three. The functions keep nothing between calls.
 */
#include "shell/image.hpp"

#include <glib/gstdio.h>

#include <cstring>

namespace shell {
namespace {

// Takes over the caller's one reference without adding another. Callers check for null first,
// because a shared_ptr given a deleter runs it even for a null pointer.
PixbufPtr own(GdkPixbuf* pixbuf) {
  return PixbufPtr(pixbuf, [](GdkPixbuf* p) { g_object_unref(p); });
}

common::Result<std::uint32_t> read_side(const std::string* text, const char* name) {
  std::string what = std::string("the image ") + name;
  if (!text) return common::fail(what + " is missing");
  // Five digits at most keep std::stoul from throwing on overflow: 99999 passes here and is
  // refused by the range check below, while signs and spaces fail here.
  if (text->empty() || text->size() > 5 ||
      text->find_first_not_of("0123456789") != std::string::npos)
    return common::fail(what + " must be a whole number, found \"" + *text + "\"");
  auto side = static_cast<std::uint32_t>(std::stoul(*text));
  if (side == 0 || side > kMaxImageSide)
    return common::fail(what + " must be 1 to " + std::to_string(kMaxImageSide) + ", found " +
                        *text);
  return side;
}

}  // namespace

common::Result<ImageSize> read_image_size(const std::string* width, const std::string* height) {
  auto w = read_side(width, "width");
  if (!w) return common::fail(w.take_error());
  auto h = read_side(height, "height");
  if (!h) return common::fail(h.take_error());
  return ImageSize{*w, *h};
}

common::Result<PixbufPtr> image_from_rgba(ImageSize size, const Bytes& rgba) {
  // Widening the first factor makes the whole product size_t; 2 x 3 pixels need 24 bytes.
  std::size_t expected = std::size_t{size.width} * size.height * 4;
  if (rgba.size() != expected)
    return common::fail("an image of " + std::to_string(size.width) + " x " +
                        std::to_string(size.height) + " takes " + std::to_string(expected) +
                        " bytes of RGBA, found " + std::to_string(rgba.size()));
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(size.width),
                                     static_cast<int>(size.height));
  if (!pixbuf) return common::fail("out of memory for an image");
  auto image = own(pixbuf);
  int stride = gdk_pixbuf_get_rowstride(pixbuf);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  // Row by row, because the source is packed while the pixbuf sets its own distance between rows.
  for (std::uint32_t row = 0; row < size.height; ++row)
    std::memcpy(pixels + std::size_t(row) * stride, rgba.data() + std::size_t(row) * size.width * 4,
                std::size_t{size.width} * 4);
  return image;
}

common::Result<PixbufPtr> image_from_encoded(const Bytes& bytes) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GError* error = nullptr;
  // A failed write has already filled error, so the close then gets no error slot: GLib forbids
  // setting one over another.
  bool written = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), &error);
  // A loader is closed exactly once, also after a failed write.
  bool loaded = gdk_pixbuf_loader_close(loader, written ? &error : nullptr) && written;
  GdkPixbuf* decoded = loaded ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  // The loader owns decoded, so the image is a new copy that outlives the loader; pixels without
  // alpha become opaque.
  GdkPixbuf* with_alpha = decoded ? gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0) : nullptr;
  PixbufPtr image = with_alpha ? own(with_alpha) : nullptr;
  g_object_unref(loader);
  if (!image) {
    std::string reason = error ? error->message : "unknown image format";
    g_clear_error(&error);
    return common::fail("cannot read the image: " + reason);
  }
  auto size = image_size(image);
  if (size.width > kMaxImageSide || size.height > kMaxImageSide)
    return common::fail("the image is larger than " + std::to_string(kMaxImageSide) +
                        " pixels a side");
  return image;
}

ImageSize image_size(const PixbufPtr& image) {
  return {static_cast<std::uint32_t>(gdk_pixbuf_get_width(image.get())),
          static_cast<std::uint32_t>(gdk_pixbuf_get_height(image.get()))};
}

Bytes image_rgba(const PixbufPtr& image) {
  GdkPixbuf* pixbuf = image.get();
  int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
  int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  Bytes out(std::size_t(width) * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // With width 2, 3 channels and a stride of 8, pixel (1, 1) is read at byte 8 + 3 = 11 and
      // written at byte (2 + 1) * 4 = 12.
      const guchar* in = pixels + std::size_t(y) * stride + std::size_t(x) * channels;
      std::uint8_t* to = out.data() + (std::size_t(y) * width + x) * 4;
      to[0] = in[0], to[1] = in[1], to[2] = in[2];
      to[3] = channels == 4 ? in[3] : 255;
    }
  return out;
}

common::Outcome write_png(const PixbufPtr& image, const std::filesystem::path& file) {
  // The temporary file sits beside the target, so the rename stays within one file system and
  // replaces an older file in one step; if the write fails, that older file is untouched.
  std::filesystem::path part = file;
  part += ".part";
  GError* error = nullptr;
  if (!gdk_pixbuf_save(image.get(), part.c_str(), "png", &error, nullptr)) {
    std::string reason = error ? error->message : "unknown error";
    g_clear_error(&error);
    g_unlink(part.c_str());
    return common::fail("cannot write " + file.string() + ": " + reason);
  }
  if (g_rename(part.c_str(), file.c_str()) != 0) {
    g_unlink(part.c_str());
    return common::fail("cannot write " + file.string());
  }
  return {};
}

}  // namespace shell
