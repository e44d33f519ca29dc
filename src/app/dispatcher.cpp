#include "app/dispatcher.hpp"

#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <tuple>

#include "app/commands.hpp"
#include "context/commands.hpp"
#include "edits/commands.hpp"
#include "hotkey/commands.hpp"
#include "media/commands.hpp"
#include "overlay/commands.hpp"
#include "overlay/types.hpp"
#include "paste/commands.hpp"
#include "paste/paste_worker.hpp"
#include "recorder/commands.hpp"
#include "shell/args.hpp"
#include "shell/runtime.hpp"
#include "sound/commands.hpp"
#include "update/commands.hpp"

namespace app {

namespace {

using shell::Answer;
using shell::ArgResult;
using shell::CommandCall;
using shell::Json;

// ---- Argument kinds: each reads one key of the call ----

template <class T, ArgResult<T> (*Reader)(const Json*)>
struct Arg {
  using type = T;
  std::string_view key;
  ArgResult<T> read(const CommandCall& call) const {
    return shell::read_command_arg(call, key, Reader);
  }
};
using Text = Arg<std::string, shell::read_text>;
using OptionalText = Arg<std::optional<std::string>, shell::read_optional_text>;
using Flag = Arg<bool, shell::read_flag>;
using F64 = Arg<double, shell::read_f64>;
using U32 = Arg<std::uint32_t, shell::read_u32>;
using U64 = Arg<std::uint64_t, shell::read_u64>;

// A kind read by its module's own reader, which says only yes or no.
template <class T, std::optional<T> (*Reader)(const Json&)>
struct ModuleArg {
  using type = T;
  std::string_view key;
  const char* expectation;
  ArgResult<T> read(const CommandCall& call) const {
    return shell::read_command_arg(call, key, [this](const Json* value) {
      if (!value) return ArgResult<T>::fail("missing required key");
      if (auto v = Reader(*value)) return ArgResult<T>::ok(std::move(*v));
      return ArgResult<T>::fail(std::string("expected ") + expectation + ", found " +
                                shell::describe_json(*value));
    });
  }
};
struct SlotArg : ModuleArg<overlay::Slot, overlay::read_slot> {
  constexpr explicit SlotArg(std::string_view k) : ModuleArg{k, "top, bottom, left or right"} {}
};
struct SoundArg : ModuleArg<sound::Sound, sound::read_sound> {
  constexpr explicit SoundArg(std::string_view k) : ModuleArg{k, "a sound name"} {}
};
struct StyleArg : ModuleArg<sound::Style, sound::read_style> {
  constexpr explicit StyleArg(std::string_view k) : ModuleArg{k, "a sound style"} {}
};
// Rectangles say what is wrong with them.
struct RectsArg {
  using type = std::vector<overlay::Rect>;
  std::string_view key;
  ArgResult<type> read(const CommandCall& call) const {
    return shell::read_command_arg(call, key, [](const Json* value) {
      if (!value) return ArgResult<type>::fail("missing required key");
      auto reading = overlay::read_rects_explained(*value);
      if (!reading.rects) return ArgResult<type>::fail(std::move(reading.error));
      return ArgResult<type>::ok(std::move(*reading.rects));
    });
  }
};

// The page's channel reference, opened as the native end of that channel.
struct ChannelArg {
  using type = shell::UiChannelPtr;
  std::string_view key;
  ArgResult<type> read(const CommandCall& call) const {
    auto id = shell::read_command_arg(call, key, shell::read_channel_id);
    if (!id.value) return ArgResult<type>::fail(std::move(id.reason));
    shell::UiChannelPtr channel = call.open_channel ? call.open_channel(*id.value) : nullptr;
    if (!channel) return ArgResult<type>::fail("the channel's page is gone");
    return ArgResult<type>::ok(std::move(channel));
  }
};

// The application that owns the invoking web view; no key, never fails.
struct AppArg {
  using type = shell::ShellHandlePtr;
  std::string_view key = "app";
  ArgResult<type> read(const CommandCall& call) const { return ArgResult<type>::ok(call.app); }
};

// Reads the arguments in order; the first failure is the answer and the body does not run.
template <class Body, class... Specs>
Answer run(const CommandCall& call, Body body, const Specs&... specs) {
  std::tuple<std::optional<typename Specs::type>...> values;
  std::string failure;
  auto read_one = [&](auto& slot, const auto& spec) {
    auto result = spec.read(call);
    if (!result.value) {
      failure = shell::invalid_argument_error(spec.key, call.name, result.reason);
      return false;
    }
    slot = std::move(result.value);
    return true;
  };
  bool ok = std::apply([&](auto&... slots) { return (read_one(slots, specs) && ...); }, values);
  if (!ok) return Answer::fail(std::move(failure));
  return std::apply([&](auto&... slots) { return body(std::move(*slots)...); }, values);
}

// sync: answered on the call, on the UI thread. async: a task of the shared runtime answers.
// serial: a paste job answers, on the paste thread in call order (paste/paste_worker.hpp). A paste
// waits for the clipboard's owner, which may be our own web view, and GTK answers for it only on
// the UI thread; a Return must follow the paste called before it.
enum class Mode { sync, async, serial };

struct Command {
  std::string_view name;
  Mode mode;
  Answer (*run)(const CommandCall&);
};

constexpr Mode sync = Mode::sync;
constexpr Mode async = Mode::async;
constexpr Mode serial = Mode::serial;

// ---- The command table: name, mode, then the body with its arguments in reading order ----
// clang-format off
constexpr Command kCommands[] = {
  {"open_url", sync, [](const CommandCall& c) { return run(c, open_url, Text{"url"}); }},
  {"app_icon", sync, [](const CommandCall& c) { return run(c, app_icon, Text{"bundleId"}); }},
  {"show_main", sync, [](const CommandCall& c) { return run(c, show_main, AppArg{}); }},
  {"paste_text", serial, [](const CommandCall& c) { return run(c, paste::paste_text, Text{"text"}); }},
  {"sound_play", sync, [](const CommandCall& c) { return run(c, sound::sound_play, SoundArg{"sound"}, StyleArg{"style"}); }},
  {"hotkey_sent", sync, [](const CommandCall& c) { return run(c, hotkey::hotkey_sent); }},
  {"edits_field", async, [](const CommandCall& c) { return run(c, edits::edits_field); }},
  {"edits_watch", async, [](const CommandCall& c) { return run(c, edits::edits_watch, U32{"id"}, Text{"pasted"}); }},
  {"media_pause", async, [](const CommandCall& c) { return run(c, media::media_pause); }},
  {"account_load", sync, [](const CommandCall& c) { return run(c, account_load, AppArg{}); }},
  {"account_save", sync, [](const CommandCall& c) { return run(c, account_save, AppArg{}, OptionalText{"json"}); }},
  {"overlay_show", sync, [](const CommandCall& c) { return run(c, overlay::overlay_show, AppArg{}, Flag{"visible"}); }},
  {"overlay_drag", sync, [](const CommandCall& c) { return run(c, overlay::overlay_drag, AppArg{}); }},
  {"overlay_drop", sync, [](const CommandCall& c) { return run(c, overlay::overlay_drop, AppArg{}); }},
  {"hotkey_start", sync, [](const CommandCall& c) { return run(c, hotkey::hotkey_start, AppArg{}); }},
  {"paste_return", serial, [](const CommandCall& c) { return run(c, paste::paste_return); }},
  {"context_read", async, [](const CommandCall& c) { return run(c, context::context_read, U32{"pid"}, Flag{"chat"}, U64{"limit"}); }},
  {"edits_cancel", sync, [](const CommandCall& c) { return run(c, edits::edits_cancel); }},
  {"media_resume", sync, [](const CommandCall& c) { return run(c, media::media_resume); }},
  {"update_state", sync, [](const CommandCall& c) { return run(c, update::update_state, AppArg{}); }},
  {"overlay_place", sync, [](const CommandCall& c) { return run(c, overlay::overlay_place, AppArg{}, SlotArg{"slot"}); }},
  {"recorder_stop", async, [](const CommandCall& c) { return run(c, recorder::recorder_stop); }},
  {"recorder_mute", sync, [](const CommandCall& c) { return run(c, recorder::recorder_mute, F64{"seconds"}); }},
  {"paste_restore", async, [](const CommandCall& c) { return run(c, paste::paste_restore); }},
  {"hotkey_capture", sync, [](const CommandCall& c) { return run(c, hotkey::hotkey_capture); }},
  {"recorder_start", async, [](const CommandCall& c) { return run(c, recorder::recorder_start, F64{"after"}, ChannelArg{"channel"}); }},
  {"update_install", sync, [](const CommandCall& c) { return run(c, update::update_install, AppArg{}); }},
  {"clipboard_write", serial, [](const CommandCall& c) { return run(c, paste::clipboard_write, Text{"text"}); }},
  {"launch_at_login", sync, [](const CommandCall& c) { return run(c, launch_at_login); }},
  {"reveal_recording", sync, [](const CommandCall& c) { return reveal_recording(c.bytes(), c.header("id")); }},
  {"hotkey_configure", sync, [](const CommandCall& c) { return run(c, hotkey::hotkey_configure, Text{"shortcut"}, Flag{"enabled"}); }},
  {"overlay_hit_rects", sync, [](const CommandCall& c) { return run(c, overlay::overlay_hit_rects, RectsArg{"rects"}); }},
  {"hotkey_set_active", sync, [](const CommandCall& c) { return run(c, hotkey::hotkey_set_active, Flag{"escape"}, U64{"chips"}); }},
  {"context_frontmost", sync, [](const CommandCall& c) { return run(c, context::context_frontmost); }},
  {"context_can_paste", async, [](const CommandCall& c) { return run(c, context::context_can_paste); }},
  {"permissions_status", async, [](const CommandCall& c) { return run(c, context::permissions_status); }},
  {"recorder_keep_ready", sync, [](const CommandCall& c) { return run(c, recorder::recorder_keep_ready, Flag{"ready"}); }},
  {"recorder_microphone", sync, [](const CommandCall& c) { return run(c, recorder::recorder_microphone, Text{"id"}); }},
  {"set_launch_at_login", sync, [](const CommandCall& c) { return run(c, set_launch_at_login, Flag{"on"}); }},
  {"account_claim_scheme", sync, [](const CommandCall& c) { return run(c, account_claim_scheme); }},
  {"recorder_microphones", async, [](const CommandCall& c) { return run(c, recorder::recorder_microphones); }},
  {"context_close_sign_in_tab", async, [](const CommandCall& c) { return run(c, context::context_close_sign_in_tab); }},
  {"context_text_before_cursor", async, [](const CommandCall& c) { return run(c, context::context_text_before_cursor, U64{"limit"}); }},
  {"permissions_request_microphone", sync, [](const CommandCall& c) { return run(c, permissions_request_microphone); }},
  {"permissions_request_accessibility", sync, [](const CommandCall& c) { return run(c, permissions_request_accessibility); }},
};
// clang-format on

constexpr std::size_t kCommandCount = std::size(kCommands);
constexpr std::size_t kShortestName = 8;
constexpr std::size_t kLongestName = 33;

// Names grouped by length, so a lookup compares only names of the call's length.
struct LengthIndex {
  std::array<std::uint8_t, kCommandCount> order{};
  std::array<std::uint8_t, kLongestName + 2> begin{};  // group of length n: [begin[n], begin[n+1])
};

constexpr LengthIndex make_length_index() {
  LengthIndex index{};
  std::size_t next = 0;
  for (std::size_t length = 0; length <= kLongestName; ++length) {
    index.begin[length] = static_cast<std::uint8_t>(next);
    for (std::size_t i = 0; i < kCommandCount; ++i)
      if (kCommands[i].name.size() == length) index.order[next++] = static_cast<std::uint8_t>(i);
  }
  index.begin[kLongestName + 1] = static_cast<std::uint8_t>(next);
  return index;
}
constexpr LengthIndex kByLength = make_length_index();

constexpr bool table_is_sound() {
  if (kCommandCount != 45) return false;
  if (kByLength.begin[kLongestName + 1] != kCommandCount) return false;  // every name in range
  if (kByLength.begin[kShortestName] != 0) return false;
  std::size_t largest = 0;
  for (std::size_t n = kShortestName; n <= kLongestName; ++n) {
    std::size_t size = kByLength.begin[n + 1] - kByLength.begin[n];
    largest = size > largest ? size : largest;
  }
  for (std::size_t i = 0; i < kCommandCount; ++i)
    for (std::size_t j = i + 1; j < kCommandCount; ++j)
      if (kCommands[i].name == kCommands[j].name) return false;
  return largest == 11;
}
static_assert(table_is_sound(), "45 unique names of 8 to 33 bytes, at most 11 of one length");

const Command* find_command(std::string_view name) {
  if (name.size() < kShortestName || name.size() > kLongestName) return nullptr;
  for (std::size_t i = kByLength.begin[name.size()]; i < kByLength.begin[name.size() + 1]; ++i) {
    const Command& command = kCommands[kByLength.order[i]];
    if (command.name == name) return &command;
  }
  return nullptr;
}

// Bodies must not throw; this keeps a stray exception from crossing into the shell's callbacks.
Answer run_guarded(const Command& command, const CommandCall& call) noexcept {
  try {
    return command.run(call);
  } catch (const std::exception& e) {
    return Answer::fail(std::string("internal error: ") + e.what());
  } catch (...) {
    return Answer::fail("internal error");
  }
}

}  // namespace

bool is_program_command(std::string_view name) {
  return find_command(name) != nullptr;
}

namespace {

bool dispatch(CommandCall& call, const TaskSpawner& spawn_async, const TaskSpawner& post_serial) {
  const Command* command = find_command(call.name);
  if (!command) return false;
  if (command->mode == Mode::sync) {
    call.reply.answer(run_guarded(*command, call));
    return true;
  }
  // The task owns the whole call, reply included, and answers even when an argument fails.
  auto owned = std::make_shared<CommandCall>(std::move(call));
  auto task = [command, owned] { owned->reply.answer(run_guarded(*command, *owned)); };
  if (command->mode == Mode::serial) {
    post_serial(std::move(task));
  } else {
    spawn_async(std::move(task));
  }
  return true;
}

}  // namespace

bool dispatch_command(CommandCall& call) {
  return dispatch(call, shell::spawn_async_task, paste::post_paste_job);
}

bool dispatch_command(CommandCall& call, const TaskSpawner& spawn) {
  return dispatch(call, spawn, spawn);
}

}  // namespace app
