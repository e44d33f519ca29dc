// Bodies of the overlay commands, and the argument types the dispatcher reads for them.
#pragma once

#include <optional>
#include <vector>

#include "shell/api.hpp"

namespace overlay {

enum class Slot { top = 0, bottom = 1, left = 2, right = 3 };

// One pointer-sensitive rectangle, logical pixels relative to the overlay window.
struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
};

const char* slot_name(Slot slot);
std::optional<Slot> read_slot(const shell::Json& value);
// An array of rectangles, each an array of four numbers or an object with x, y, width, height.
std::optional<std::vector<Rect>> read_rects(const shell::Json& value);

shell::Answer overlay_show(const shell::ShellHandlePtr& app, bool visible);
shell::Answer overlay_drag(const shell::ShellHandlePtr& app);
shell::Answer overlay_drop(const shell::ShellHandlePtr& app);
shell::Answer overlay_place(const shell::ShellHandlePtr& app, Slot slot);
shell::Answer overlay_hit_rects(std::vector<Rect> rects);

}  // namespace overlay
