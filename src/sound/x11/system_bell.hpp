// The desktop's own alert sound.
#pragma once

namespace sound {

// Rings the X keyboard bell; does nothing without a display.
void ring_system_bell();

}  // namespace sound
