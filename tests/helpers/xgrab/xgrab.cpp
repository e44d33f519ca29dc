// Writes what the screen shows in a rectangle to standard output as a binary PPM (P6) picture, so a
// test can see what another program drew (a notification-area icon, say). Usage: quillo_xgrab <x>
// <y> <width> <height>   (root-window pixels)
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

unsigned channel(unsigned long pixel, unsigned long mask) {
  if (!mask) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  unsigned long bits = mask >> shift;
  return static_cast<unsigned>(((pixel & mask) >> shift) * 255 / bits);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s <x> <y> <width> <height>\n", argv[0]);
    return 2;
  }
  int x = std::atoi(argv[1]), y = std::atoi(argv[2]);
  int width = std::atoi(argv[3]), height = std::atoi(argv[4]);
  if (width <= 0 || height <= 0) {
    std::fprintf(stderr, "the rectangle is empty\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (!image) {
    std::fprintf(stderr, "cannot read the screen there\n");
    XCloseDisplay(display);
    return 1;
  }
  std::vector<unsigned char> rgb;
  rgb.reserve(static_cast<std::size_t>(width) * height * 3);
  for (int row = 0; row < height; ++row)
    for (int col = 0; col < width; ++col) {
      unsigned long pixel = XGetPixel(image, col, row);
      rgb.push_back(static_cast<unsigned char>(channel(pixel, image->red_mask)));
      rgb.push_back(static_cast<unsigned char>(channel(pixel, image->green_mask)));
      rgb.push_back(static_cast<unsigned char>(channel(pixel, image->blue_mask)));
    }
  std::printf("P6\n%d %d\n255\n", width, height);
  std::fwrite(rgb.data(), 1, rgb.size(), stdout);
  XDestroyImage(image);
  XCloseDisplay(display);
  return 0;
}
