#include "paste/x11/x11_clipboard.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <variant>
#include <vector>

#include "paste/uri_list.hpp"

namespace paste {
namespace {

using Clock = std::chrono::steady_clock;

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using Event = std::unique_ptr<xcb_generic_event_t, FreeDeleter>;
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

int event_type(const xcb_generic_event_t* ev) {
  return ev->response_type & 0x7f;
}

// Server times wrap after 49 days, so they are compared as a signed difference.
bool not_before(xcb_timestamp_t t, xcb_timestamp_t reference) {
  return static_cast<std::int32_t>(t - reference) >= 0;
}

enum AtomId {
  kClipboard,
  kTargets,
  kTimestamp,
  kIncr,
  kUtf8String,
  kText,
  kTextPlainUtf8,
  kTextPlain,
  kImagePng,
  kUriList,
  kCopiedFiles,
  kTransferProperty,
  kTimeProperty,
  kAtomCount
};
constexpr const char* kAtomNames[kAtomCount] = {"CLIPBOARD",
                                                "TARGETS",
                                                "TIMESTAMP",
                                                "INCR",
                                                "UTF8_STRING",
                                                "TEXT",
                                                "text/plain;charset=utf-8",
                                                "text/plain",
                                                "image/png",
                                                "text/uri-list",
                                                "x-special/gnome-copied-files",
                                                "QUILLO_CLIPBOARD_TRANSFER",
                                                "QUILLO_CLIPBOARD_TIME"};

// One target we answer, with the type its data is announced as.
struct Offer {
  xcb_atom_t target;
  xcb_atom_t type;
  std::shared_ptr<const std::string> data;
};

// The content we own: as it was set (our own reads answer from it) and as it is offered.
using Source = std::variant<std::string, ClipboardImage, FileList>;
struct Owned {
  Source source;
  std::vector<Offer> offers;
  xcb_timestamp_t since;
};

// Content too large for one request, handed to a reader chunk by chunk.
struct OutgoingTransfer {
  xcb_window_t requestor;
  xcb_atom_t property;
  xcb_atom_t type;
  std::shared_ptr<const std::string> data;
  std::size_t offset;
  Clock::time_point deadline;
};

struct Received {
  xcb_atom_t type;
  std::uint8_t format;
  std::string data;
};
enum class Failure { refused, timed_out };
using Conversion = std::variant<Received, Failure>;

bool contains(const std::vector<xcb_atom_t>& atoms, xcb_atom_t atom) {
  return std::find(atoms.begin(), atoms.end(), atom) != atoms.end();
}

}  // namespace

std::string latin1_to_utf8(std::string_view latin1) {
  std::string out;
  out.reserve(latin1.size());
  for (unsigned char c : latin1) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string utf8_to_latin1(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    auto c = static_cast<unsigned char>(utf8[i]);
    std::size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
    std::size_t end = i + 1;
    while (end < utf8.size() && end < i + length &&
           (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) {
      ++end;
    }
    if (length == 1) {
      out += static_cast<char>(c);
    } else if (length == 2 && end == i + 2 && c >= 0xC2) {
      out +=
          static_cast<char>(((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F));
    } else {
      out += '?';
    }
    i = end;
  }
  return out;
}

struct X11Clipboard::Impl {
  Impl(std::string name, X11ClipboardTimings t, std::string selection)
      : display_name(std::move(name)),
        selection_name(std::move(selection)),
        timings(t),
        wake_fd(eventfd(0, EFD_CLOEXEC)) {
    thread = std::thread([this] { run(); });
  }

  ~Impl() {
    {
      std::lock_guard lock(queue_mutex);
      stopping = true;
    }
    wake();
    thread.join();
    close(wake_fd);
  }

  // Runs `work` on the clipboard thread and waits for its result; on that thread (a sitting's
  // steps), at once.
  template <class Work>
  auto call(Work work) -> decltype(work()) {
    if (std::this_thread::get_id() == thread.get_id()) return work();
    auto task = std::make_shared<std::packaged_task<decltype(work())()>>(std::move(work));
    auto result = task->get_future();
    {
      std::lock_guard lock(queue_mutex);
      queue.push_back([task] { (*task)(); });
    }
    wake();
    return result.get();
  }

  void wake() {
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = write(wake_fd, &one, sizeof one);
  }

  // ---- the thread ---------------------------------------------------------------------------

  void run() {
    for (;;) {
      std::deque<std::function<void()>> tasks;
      {
        std::lock_guard lock(queue_mutex);
        tasks.swap(queue);
        if (stopping && tasks.empty()) break;
      }
      for (auto& task : tasks) task();
      if (connected()) {
        xcb_flush(conn);
        while (Event ev{xcb_poll_for_event(conn)}) dispatch(ev.get());
        expire_transfers();
        xcb_flush(conn);
      }
      pollfd fds[2] = {{wake_fd, POLLIN, 0},
                       {connected() ? xcb_get_file_descriptor(conn) : -1, POLLIN, 0}};
      poll(fds, 2, poll_timeout());
      if (fds[0].revents & POLLIN) {
        std::uint64_t count;
        [[maybe_unused]] auto got = read(wake_fd, &count, sizeof count);
      }
    }
    disconnect();
  }

  int poll_timeout() const {
    if (transfers.empty()) return -1;
    auto earliest = transfers.front().deadline;
    for (const auto& t : transfers) earliest = std::min(earliest, t.deadline);
    auto left = std::chrono::ceil<std::chrono::milliseconds>(earliest - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 1, 60'000));
  }

  bool connected() const { return conn != nullptr && xcb_connection_has_error(conn) == 0; }

  bool connect() {
    if (connected()) return true;
    disconnect();
    int screen_number = 0;
    conn = xcb_connect(display_name.empty() ? nullptr : display_name.c_str(), &screen_number);
    if (xcb_connection_has_error(conn)) {
      disconnect();
      return false;
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(conn));
    for (int i = 0; i < screen_number && screens.rem > 0; ++i) xcb_screen_next(&screens);
    if (screens.rem == 0) {
      disconnect();
      return false;
    }
    window = xcb_generate_id(conn);
    std::uint32_t event_mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, window, screens.data->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &event_mask);
    xcb_intern_atom_cookie_t cookies[kAtomCount];
    for (int i = 0; i < kAtomCount; ++i) {
      const char* name = i == kClipboard ? selection_name.c_str() : kAtomNames[i];
      cookies[i] = xcb_intern_atom(conn, 0, std::strlen(name), name);
    }
    bool all = true;
    for (int i = 0; i < kAtomCount; ++i) {
      Reply<xcb_intern_atom_reply_t> reply{xcb_intern_atom_reply(conn, cookies[i], nullptr)};
      if (reply) atoms[i] = reply->atom;
      all = all && reply != nullptr;
    }
    if (!all) {
      disconnect();
      return false;
    }
    std::size_t max_request = std::size_t{xcb_get_maximum_request_length(conn)} * 4;
    chunk = std::min(kMaxChunk, max_request > 2048 ? max_request - 1024 : std::size_t{1024});
    return true;
  }

  void disconnect() {
    if (conn != nullptr) xcb_disconnect(conn);
    conn = nullptr;
    owned.reset();
    transfers.clear();
  }

  // Waits for the first event that `matches`, serving every other event meanwhile.
  template <class Matches>
  Event wait_for(Matches matches, Clock::time_point deadline) {
    for (;;) {
      xcb_flush(conn);
      while (Event ev{xcb_poll_for_event(conn)}) {
        if (matches(ev.get())) return ev;
        dispatch(ev.get());
      }
      if (xcb_connection_has_error(conn)) return nullptr;
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return nullptr;
      pollfd fd{xcb_get_file_descriptor(conn), POLLIN, 0};
      poll(&fd, 1, static_cast<int>(std::min<long long>(left, 60'000)));
    }
  }

  void dispatch(const xcb_generic_event_t* ev) {
    switch (event_type(ev)) {
      case XCB_SELECTION_REQUEST:
        serve(*reinterpret_cast<const xcb_selection_request_event_t*>(ev));
        break;
      case XCB_SELECTION_CLEAR: {
        auto* clear = reinterpret_cast<const xcb_selection_clear_event_t*>(ev);
        if (clear->selection == atoms[kClipboard] && clear->owner == window && owned &&
            not_before(clear->time, owned->since)) {
          owned.reset();
        }
        break;
      }
      case XCB_PROPERTY_NOTIFY:
        continue_transfer(*reinterpret_cast<const xcb_property_notify_event_t*>(ev));
        break;
      default:
        // Errors land here too: a reader's window may vanish in the middle of a transfer.
        break;
    }
  }

  // ---- serving ------------------------------------------------------------------------------

  void serve(const xcb_selection_request_event_t& request) {
    xcb_atom_t property = request.property == XCB_NONE ? request.target : request.property;
    bool answered = false;
    if (request.selection == atoms[kClipboard] && request.owner == window && owned &&
        (request.time == XCB_CURRENT_TIME || not_before(request.time, owned->since))) {
      answered = true;
      if (request.target == atoms[kTargets]) {
        std::vector<xcb_atom_t> targets = {atoms[kTargets], atoms[kTimestamp]};
        for (const auto& offer : owned->offers) targets.push_back(offer.target);
        xcb_change_property(conn, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM,
                            32, targets.size(), targets.data());
      } else if (request.target == atoms[kTimestamp]) {
        xcb_change_property(conn, XCB_PROP_MODE_REPLACE, request.requestor, property,
                            XCB_ATOM_INTEGER, 32, 1, &owned->since);
      } else if (auto* offer = find_offer(request.target)) {
        if (offer->data->size() > chunk) {
          start_transfer(request.requestor, property, *offer);
        } else {
          xcb_change_property(conn, XCB_PROP_MODE_REPLACE, request.requestor, property, offer->type,
                              8, offer->data->size(), offer->data->data());
        }
      } else {
        answered = false;
      }
    }
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = answered ? property : XCB_NONE;
    char event[32] = {};  // the request always carries 32 bytes
    std::memcpy(event, &notify, sizeof notify);
    xcb_send_event(conn, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, event);
    xcb_flush(conn);
  }

  const Offer* find_offer(xcb_atom_t target) const {
    for (const auto& offer : owned->offers) {
      if (offer.target == target) return &offer;
    }
    return nullptr;
  }

  void start_transfer(xcb_window_t requestor, xcb_atom_t property, const Offer& offer) {
    std::uint32_t event_mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(conn, requestor, XCB_CW_EVENT_MASK, &event_mask);
    auto size = static_cast<std::uint32_t>(std::min<std::size_t>(offer.data->size(), UINT32_MAX));
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, requestor, property, atoms[kIncr], 32, 1,
                        &size);
    std::erase_if(transfers, [&](const OutgoingTransfer& t) {
      return t.requestor == requestor && t.property == property;
    });
    transfers.push_back(
        {requestor, property, offer.type, offer.data, 0, Clock::now() + timings.transfer_idle});
  }

  // The reader deleted the property: it wants the next chunk, or the empty end marker.
  void continue_transfer(const xcb_property_notify_event_t& ev) {
    if (ev.state != XCB_PROPERTY_DELETE) return;
    auto it = std::find_if(transfers.begin(), transfers.end(), [&](const OutgoingTransfer& t) {
      return t.requestor == ev.window && t.property == ev.atom;
    });
    if (it == transfers.end()) return;
    std::size_t size = std::min(chunk, it->data->size() - it->offset);
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, it->requestor, it->property, it->type, 8, size,
                        it->data->data() + it->offset);
    if (size == 0) {
      auto requestor = it->requestor;
      transfers.erase(it);
      stop_watching(requestor);
    } else {
      it->offset += size;
      it->deadline = Clock::now() + timings.transfer_idle;
    }
    xcb_flush(conn);
  }

  void expire_transfers() {
    auto now = Clock::now();
    std::vector<xcb_window_t> ended;
    std::erase_if(transfers, [&](const OutgoingTransfer& t) {
      if (t.deadline > now) return false;
      ended.push_back(t.requestor);
      return true;
    });
    for (auto requestor : ended) stop_watching(requestor);
  }

  void stop_watching(xcb_window_t requestor) {
    bool still_used =
        std::any_of(transfers.begin(), transfers.end(),
                    [&](const OutgoingTransfer& t) { return t.requestor == requestor; });
    if (still_used) return;
    std::uint32_t no_events = 0;
    xcb_change_window_attributes(conn, requestor, XCB_CW_EVENT_MASK, &no_events);
  }

  // ---- owning -------------------------------------------------------------------------------

  // A server time stamp, from the notification of an empty append to our own window's property.
  std::optional<xcb_timestamp_t> server_time() {
    xcb_change_property(conn, XCB_PROP_MODE_APPEND, window, atoms[kTimeProperty], XCB_ATOM_STRING,
                        8, 0, nullptr);
    auto ev = wait_for(
        [&](const xcb_generic_event_t* e) {
          if (event_type(e) != XCB_PROPERTY_NOTIFY) return false;
          auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(e);
          return p->window == window && p->atom == atoms[kTimeProperty];
        },
        Clock::now() + timings.reply);
    if (!ev) return std::nullopt;
    return reinterpret_cast<const xcb_property_notify_event_t*>(ev.get())->time;
  }

  std::optional<xcb_window_t> current_owner() {
    Reply<xcb_get_selection_owner_reply_t> reply{xcb_get_selection_owner_reply(
        conn, xcb_get_selection_owner(conn, atoms[kClipboard]), nullptr)};
    if (!reply) return std::nullopt;
    return reply->owner;
  }

  bool own(Source source, std::vector<Offer> offers) {
    auto time = server_time();
    if (!time) return false;
    owned = Owned{std::move(source), std::move(offers), *time};
    xcb_set_selection_owner(conn, window, atoms[kClipboard], *time);
    if (current_owner() != window) {
      owned.reset();
      return false;
    }
    return true;
  }

  std::shared_ptr<const std::string> share(std::string data) {
    return std::make_shared<const std::string>(std::move(data));
  }

  bool set_text(const std::string& text) {
    if (!connect()) return false;
    auto utf8 = share(text);
    auto latin1 = share(utf8_to_latin1(text));
    std::vector<Offer> offers = {
        {atoms[kUtf8String], atoms[kUtf8String], utf8},
        {atoms[kTextPlainUtf8], atoms[kTextPlainUtf8], utf8},
        {XCB_ATOM_STRING, XCB_ATOM_STRING, latin1},
        {atoms[kText], atoms[kUtf8String], utf8},
        {atoms[kTextPlain], atoms[kTextPlain], utf8},
    };
    return own(text, std::move(offers));
  }

  bool set_image(const ClipboardImage& image) {
    if (!connect()) return false;
    auto type = intern(image.mime_type);
    if (!type) return false;
    auto data = share(std::string(image.data.begin(), image.data.end()));
    return own(image, {{*type, *type, data}});
  }

  bool set_file_list(const FileList& paths) {
    if (!connect()) return false;
    std::vector<Offer> offers = {
        {atoms[kUriList], atoms[kUriList], share(format_file_uri_list(paths))},
        {atoms[kCopiedFiles], atoms[kCopiedFiles], share(format_copied_files(paths))},
    };
    return own(paths, std::move(offers));
  }

  bool clear() {
    if (!connect()) return false;
    auto time = server_time();
    if (!time) return false;
    owned.reset();
    xcb_set_selection_owner(conn, XCB_NONE, atoms[kClipboard], *time);
    return current_owner().has_value();
  }

  std::optional<xcb_atom_t> intern(const std::string& name) {
    Reply<xcb_intern_atom_reply_t> reply{
        xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 0, name.size(), name.data()), nullptr)};
    if (!reply) return std::nullopt;
    return reply->atom;
  }

  // ---- reading ------------------------------------------------------------------------------

  // Who holds the clipboard: nobody, us (answered from what we set), or another client.
  enum class Holder { nobody, us, other };

  Holder holder() {
    if (!connect()) return Holder::nobody;
    auto owner = current_owner();
    if (!owner) return Holder::nobody;
    if (*owner != window) owned.reset();  // its SelectionClear may still be on the way
    if (*owner == window && owned) return Holder::us;
    if (*owner == XCB_NONE || *owner == window) return Holder::nobody;
    other_owner = *owner;
    return Holder::other;
  }

  Reply<xcb_get_property_reply_t> take_property() {
    return Reply<xcb_get_property_reply_t>{
        xcb_get_property_reply(conn,
                               xcb_get_property(conn, 1, window, atoms[kTransferProperty],
                                                XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4),
                               nullptr)};
  }

  static std::string property_bytes(const xcb_get_property_reply_t* reply) {
    auto* data = static_cast<const char*>(xcb_get_property_value(reply));
    return std::string(data, xcb_get_property_value_length(reply));
  }

  // Asks the owner for one target and collects the answer, in INCR chunks if it sends them so.
  Conversion convert(xcb_atom_t target, xcb_timestamp_t time) {
    xcb_delete_property(conn, window, atoms[kTransferProperty]);
    xcb_convert_selection(conn, window, atoms[kClipboard], target, atoms[kTransferProperty], time);
    auto ev = wait_for(
        [&](const xcb_generic_event_t* e) {
          if (event_type(e) != XCB_SELECTION_NOTIFY) return false;
          auto* n = reinterpret_cast<const xcb_selection_notify_event_t*>(e);
          return n->requestor == window && n->selection == atoms[kClipboard] &&
                 n->target == target && (n->time == time || n->time == XCB_CURRENT_TIME);
        },
        Clock::now() + timings.reply);
    if (!ev) return Failure::timed_out;
    if (reinterpret_cast<const xcb_selection_notify_event_t*>(ev.get())->property == XCB_NONE) {
      return Failure::refused;
    }
    auto reply = take_property();
    if (!reply) return Failure::timed_out;
    if (reply->type != atoms[kIncr]) {
      return Received{reply->type, reply->format, property_bytes(reply.get())};
    }
    // Deleting the INCR announcement (done by the read above) asks for the first chunk.
    Received whole{XCB_NONE, 8, {}};
    for (;;) {
      auto chunk_ready = wait_for(
          [&](const xcb_generic_event_t* e) {
            if (event_type(e) != XCB_PROPERTY_NOTIFY) return false;
            auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(e);
            return p->window == window && p->atom == atoms[kTransferProperty] &&
                   p->state == XCB_PROPERTY_NEW_VALUE;
          },
          Clock::now() + timings.reply);
      if (!chunk_ready) return Failure::timed_out;
      auto part = take_property();
      if (!part) return Failure::timed_out;
      if (xcb_get_property_value_length(part.get()) == 0) return whole;
      whole.type = part->type;
      whole.format = part->format;
      whole.data += property_bytes(part.get());
    }
  }

  struct Remote {
    xcb_timestamp_t time;
    std::optional<std::vector<xcb_atom_t>> targets;  // none when the owner does not list them
  };

  // Starts a read from another client; none when it does not answer at all.
  std::optional<Remote> remote() {
    // In a sitting the owner's list holds for every read while the owner is the same window: one
    // that took the clipboard anew refuses conversions stamped before that.
    if (sitting && sitting->asked && sitting->owner == other_owner) return sitting->remote;
    auto asked = ask_remote();
    if (sitting) *sitting = Sitting{true, other_owner, asked};
    return asked;
  }

  std::optional<Remote> ask_remote() {
    // A paste reads up to three kinds in a row: an owner that just failed to answer is not
    // asked again at once, so a hung application costs one time-out, not three.
    if (silent_owner == other_owner && Clock::now() < silent_until) return std::nullopt;
    auto time = server_time();
    if (!time) return std::nullopt;
    auto answer = convert(atoms[kTargets], *time);
    if (auto* refused = std::get_if<Failure>(&answer)) {
      if (*refused == Failure::refused) return Remote{*time, std::nullopt};
      silent_owner = other_owner;
      silent_until = Clock::now() + timings.reply;
      return std::nullopt;
    }
    auto& received = std::get<Received>(answer);
    std::vector<xcb_atom_t> targets(received.data.size() / 4);
    if (received.format == 32)
      std::memcpy(targets.data(), received.data.data(), targets.size() * 4);
    return Remote{*time, std::move(targets)};
  }

  // The first of `wanted` that the owner lists (every one in turn when it lists none) and answers.
  std::optional<Received> fetch_first(const Remote& owner, const std::vector<xcb_atom_t>& wanted) {
    for (auto target : wanted) {
      if (owner.targets && !contains(*owner.targets, target)) continue;
      auto answer = convert(target, owner.time);
      if (auto* received = std::get_if<Received>(&answer)) return std::move(*received);
      if (std::get<Failure>(answer) == Failure::timed_out) return std::nullopt;
    }
    return std::nullopt;
  }

  std::optional<std::string> read_text() {
    auto who = holder();
    if (who == Holder::us) {
      if (auto* text = std::get_if<std::string>(&owned->source)) return *text;
      return std::nullopt;
    }
    if (who == Holder::nobody) return std::nullopt;
    auto owner = remote();
    if (!owner) return std::nullopt;
    auto text = fetch_first(*owner, {atoms[kUtf8String], atoms[kTextPlainUtf8], XCB_ATOM_STRING,
                                     atoms[kText], atoms[kTextPlain]});
    if (!text) return std::nullopt;
    if (text->type == XCB_ATOM_STRING) return latin1_to_utf8(text->data);
    return std::move(text->data);
  }

  std::optional<FileList> read_file_list() {
    auto who = holder();
    if (who == Holder::us) {
      if (auto* files = std::get_if<FileList>(&owned->source)) return *files;
      return std::nullopt;
    }
    if (who == Holder::nobody) return std::nullopt;
    auto owner = remote();
    if (!owner) return std::nullopt;
    auto list = fetch_first(*owner, {atoms[kUriList]});
    if (!list) return std::nullopt;
    return parse_file_uri_list(list->data);
  }

  std::optional<ClipboardImage> read_image() {
    auto who = holder();
    if (who == Holder::us) {
      if (auto* image = std::get_if<ClipboardImage>(&owned->source)) return *image;
      return std::nullopt;
    }
    if (who == Holder::nobody) return std::nullopt;
    auto owner = remote();
    if (!owner) return std::nullopt;
    // PNG first; otherwise whichever image type the owner lists first.
    std::vector<xcb_atom_t> wanted = {atoms[kImagePng]};
    std::vector<std::string> names = {"image/png"};
    if (owner->targets) {
      std::vector<xcb_get_atom_name_cookie_t> cookies;
      for (auto target : *owner->targets) cookies.push_back(xcb_get_atom_name(conn, target));
      for (std::size_t i = 0; i < cookies.size(); ++i) {
        Reply<xcb_get_atom_name_reply_t> reply{xcb_get_atom_name_reply(conn, cookies[i], nullptr)};
        if (!reply) continue;
        std::string name(xcb_get_atom_name_name(reply.get()),
                         xcb_get_atom_name_name_length(reply.get()));
        if (name.starts_with("image/") && (*owner->targets)[i] != atoms[kImagePng]) {
          wanted.push_back((*owner->targets)[i]);
          names.push_back(name);
        }
      }
    }
    for (std::size_t i = 0; i < wanted.size(); ++i) {
      if (auto image = fetch_first(*owner, {wanted[i]})) {
        return ClipboardImage{names[i],
                              std::vector<std::uint8_t>(image->data.begin(), image->data.end())};
      }
    }
    return std::nullopt;
  }

  const std::string display_name;
  const std::string selection_name;  // CLIPBOARD, or PRIMARY
  const X11ClipboardTimings timings;
  const int wake_fd;
  std::mutex queue_mutex;
  std::deque<std::function<void()>> queue;
  bool stopping = false;
  std::thread thread;

  // Owned by the clipboard thread.
  xcb_connection_t* conn = nullptr;
  xcb_window_t window = XCB_NONE;
  xcb_atom_t atoms[kAtomCount] = {};
  std::size_t chunk = kMaxChunk;
  std::optional<Owned> owned;
  std::vector<OutgoingTransfer> transfers;
  xcb_window_t other_owner = XCB_NONE;  // the other client that held the clipboard last we looked
  xcb_window_t silent_owner = XCB_NONE;
  Clock::time_point silent_until;
  // While a sitting runs: the owner asked last in it and its answer.
  struct Sitting {
    bool asked = false;
    xcb_window_t owner = XCB_NONE;
    std::optional<Remote> remote;
  };
  std::optional<Sitting> sitting;
};

X11Clipboard::X11Clipboard(std::string display_name, X11ClipboardTimings timings,
                           std::string selection)
    : impl_(std::make_unique<Impl>(std::move(display_name), timings, std::move(selection))) {}

X11Clipboard::~X11Clipboard() = default;

std::optional<FileList> X11Clipboard::read_file_list() {
  return impl_->call([this] { return impl_->read_file_list(); });
}

std::optional<std::string> X11Clipboard::read_text() {
  return impl_->call([this] { return impl_->read_text(); });
}

std::optional<ClipboardImage> X11Clipboard::read_image() {
  return impl_->call([this] { return impl_->read_image(); });
}

bool X11Clipboard::set_text(const std::string& text) {
  return impl_->call([&] { return impl_->set_text(text); });
}

bool X11Clipboard::set_image(const ClipboardImage& image) {
  return impl_->call([&] { return impl_->set_image(image); });
}

bool X11Clipboard::set_file_list(const FileList& paths) {
  return impl_->call([&] { return impl_->set_file_list(paths); });
}

bool X11Clipboard::clear() {
  return impl_->call([this] { return impl_->clear(); });
}

void X11Clipboard::in_one_sitting(const std::function<void()>& steps) {
  impl_->call([&] {
    impl_->sitting.emplace();
    try {
      steps();
    } catch (...) {
      impl_->sitting.reset();
      throw;
    }
    impl_->sitting.reset();
  });
}

}  // namespace paste
