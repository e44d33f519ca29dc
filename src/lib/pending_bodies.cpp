// Stand-ins for command bodies whose modules are not in this build yet. Each block belongs to one
// module and is deleted when that module arrives; until then its commands answer that they are not
// available, so the dispatcher and the front end can already be exercised end to end.

#include "shell/api.hpp"

namespace {
shell::Answer not_available() {
  return shell::Answer::fail("not available in this build yet");
}
}  // namespace

// ---- recorder ----
#include "recorder/commands.hpp"
namespace recorder {
shell::Answer recorder_start(double, shell::UiChannelPtr) {
  return not_available();
}
shell::Answer recorder_stop() {
  return not_available();
}
shell::Answer recorder_mute(double) {
  return not_available();
}
shell::Answer recorder_keep_ready(bool) {
  return not_available();
}
shell::Answer recorder_microphone(std::string) {
  return not_available();
}
shell::Answer recorder_microphones() {
  return not_available();
}
}  // namespace recorder

// ---- sound ----
#include "sound/commands.hpp"
namespace sound {
std::optional<Sound> read_sound(const shell::Json&) {
  return Sound::begin;
}
std::optional<Style> read_style(const shell::Json&) {
  return Style::punt;
}
shell::Answer sound_play(Sound, Style) {
  return not_available();
}
void init_sound_engine() {}
}  // namespace sound

// ---- hotkey ----
#include "hotkey/commands.hpp"
namespace hotkey {
std::atomic<std::uint64_t>& HOTKEY_SENT() {
  static auto& sent = *new std::atomic<std::uint64_t>(0);
  return sent;
}
shell::Answer hotkey_start(const shell::ShellHandlePtr&) {
  return not_available();
}
shell::Answer hotkey_configure(std::string, bool) {
  return not_available();
}
shell::Answer hotkey_set_active(bool, std::uint64_t) {
  return not_available();
}
shell::Answer hotkey_capture() {
  return not_available();
}
}  // namespace hotkey

// ---- paste ----
#include "paste/commands.hpp"
namespace paste {
shell::Answer paste_text(std::string) {
  return not_available();
}
shell::Answer paste_return() {
  return not_available();
}
shell::Answer paste_restore() {
  return not_available();
}
shell::Answer clipboard_write(std::string) {
  return not_available();
}
}  // namespace paste

// ---- context ----
#include "context/commands.hpp"
namespace context {
shell::Answer context_frontmost() {
  return not_available();
}
shell::Answer context_read(std::uint32_t, bool, std::uint64_t) {
  return not_available();
}
shell::Answer context_can_paste() {
  return not_available();
}
shell::Answer context_close_sign_in_tab() {
  return not_available();
}
shell::Answer context_text_before_cursor(std::uint64_t) {
  return not_available();
}
shell::Answer permissions_status() {
  return not_available();
}
}  // namespace context

// ---- edits ----
#include "edits/commands.hpp"
namespace edits {
std::atomic<std::uint32_t>& EDITS_WATCH_GENERATION() {
  static auto& generation = *new std::atomic<std::uint32_t>(0);
  return generation;
}
shell::Answer edits_field() {
  return not_available();
}
shell::Answer edits_watch(std::uint32_t, std::string) {
  return not_available();
}
}  // namespace edits

// ---- media ----
#include "media/commands.hpp"
namespace media {
shell::Answer media_pause() {
  return not_available();
}
shell::Answer media_resume() {
  return not_available();
}
}  // namespace media

// ---- update ----
#include "update/commands.hpp"
namespace update {
shell::Answer update_state(const shell::ShellHandlePtr&) {
  return not_available();
}
shell::Answer update_install(const shell::ShellHandlePtr&) {
  return not_available();
}
void start_update_thread(const shell::ShellHandlePtr&) {}
}  // namespace update

// ---- overlay ----
#include "lib/overlay_commands.hpp"
namespace overlay {
const char* slot_name(Slot) {
  return "bottom";
}
std::optional<Slot> read_slot(const shell::Json&) {
  return Slot::bottom;
}
std::optional<std::vector<Rect>> read_rects(const shell::Json&) {
  return std::vector<Rect>{};
}
shell::Answer overlay_show(const shell::ShellHandlePtr&, bool) {
  return not_available();
}
shell::Answer overlay_drag(const shell::ShellHandlePtr&) {
  return not_available();
}
shell::Answer overlay_drop(const shell::ShellHandlePtr&) {
  return not_available();
}
shell::Answer overlay_place(const shell::ShellHandlePtr&, Slot) {
  return not_available();
}
shell::Answer overlay_hit_rects(std::vector<Rect>) {
  return not_available();
}
void place_overlay_at_start(const shell::ShellHandlePtr&) {}
void start_overlay_hit_test(const shell::ShellHandlePtr&) {}
}  // namespace overlay
