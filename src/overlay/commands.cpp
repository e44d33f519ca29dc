/*
 * Passes the page's overlay commands to the controller that start_overlay creates and publishes in
 * the shared Overlay. Most commands fail until that pointer is set. The hit rectangles live in
 * Overlay itself, so they can be replaced earlier and are there when the controller starts.
 */
#include "overlay/commands.hpp"

#include <atomic>
#include <utility>

#include "overlay/overlay.hpp"

namespace overlay {
namespace {

// The pointer is loaded once, so the null check and the call use the same value.
shell::Answer with_controller(Overlay& overlay, const auto& body) {
  OverlayController* controller = overlay.controller.load();
  if (!controller) return shell::Answer::fail("no overlay");
  return body(*controller);
}

}  // namespace

common::Outcome start_overlay(Overlay& overlay, std::unique_ptr<OverlayPlatform> platform) {
  // Both live for the process: the hit-test poll and pending timers keep referring to them.
  OverlayPlatform* kept_platform = platform.release();
  auto* controller = new OverlayController(*kept_platform, overlay.hit_rects);
  common::Outcome error = controller->start();
  // Published after start() has run, so no command reaches the controller before that. It is
  // stored even when start() failed; the caller learns of the failure from the returned outcome.
  overlay.controller.store(controller);
  return error;
}

shell::Answer overlay_show(Overlay& overlay, const shell::ShellHandlePtr&, bool visible) {
  return with_controller(overlay, [&](OverlayController& c) { return c.show(visible); });
}

shell::Answer overlay_drag(Overlay& overlay, const shell::ShellHandlePtr&) {
  return with_controller(overlay, [](OverlayController& c) { return c.drag(); });
}

shell::Answer overlay_drop(Overlay& overlay, const shell::ShellHandlePtr&) {
  return with_controller(overlay, [](OverlayController& c) { return c.drop(); });
}

shell::Answer overlay_place(Overlay& overlay, const shell::ShellHandlePtr&, Slot slot) {
  return with_controller(overlay, [&](OverlayController& c) { return c.place(slot); });
}

shell::Answer overlay_hit_rects(Overlay& overlay, std::vector<Rect> rects,
                                const std::optional<std::vector<Surface>>& surfaces) {
  // Works with or without an overlay window: the list waits for the poll.
  overlay.hit_rects.replace(std::move(rects));
  OverlayController* controller = overlay.controller.load();
  // Absent surfaces leave the window's shape as it was, while an empty list is still passed on as
  // a change.
  if (controller && surfaces) controller->surfaces_changed(*surfaces);
  return shell::Answer::value();
}

}  // namespace overlay
