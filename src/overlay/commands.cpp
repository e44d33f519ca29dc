#include "overlay/commands.hpp"

#include <atomic>
#include <utility>

#include "overlay/overlay.hpp"

namespace overlay {
namespace {

// The process's controller, built once by start-up and never freed (timers refer to it).
std::atomic<OverlayController*>& installed_controller() {
  static std::atomic<OverlayController*> controller{nullptr};
  return controller;
}

shell::Answer with_controller(const auto& body) {
  OverlayController* controller = installed_controller().load();
  if (!controller) return shell::Answer::fail("no overlay");
  return body(*controller);
}

}  // namespace

RequestError start_overlay(std::unique_ptr<OverlayPlatform> platform) {
  // Both live for the process: the hit-test poll and pending timers keep referring to them.
  OverlayPlatform* kept_platform = platform.release();
  auto* controller = new OverlayController(*kept_platform, process_hit_rects());
  RequestError error = controller->start();
  installed_controller().store(controller);
  return error;
}

shell::Answer overlay_show(const shell::ShellHandlePtr&, bool visible) {
  return with_controller([&](OverlayController& c) { return c.show(visible); });
}

shell::Answer overlay_drag(const shell::ShellHandlePtr&) {
  return with_controller([](OverlayController& c) { return c.drag(); });
}

shell::Answer overlay_drop(const shell::ShellHandlePtr&) {
  return with_controller([](OverlayController& c) { return c.drop(); });
}

shell::Answer overlay_place(const shell::ShellHandlePtr&, Slot slot) {
  return with_controller([&](OverlayController& c) { return c.place(slot); });
}

shell::Answer overlay_hit_rects(std::vector<Rect> rects) {
  // Works with or without an overlay window: the list waits for the poll.
  process_hit_rects().replace(std::move(rects));
  return shell::Answer::value();
}

}  // namespace overlay
