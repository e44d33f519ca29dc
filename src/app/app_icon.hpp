// The application's icon (PNG), compiled in from icons/32x32.png.
#pragma once

#include <span>

namespace app {

std::span<const unsigned char> app_icon_png();

}  // namespace app
