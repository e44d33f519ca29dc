/*
 * Turns a named call with JSON arguments into a typed function call. A compile-time table gives
 * each name a mode, a lane and a small function, which as a rule lists its argument kinds and
 * leaves the rest to run(): read them in order, then call the body or answer the first failure.
 * dispatch_command finds the row through an index by name length, runs sync commands on the spot
 * and moves other calls into a task for the runner. The reply travels inside the call, so whoever
 * owns the call can answer it, also after dispatch_command has returned.
 */
#include "app/dispatcher.hpp"

#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <tuple>

#include "app/commands.hpp"
#include "app/links.hpp"
#include "context/commands.hpp"
#include "edits/commands.hpp"
#include "hotkey/commands.hpp"
#include "media/commands.hpp"
#include "overlay/commands.hpp"
#include "overlay/types.hpp"
#include "paste/commands.hpp"
#include "recorder/commands.hpp"
#include "shell/args.hpp"
#include "shell/runtime.hpp"
#include "sound/commands.hpp"
#include "update/commands.hpp"

namespace app {

namespace {

using shell::Answer;
using shell::CommandCall;
using shell::Json;

// ---- Argument kinds: each reads one key of the call ----

template <class T>
using Read = common::Result<T>;

// The shape run() expects of an argument kind: a `type`, a `key` and a `read(call)` that gives a
// Result. The reader is a template argument, so an object holds only its key and a table row can
// write Text{"url"}.
template <class T, Read<T> (*Reader)(const Json*)>
struct Arg {
  using type = T;
  std::string_view key;
  Read<T> read(const CommandCall& call) const { return shell::read_command_arg(call, key, Reader); }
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
  // Only a missing key is caught before the module's reader; a JSON null is passed to it like
  // other values. Since the reader gives no reason, the message is built here from what was
  // expected and what came.
  Read<T> read(const CommandCall& call) const {
    return shell::read_command_arg(call, key, [this](const Json* value) -> Read<T> {
      if (!value) return common::fail("missing required key");
      if (auto v = Reader(*value)) return std::move(*v);
      return common::fail(std::string("expected ") + expectation + ", found " +
                          shell::describe_json(*value));
    });
  }
};
// The derived kinds fix the reader and the expectation text, so a row gives only the key. A new
// module type needs a struct like this one.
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
  Read<type> read(const CommandCall& call) const {
    return shell::read_command_arg(call, key, [](const Json* value) -> Read<type> {
      if (!value) return common::fail("missing required key");
      return overlay::read_rects(*value);
    });
  }
};

// The surfaces the overlay page paints; absent when the page leaves the window's shape alone.
struct SurfacesArg {
  using type = std::optional<std::vector<overlay::Surface>>;
  std::string_view key;
  Read<type> read(const CommandCall& call) const {
    return shell::read_command_arg(call, key, [](const Json* value) -> Read<type> {
      // Absent and null both succeed with an empty optional. An empty list is different: it goes
      // to the reader, and the body can tell it from "leave alone".
      if (!value || value->is_null()) return type{};
      auto surfaces = overlay::read_surfaces(*value);
      if (!surfaces) return common::fail(surfaces.take_error());
      return type{std::move(*surfaces)};
    });
  }
};

// The page's channel reference, opened as the native end of that channel.
struct ChannelArg {
  using type = shell::UiChannelPtr;
  std::string_view key;
  // Unlike most kinds, this read has an effect, as it opens the channel. recorder_start therefore
  // lists it last: a bad "after" number fails first and no channel is opened for a body that will
  // not run.
  Read<type> read(const CommandCall& call) const {
    auto id = shell::read_command_arg(call, key, shell::read_channel_id);
    if (!id) return common::fail(id.take_error());
    // A call without an opener and an opener that returns null end in the same failure.
    shell::UiChannelPtr channel = call.open_channel ? call.open_channel(*id) : nullptr;
    if (!channel) return common::fail("the channel's page is gone");
    return channel;
  }
};

// The application that owns the invoking web view; no key, never fails.
struct AppArg {
  using type = shell::ShellHandlePtr;
  // run() names `spec.key` in its failure branch for each kind, so the member has to exist even on
  // kinds that cannot fail.
  std::string_view key = "app";
  // A null handle is passed on as it is, so a body has to check it, as account_load does.
  Read<type> read(const CommandCall& call) const { return call.app; }
};

// A service the body works on; never fails.
template <class T>
struct Use {
  using type = std::reference_wrapper<T>;
  // run() stores arguments in std::optional, which cannot hold a plain reference. The wrapper
  // converts back to T& when the body is called. The service is borrowed and must outlive the
  // task.
  T& service;
  std::string_view key = "service";
  Read<type> read(const CommandCall&) const { return std::ref(service); }
};
// Lets a row write Use{s.links} without naming the service's type.
template <class T>
Use(T&) -> Use<T>;

// When the call arrived, before it waited for its turn; never fails.
struct CalledAt {
  using type = std::chrono::steady_clock::time_point;
  std::string_view key = "called";
  Read<type> read(const CommandCall& call) const { return call.arrived; }
};

// The call's reply, for a body that answers later from elsewhere; it must come last, after every
// argument that can fail.
struct ReplyArg {
  using type = shell::Reply;
  std::string_view key = "reply";
  // Takes the call by non-const reference, unlike the other kinds, because it empties
  // `call.reply`. A failure read after this one would have no reply left to carry it.
  Read<type> read(CommandCall& call) const { return std::move(call.reply); }
};

// Reads the arguments in order; the first failure is the answer and the body does not run. A body
// that answers a value has it sent here; a body without one was given the reply.
template <class Body, class... Specs>
void run(CommandCall& call, Body body, const Specs&... specs) {
  // One empty slot per argument, filled as the reads succeed, so the types need no default
  // constructor. For context_read the slots hold a uint32, a bool and a uint64.
  std::tuple<std::optional<typename Specs::type>...> values;
  std::string failure;
  auto read_one = [&](auto& slot, const auto& spec) {
    auto result = spec.read(call);
    if (!result) {
      // The message names both key and command, so the page can see which argument of which call
      // was refused.
      failure = shell::invalid_argument_error(spec.key, call.name, result.error());
      return false;
    }
    slot = std::move(*result);
    return true;
  };
  // The && fold runs left to right and stops at the first false, so later arguments are not read
  // and their effects do not happen. With no arguments it yields true and the body runs at once.
  bool ok = std::apply([&](auto&... slots) { return (read_one(slots, specs) && ...); }, values);
  if (!ok) {
    call.reply.answer(Answer::fail(std::move(failure)));
    return;
  }
  // Reached only when every slot is filled, so the dereferences hold. The values are moved out,
  // which is fine because the body is called once.
  std::apply(
      [&](auto&... slots) {
        // Has to be decided at compile time: a void result could not be passed to answer(), so the
        // other branch must not be instantiated for such a body.
        if constexpr (std::is_void_v<decltype(body(std::move(*slots)...))>)
          body(std::move(*slots)...);
        else
          call.reply.answer(body(std::move(*slots)...));
      },
      values);
}

// `run` is a plain function pointer so that the table can be constexpr; the lambdas in it must
// therefore capture nothing and take all they need from their two parameters.
struct Command {
  std::string_view name;
  Mode mode;
  Lane lane;
  void (*run)(Services&, CommandCall&);
};

// A paste waits for the clipboard's owner, which may be our own web view, and GTK answers for it
// only on the UI thread: the paste commands run on their lane, which also keeps a Return after the
// paste called before it. A recorder start and stop must not overlap.
constexpr Mode sync = Mode::sync;
constexpr Mode async = Mode::async;
constexpr Mode blocking = Mode::blocking;
constexpr Lane anywhere = Lane::none;
constexpr Lane paste_lane = Lane::paste;
constexpr Lane recorder_lane = Lane::recorder;
constexpr Mode serial = Mode::serial;

// ---- The command table: name, mode, lane, then the body with its arguments in reading order ----
using S = Services;
using C = CommandCall;
// clang-format off
constexpr Command kCommands[] = {
  {"open_url", sync, anywhere, [](S& s, C& c) { run(c, open_url, Use{s.links}, Text{"url"}); }},
  {"app_icon", sync, anywhere, [](S&, C& c) { run(c, app_icon, Text{"bundleId"}); }},
  {"show_main", sync, anywhere, [](S&, C& c) { run(c, show_main, AppArg{}); }},
  {"paste_text", serial, paste_lane, [](S& s, C& c) { run(c, paste::paste_text, Use{s.paste}, CalledAt{}, Text{"text"}); }},
  {"sound_play", sync, anywhere, [](S& s, C& c) { run(c, sound::sound_play, Use{s.sounds}, SoundArg{"sound"}, StyleArg{"style"}); }},
  {"hotkey_sent", sync, anywhere, [](S& s, C& c) { run(c, hotkey::hotkey_sent, Use{s.hotkey}); }},
  {"edits_field", async, anywhere, [](S& s, C& c) { run(c, edits::edits_field, Use{s.edits}); }},
  {"edits_watch", blocking, anywhere, [](S& s, C& c) { run(c, edits::edits_watch, Use{s.edits}, U32{"id"}, Text{"pasted"}); }},
  {"media_pause", blocking, anywhere, [](S& s, C& c) { run(c, media::media_pause, Use{s.media}); }},
  {"account_load", blocking, anywhere, [](S&, C& c) { run(c, account_load, AppArg{}); }},
  {"account_save", sync, anywhere, [](S&, C& c) { run(c, account_save, AppArg{}, OptionalText{"json"}); }},
  {"overlay_show", sync, anywhere, [](S& s, C& c) { run(c, overlay::overlay_show, Use{s.overlay}, AppArg{}, Flag{"visible"}); }},
  {"overlay_drag", sync, anywhere, [](S& s, C& c) { run(c, overlay::overlay_drag, Use{s.overlay}, AppArg{}); }},
  {"overlay_drop", sync, anywhere, [](S& s, C& c) { run(c, overlay::overlay_drop, Use{s.overlay}, AppArg{}); }},
  {"hotkey_start", sync, anywhere, [](S& s, C& c) { run(c, hotkey::hotkey_start, Use{s.hotkey}, AppArg{}); }},
  {"paste_return", serial, paste_lane, [](S& s, C& c) { run(c, paste::paste_return, Use{s.paste}); }},
  {"context_read", async, anywhere, [](S&, C& c) { run(c, context::context_read, U32{"pid"}, Flag{"chat"}, U64{"limit"}); }},
  {"edits_cancel", sync, anywhere, [](S& s, C& c) { run(c, edits::edits_cancel, Use{s.edits}); }},
  {"media_resume", sync, anywhere, [](S& s, C& c) { run(c, media::media_resume, Use{s.media}); }},
  {"update_state", sync, anywhere, [](S& s, C& c) { run(c, update::update_state, Use{s.updater}, AppArg{}); }},
  {"overlay_place", sync, anywhere, [](S& s, C& c) { run(c, overlay::overlay_place, Use{s.overlay}, AppArg{}, SlotArg{"slot"}); }},
  {"recorder_stop", serial, recorder_lane, [](S& s, C& c) { run(c, recorder::recorder_stop, Use{s.recorder}); }},
  {"recorder_mute", sync, anywhere, [](S& s, C& c) { run(c, recorder::recorder_mute, Use{s.recorder}, F64{"seconds"}); }},
  {"paste_restore", serial, paste_lane, [](S& s, C& c) { run(c, paste::paste_restore, Use{s.paste}, ReplyArg{}); }},
  {"hotkey_capture", sync, anywhere, [](S& s, C& c) { run(c, hotkey::hotkey_capture, Use{s.hotkey}); }},
  {"recorder_start", serial, recorder_lane, [](S& s, C& c) { run(c, recorder::recorder_start, Use{s.recorder}, CalledAt{}, F64{"after"}, ChannelArg{"channel"}); }},
  {"update_install", sync, anywhere, [](S& s, C& c) { run(c, update::update_install, Use{s.updater}, AppArg{}); }},
  {"clipboard_write", serial, paste_lane, [](S& s, C& c) { run(c, paste::clipboard_write, Use{s.paste}, Text{"text"}); }},
  {"launch_at_login", sync, anywhere, [](S&, C& c) { run(c, launch_at_login); }},
  {"reveal_recording", sync, anywhere, [](S& s, C& c) { c.reply.answer(reveal_recording(s.links, c.bytes(), c.header("id"))); }},
  {"hotkey_configure", sync, anywhere, [](S& s, C& c) { run(c, hotkey::hotkey_configure, Use{s.hotkey}, Text{"shortcut"}, Flag{"enabled"}); }},
  {"overlay_hit_rects", sync, anywhere, [](S& s, C& c) { run(c, overlay::overlay_hit_rects, Use{s.overlay}, RectsArg{"rects"}, SurfacesArg{"surfaces"}); }},
  {"hotkey_set_active", sync, anywhere, [](S& s, C& c) { run(c, hotkey::hotkey_set_active, Use{s.hotkey}, Flag{"escape"}, U64{"chips"}); }},
  {"context_frontmost", sync, anywhere, [](S& s, C& c) { run(c, context::context_frontmost, Use{s.frontmost}); }},
  {"context_can_paste", async, anywhere, [](S&, C& c) { run(c, context::context_can_paste); }},
  {"permissions_status", async, anywhere, [](S&, C& c) { run(c, context::permissions_status); }},
  {"recorder_keep_ready", sync, anywhere, [](S& s, C& c) { run(c, recorder::recorder_keep_ready, Use{s.recorder}, Flag{"ready"}); }},
  {"recorder_microphone", sync, anywhere, [](S& s, C& c) { run(c, recorder::recorder_microphone, Use{s.recorder}, Text{"id"}); }},
  {"set_launch_at_login", sync, anywhere, [](S&, C& c) { run(c, set_launch_at_login, Flag{"on"}); }},
  {"account_claim_scheme", sync, anywhere, [](S&, C& c) { run(c, account_claim_scheme); }},
  {"recorder_microphones", blocking, anywhere, [](S& s, C& c) { run(c, recorder::recorder_microphones, Use{s.audio}); }},
  {"context_close_sign_in_tab", blocking, anywhere, [](S&, C& c) { run(c, context::context_close_sign_in_tab); }},
  {"context_text_before_cursor", async, anywhere, [](S&, C& c) { run(c, context::context_text_before_cursor, U64{"limit"}); }},
  {"permissions_request_microphone", sync, anywhere, [](S&, C& c) { run(c, permissions_request_microphone); }},
  {"permissions_request_accessibility", sync, anywhere, [](S&, C& c) { run(c, permissions_request_accessibility); }},
};
// clang-format on

constexpr std::size_t kCommandCount = std::size(kCommands);
// The length of "open_url". This and the next constant must follow the table: a shorter or longer
// name fails the check below and stops the build.
constexpr std::size_t kShortestName = 8;
// The length of "permissions_request_accessibility". It also sizes LengthIndex::begin.
constexpr std::size_t kLongestName = 33;

// Names grouped by length, so a lookup compares only names of the call's length.
struct LengthIndex {
  // Row numbers of kCommands, sorted by name length. A byte is enough for up to 256 rows.
  std::array<std::uint8_t, kCommandCount> order{};
  // Two more than the longest length: one because lengths count from 0, one for the end of the
  // last group. Valid indexes are 0 to 34.
  std::array<std::uint8_t, kLongestName + 2> begin{};  // group of length n: [begin[n], begin[n+1])
};

// Makes one pass over the table for each length, so rows of equal length keep their table order.
// The two names of 8 bytes fill order[0] and order[1], so begin[8] is 0 and begin[9] is 2;
// show_main, alone with 9 bytes, makes begin[10] 3. The repeated passes cost nothing at run time.
constexpr LengthIndex make_length_index() {
  LengthIndex index{};
  std::size_t next = 0;
  for (std::size_t length = 0; length <= kLongestName; ++length) {
    index.begin[length] = static_cast<std::uint8_t>(next);
    for (std::size_t i = 0; i < kCommandCount; ++i)
      if (kCommands[i].name.size() == length) index.order[next++] = static_cast<std::uint8_t>(i);
  }
  // Closes the last group. Left at 0, it would make the names of 33 bytes impossible to find.
  index.begin[kLongestName + 1] = static_cast<std::uint8_t>(next);
  return index;
}
constexpr LengthIndex kByLength = make_length_index();

// Run by the compiler only. Adding or removing a command means changing the count here, and
// perhaps the largest group and the assertion's text.
constexpr bool table_is_sound() {
  if (kCommandCount != 45) return false;
  if (kByLength.begin[kLongestName + 1] != kCommandCount) return false;  // every name in range
  // begin[8] counts the names shorter than 8 bytes, so it must be zero.
  if (kByLength.begin[kShortestName] != 0) return false;
  std::size_t largest = 0;
  for (std::size_t n = kShortestName; n <= kLongestName; ++n) {
    std::size_t size = kByLength.begin[n + 1] - kByLength.begin[n];
    largest = size > largest ? size : largest;
  }
  // Two rows with one name would leave the second unreachable, since a lookup returns the first
  // match.
  for (std::size_t i = 0; i < kCommandCount; ++i)
    for (std::size_t j = i + 1; j < kCommandCount; ++j)
      if (kCommands[i].name == kCommands[j].name) return false;
  // The largest group is the names of 12 bytes, from account_load to update_state. An exact match
  // keeps the stated limit on comparisons true when the table changes.
  return largest == 11;
}
static_assert(table_is_sound(), "45 unique names of 8 to 33 bytes, at most 11 of one length");

// The range check also guards the index: a name of 33 bytes reads begin[33] and begin[34], the
// last entry. The pointer returned leads into the constant table and stays valid for the whole
// run, so a queued task may keep it.
const Command* find_command(std::string_view name) {
  if (name.size() < kShortestName || name.size() > kLongestName) return nullptr;
  for (std::size_t i = kByLength.begin[name.size()]; i < kByLength.begin[name.size() + 1]; ++i) {
    const Command& command = kCommands[kByLength.order[i]];
    if (command.name == name) return &command;
  }
  return nullptr;
}

// Bodies must not throw; this keeps a stray exception from crossing into the shell's callbacks.
void run_guarded(const Command& command, Services& services, CommandCall& call) noexcept {
  // The function is noexcept, so an exception thrown while a handler below is answering would end
  // the program.
  try {
    command.run(services, call);
  } catch (const std::exception& e) {
    // The body may have answered before it threw, and a call gets only one answer.
    if (!call.reply.answered())
      call.reply.answer(Answer::fail(std::string("internal error: ") + e.what()));
  } catch (...) {
    if (!call.reply.answered()) call.reply.answer(Answer::fail("internal error"));
  }
}

void run_in_program(Services& services, Mode mode, Lane lane, std::function<void()> task) {
  switch (mode) {
    case Mode::sync:
      task();
      return;
    case Mode::async:
      shell::spawn_async_task(std::move(task));
      return;
    case Mode::blocking:
      shell::spawn_blocking_task(std::move(task));
      return;
    // Only the paste lane is tested for, and any other value goes to the recorder's. Serial rows
    // must therefore name one of these two lanes; one left at `anywhere` would queue behind
    // recordings.
    case Mode::serial:
      (lane == Lane::paste ? services.paste.lane : services.recorder_lane).post(std::move(task));
      return;
  }
}

}  // namespace

bool is_program_command(std::string_view name) {
  return find_command(name) != nullptr;
}

bool dispatch_command(Services& services, CommandCall& call, const TaskRunner& run_task) {
  const Command* command = find_command(call.name);
  if (!command) return false;
  // Sync commands bypass the runner, so they are answered or handed on before this returns, and a
  // test's queue does not see them.
  if (command->mode == Mode::sync) {
    run_guarded(*command, services, call);
    return true;
  }
  // The task owns the whole call, reply included, and answers even when an argument fails.
  auto owned = std::make_shared<CommandCall>(std::move(call));
  // std::function accepts only copyable callables, and the shared pointer makes the lambda
  // copyable whatever the call holds. `services` is captured by reference and must outlive every
  // task started here. From now on the caller's `call` is moved from and must not be answered.
  run_task(command->mode, command->lane,
           [command, &services, owned] { run_guarded(*command, services, *owned); });
  return true;
}

// Binds the program's own runner; the lambda is used only during this call, so its reference to
// `services` is short-lived.
bool dispatch_command(Services& services, CommandCall& call) {
  return dispatch_command(services, call,
                          [&services](Mode mode, Lane lane, std::function<void()> task) {
                            run_in_program(services, mode, lane, std::move(task));
                          });
}

}  // namespace app
