// The clipboard thread, the XTest chords and the frontmost query against a real X server (a private
// Xvfb), with xclip as the other clipboard client and a GTK window receiving the pastes.
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "common/injected_keys.hpp"
#include "common/serial_worker.hpp"
#include "context/commands.hpp"
#include "context/x11/x11_focus_source.hpp"
#include "harness.hpp"
#include "paste/commands.hpp"
#include "paste/paste_flow.hpp"
#include "paste/uri_list.hpp"
#include "paste/x11/x11_clipboard.hpp"
#include "paste/x11/xtest_key_sender.hpp"
#include "support/recorded_reply.hpp"

namespace {

using namespace x11test;
using paste::ClipboardImage;
using paste::FileList;
using paste::X11Clipboard;

// One X server for the whole test program; the X11 objects connect to $DISPLAY.
std::optional<Xvfb>& server() {
  // Allocated on first use and never deleted, so the server ends at the `reset()` in `TearDown()`
  // and not at some point during static destruction.
  static auto& s = *new std::optional<Xvfb>;
  return s;
}

// Starts the shared server before the first test and stops it after the last. If xclip or Xvfb is
// missing, `server()` stays empty and the `X11Test` fixture skips its tests.
class XServerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!program_exists("xclip")) return;
    server() = Xvfb::start();
    // Set in our own environment, so that both our X connections and the helper programs started
    // later find the private server.
    if (server()) setenv("DISPLAY", server()->display().c_str(), 1);
  }
  void TearDown() override { server().reset(); }
};
// The initializer registers the environment before main() runs, and GoogleTest takes ownership of
// the object.
[[maybe_unused]] auto* const environment =
    ::testing::AddGlobalTestEnvironment(new XServerEnvironment);

// ---- test data ---------------------------------------------------------------------------------

std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0) {
  // Inverting on entry and on return lets an earlier result be passed back in as `crc` to carry on
  // over more data.
  crc = ~crc;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    // `0u - (crc & 1u)` is all ones when the low bit is set and zero otherwise, so the polynomial
    // is applied without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// PNG and zlib checksums store numbers with the high byte first: 1000 becomes 00 00 03 E8.
void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Appends length, type, data and checksum. The length counts the data alone, while the checksum
// covers type and data, so the empty IEND chunk has length 0 and checksum AE 42 60 82.
void put_chunk(std::vector<std::uint8_t>& png, const char* type,
               const std::vector<std::uint8_t>& data) {
  put_be32(png, static_cast<std::uint32_t>(data.size()));
  std::vector<std::uint8_t> typed(type, type + 4);
  typed.insert(typed.end(), data.begin(), data.end());
  png.insert(png.end(), typed.begin(), typed.end());
  put_be32(png, crc32(typed.data(), typed.size()));
}

// An RGB noise image (it does not compress), stored with uncompressed deflate blocks.
std::vector<std::uint8_t> make_png(std::uint32_t width, std::uint32_t height) {
  // The fixed seed gives the same pixels on each run, so a failure can be repeated.
  std::mt19937 random(7);
  std::vector<std::uint8_t> raw;
  for (std::uint32_t y = 0; y < height; ++y) {
    // Each row starts with its filter type, 0 for unfiltered. A row is therefore 1 + 3 * width
    // bytes: 3001 for a width of 1000, and 2,400,800 bytes for 800 such rows.
    raw.push_back(0);
    for (std::uint32_t x = 0; x < width * 3; ++x)
      raw.push_back(static_cast<std::uint8_t>(random()));
  }
  // The zlib header. Read as one number, 0x7801 is 30721 = 31 * 991, and the format requires a
  // multiple of 31.
  std::vector<std::uint8_t> zlib = {0x78, 0x01};
  // A stored block has a 16-bit length, hence at most 65535 bytes each. 2,400,800 bytes make 36
  // full blocks and a last one of 41,540.
  for (std::size_t at = 0; at < raw.size(); at += 65535) {
    auto n = static_cast<std::uint16_t>(std::min<std::size_t>(65535, raw.size() - at));
    // The low bit marks the final block; the zero bits above it say "stored".
    zlib.push_back(at + n == raw.size() ? 1 : 0);
    // The length goes low byte first, followed by its complement: 41,540 is 0xA244, written 44 A2
    // BB 5D.
    zlib.insert(zlib.end(), {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                             static_cast<std::uint8_t>(~n), static_cast<std::uint8_t>(~n >> 8)});
    zlib.insert(zlib.end(), raw.begin() + static_cast<long>(at),
                raw.begin() + static_cast<long>(at + n));
  }
  std::uint32_t a = 1, b = 0;
  // Adler-32 over the uncompressed bytes. The comma makes `b` use the `a` just updated: a single
  // byte 1 gives a = 2 and b = 2, stored as 00 02 00 02.
  for (auto byte : raw) a = (a + byte) % 65521, b = (b + a) % 65521;
  put_be32(zlib, (b << 16) | a);

  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> header;
  put_be32(header, width);
  put_be32(header, height);
  // 8 bits per sample and colour type 2 (RGB), then the standard compression and filter methods
  // and no interlacing.
  header.insert(header.end(), {8, 2, 0, 0, 0});
  put_chunk(png, "IHDR", header);
  put_chunk(png, "IDAT", zlib);
  put_chunk(png, "IEND", {});
  return png;
}

// Stops after the line that reaches `size`, so the result can be somewhat longer and ends with a
// whole line. The running number makes a lost or repeated piece show up in a comparison.
std::string big_text(std::size_t size) {
  std::string text;
  const std::string line = "Quillo dictated this line, café 👋 number ";
  for (int i = 0; text.size() < size; ++i) text += line + std::to_string(i) + "\n";
  return text;
}

// Must match the digits the test window prints in its "text" reports: lower case, high half first,
// so "é" is "c3a9".
std::string hex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // `unsigned char` keeps bytes from 0x80 up from becoming negative indexes where char is signed.
  for (unsigned char c : bytes) out += {kHex[c >> 4], kHex[c & 15]};
  return out;
}

// ---- X helpers ---------------------------------------------------------------------------------

xcb_atom_t intern_atom(xcb_connection_t* conn, const char* name) {
  // The 0 asks the server to create the atom when no client has used the name yet, instead of
  // answering XCB_NONE.
  auto* reply =
      xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 0, std::strlen(name), name), nullptr);
  xcb_atom_t atom = reply->atom;
  std::free(reply);
  return atom;
}

// A plain XCB connection for looking at and setting up the server from the test's side.
class TestX {
 public:
  TestX() {
    conn_ = xcb_connect(nullptr, nullptr);
    root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
  }
  ~TestX() { xcb_disconnect(conn_); }

  xcb_atom_t atom(const char* name) { return intern_atom(conn_, name); }

  xcb_window_t clipboard_owner() {
    auto* reply = xcb_get_selection_owner_reply(
        conn_, xcb_get_selection_owner(conn_, atom("CLIPBOARD")), nullptr);
    xcb_window_t owner = reply ? reply->owner : XCB_NONE;
    std::free(reply);
    return owner;
  }

  // A window, optionally with _NET_WM_PID.
  xcb_window_t window(xcb_window_t parent, std::optional<std::uint32_t> pid) {
    xcb_window_t w = xcb_generate_id(conn_);
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, w, parent ? parent : root_, 0, 0, 10, 10, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    if (pid) {
      xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL,
                          32, 1, &*pid);
    }
    xcb_aux_sync();
    return w;
  }

  // An empty optional removes the property, while XCB_NONE writes it with the value 0. The
  // frontmost test relies on the two being different states.
  void set_active_window(std::optional<xcb_window_t> window) {
    if (window) {
      xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, root_, atom("_NET_ACTIVE_WINDOW"),
                          XCB_ATOM_WINDOW, 32, 1, &*window);
    } else {
      xcb_delete_property(conn_, root_, atom("_NET_ACTIVE_WINDOW"));
    }
    xcb_aux_sync();
  }

 private:
  // A round trip: the server handles the requests of one connection in order, so once this reply
  // is here the earlier ones have taken effect and other connections can see them.
  void xcb_aux_sync() {
    std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
  }

  xcb_connection_t* conn_;
  xcb_window_t root_;
};

class X11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip returns from this function alone, so a derived `SetUp()` has to check `IsSkipped()`
    // before it goes on.
    if (!server()) GTEST_SKIP() << "needs Xvfb and xclip";
    // The process id keeps test programs running side by side apart, and the counter keeps the
    // tests within one program apart.
    dir_ = std::filesystem::temp_directory_path() /
           ("quillo-x11-" + std::to_string(getpid()) + "-" + std::to_string(counter_++));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    // Ends the xclip processes before their input files go, and leaves no clipboard owner of
    // theirs to the next test.
    owners_.clear();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  // Puts `data` on the clipboard as xclip's, and waits until xclip owns it.
  void xclip_copy(std::string_view data, const std::string& target = "UTF8_STRING") {
    auto file = dir_ / ("in" + std::to_string(counter_++));
    std::ofstream(file, std::ios::binary).write(data.data(), static_cast<long>(data.size()));
    auto before = x_.clipboard_owner();
    // With -quiet xclip stays in the foreground, so this child is itself the clipboard owner and
    // can be stopped or killed through its pid.
    owners_.push_back(Child::start(
        {"xclip", "-i", "-quiet", "-selection", "clipboard", "-t", target, file.string()}, true));
    auto deadline = std::chrono::steady_clock::now() + 5s;
    // Ownership passes some time after the start. Without this wait a read could still be answered
    // by the previous owner.
    while (x_.clipboard_owner() == before && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
    }
    // A failed assertion leaves just this helper; the calling test runs on.
    ASSERT_NE(x_.clipboard_owner(), before) << "xclip did not take the clipboard";
  }

  // What another client reads from the clipboard; none when it cannot.
  std::optional<std::string> xclip_paste(const std::string& target = "UTF8_STRING") {
    auto result = run({"xclip", "-o", "-selection", "clipboard", "-t", target});
    if (result.status != 0) return std::nullopt;
    return result.output;
  }

  TestX x_;
  std::filesystem::path dir_;
  std::vector<Child> owners_;
  static inline int counter_ = 0;
};

// ---- our clipboard seen by xclip ---------------------------------------------------------------

TEST_F(X11Test, XclipReadsWhatWeOwn) {
  X11Clipboard clipboard;
  // The empty text has to arrive as a successful read of nothing, which `xclip_paste()` keeps
  // apart from a refused one.
  for (const std::string& text : {std::string("hello"), std::string("Unicode — café 👋 ✓"),
                                  std::string(""), big_text(1'200'000)}) {
    ASSERT_TRUE(clipboard.set_text(text));
    EXPECT_EQ(xclip_paste(), text) << text.size() << " bytes";
  }
  clipboard.set_text("café ✓");
  // STRING is Latin-1: "é" becomes the single byte E9, and "✓", which Latin-1 lacks, becomes "?".
  EXPECT_EQ(xclip_paste("STRING"), "caf\xE9 ?");
  EXPECT_EQ(xclip_paste("text/plain;charset=utf-8"), "café ✓");
  auto targets = xclip_paste("TARGETS");
  ASSERT_TRUE(targets);
  for (const char* t : {"TARGETS", "TIMESTAMP", "UTF8_STRING", "STRING", "TEXT", "text/plain"}) {
    EXPECT_NE(targets->find(t), std::string::npos) << t;
  }
  EXPECT_FALSE(xclip_paste("image/png"));

  auto png = make_png(1000, 800);  // about 2.4 MB: sent in INCR chunks
  ASSERT_TRUE(clipboard.set_image({"image/png", png}));
  EXPECT_EQ(xclip_paste("image/png"), std::string(png.begin(), png.end()));
  // Setting the image replaced the whole offer, so the earlier text must be gone too.
  EXPECT_FALSE(xclip_paste("UTF8_STRING"));

  FileList files = {"/tmp/a file.txt", "/home/ada/é"};
  ASSERT_TRUE(clipboard.set_file_list(files));
  EXPECT_EQ(xclip_paste("text/uri-list"),
            "file:///tmp/a%20file.txt\r\nfile:///home/ada/%C3%A9\r\n");

  ASSERT_TRUE(clipboard.clear());
  EXPECT_EQ(x_.clipboard_owner(), static_cast<xcb_window_t>(XCB_NONE));
  EXPECT_FALSE(xclip_paste());
}

// ---- xclip's clipboard read by us --------------------------------------------------------------

TEST_F(X11Test, WeReadWhatXclipOwns) {
  X11Clipboard clipboard;
  // Relies on earlier tests leaving no owner behind.
  EXPECT_FALSE(clipboard.read_text());  // nobody owns the clipboard yet

  xclip_copy("Unicode — café 👋");
  EXPECT_EQ(clipboard.read_text(), "Unicode — café 👋");
  EXPECT_FALSE(clipboard.read_image());
  EXPECT_FALSE(clipboard.read_file_list());

  auto text = big_text(1'500'000);  // beyond one request: xclip sends it in INCR chunks
  xclip_copy(text);
  EXPECT_EQ(clipboard.read_text(), text);

  xclip_copy("file:///tmp/a%20b\r\nfile:///tmp/c\r\n", "text/uri-list");
  EXPECT_EQ(clipboard.read_file_list(), (FileList{"/tmp/a b", "/tmp/c"}));
  EXPECT_FALSE(clipboard.read_text());

  xclip_copy("https://example.com/\r\n", "text/uri-list");  // a web link is not a file list
  EXPECT_FALSE(clipboard.read_file_list());

  auto png = make_png(1000, 800);
  xclip_copy(std::string(png.begin(), png.end()), "image/png");
  EXPECT_EQ(clipboard.read_image(), (ClipboardImage{"image/png", png}));
  EXPECT_FALSE(clipboard.read_text());

  xclip_copy("latin1 caf\xE9", "STRING");
  // The Latin-1 byte E9 has to come back as the UTF-8 pair C3 A9.
  EXPECT_EQ(clipboard.read_text(), "latin1 café");
}

// Another client owning the clipboard with a text, counting how often it is asked for its targets.
class CountingOwner {
 public:
  // Window, atoms and ownership are set up before the thread starts, so `serve()` finds them
  // complete.
  explicit CountingOwner(std::string text) : text_(std::move(text)) {
    conn_ = xcb_connect(nullptr, nullptr);
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
    window_ = xcb_generate_id(conn_);
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, window_, root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    clipboard_ = atom("CLIPBOARD");
    targets_ = atom("TARGETS");
    utf8_ = atom("UTF8_STRING");
    xcb_set_selection_owner(conn_, window_, clipboard_, XCB_CURRENT_TIME);
    // Waits until the server has handled the ownership change; a read right after construction
    // then reaches this owner and not the one before.
    std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
    thread_ = std::thread([this] { serve(); });
  }
  ~CountingOwner() {
    // The thread sees the flag within about 20 ms. It must be joined before the disconnect,
    // because `serve()` uses the connection until it returns.
    stop_ = true;
    thread_.join();
    xcb_disconnect(conn_);
  }
  int targets_asked() const { return targets_asked_; }

 private:
  xcb_atom_t atom(const char* name) { return intern_atom(conn_, name); }

  void serve() {
    while (!stop_) {
      // Events are fetched before waiting: XCB may already have read some into its own queue, and
      // poll() on the socket would not wake for those.
      auto* ev = xcb_poll_for_event(conn_);
      if (!ev) {
        pollfd fd{xcb_get_file_descriptor(conn_), POLLIN, 0};
        poll(&fd, 1, 20);  // wakes on a request, or looks at `stop_` again
        continue;
      }
      // The top bit only marks events sent by another client, so it is masked off before
      // comparing.
      if ((ev->response_type & 0x7f) == XCB_SELECTION_REQUEST) {
        auto* request = reinterpret_cast<xcb_selection_request_event_t*>(ev);
        xcb_atom_t property = request->property;
        if (request->target == targets_) {
          ++targets_asked_;
          xcb_atom_t offered[] = {targets_, utf8_};
          xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, request->requestor, property,
                              XCB_ATOM_ATOM, 32, 2, offered);
        } else if (request->target == utf8_) {
          xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, request->requestor, property, utf8_, 8,
                              text_.size(), text_.data());
        } else {
          // In the reply, a property of XCB_NONE tells the requestor that the conversion was
          // refused.
          property = XCB_NONE;
        }
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request->time;
        notify.requestor = request->requestor;
        notify.selection = request->selection;
        notify.target = request->target;
        notify.property = property;
        // `xcb_send_event` reads 32 bytes but the notify struct has only 24, so it is copied into
        // a zeroed buffer of full size.
        char event[32] = {};
        std::memcpy(event, &notify, sizeof notify);
        xcb_send_event(conn_, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, event);
        // Without the flush the answer could sit in our output buffer while the loop goes back to
        // waiting.
        xcb_flush(conn_);
      }
      std::free(ev);
    }
  }

  std::string text_;
  xcb_connection_t* conn_;
  xcb_window_t window_;
  xcb_atom_t clipboard_, targets_, utf8_;
  // Atomic, like the counter below, because the test and the serving thread both touch it.
  std::atomic<bool> stop_{false};
  std::atomic<int> targets_asked_{0};
  std::thread thread_;
};

// The save before a paste reads several kinds from another owner: it lists its targets once.
TEST_F(X11Test, APasteAsksAnotherOwnerForItsTargetsOnce) {
  X11Clipboard clipboard;
  CountingOwner owner("the user's text");
  // Sends nothing, so the test exercises just the clipboard side of a paste and needs no window
  // with the focus.
  struct NoKeys : paste::KeySender {
    void send(const std::vector<paste::KeyInput>&) override {}
  } keys;
  paste::SavedClipboardSlot slot;
  paste::paste_via_clipboard(clipboard, keys, slot, "dictated");
  auto record = slot.take();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->saved, paste::SavedClipboard{paste::SavedText{"the user's text"}});
  EXPECT_EQ(owner.targets_asked(), 1);
  EXPECT_EQ(clipboard.read_text(), "dictated");
  // Outside a sitting every read asks again: the owner may have changed its offer meanwhile.
  CountingOwner next("copied later");
  EXPECT_EQ(clipboard.read_text(), "copied later");
  EXPECT_FALSE(clipboard.read_file_list());
  // One for the text read and one for the file list read.
  EXPECT_EQ(next.targets_asked(), 2);
}

// An owner that stops answering: reads give up after the time-out and the paste goes on.
TEST_F(X11Test, AHungOwnerCostsATimeOutNotThePaste) {
  X11Clipboard clipboard("", {.reply = 300ms});
  xclip_copy("hello");
  ::kill(owners_.back().pid(), SIGSTOP);
  // The stopped xclip still owns the clipboard, so only the time-out ends the wait. The save then
  // looks the same as that of an empty clipboard.
  EXPECT_EQ(paste::save_clipboard(clipboard), paste::SavedClipboard{paste::SavedEmpty{}});
  // Ownership is settled with the X server alone, so the old owner need not answer for us to take
  // over.
  EXPECT_TRUE(clipboard.set_text("dictated"));
  ::kill(owners_.back().pid(), SIGCONT);
  EXPECT_EQ(xclip_paste(), "dictated");
}

// ---- the paste commands into a GTK window ------------------------------------------------------

class PasteIntoWindow : public X11Test {
 protected:
  void SetUp() override {
    X11Test::SetUp();
    if (IsSkipped()) return;
    window_ = Child::start({QUILLO_TEST_WINDOW}, true,
                           {"NO_AT_BRIDGE=1", "GDK_BACKEND=x11", "ASAN_OPTIONS=detect_leaks=0"});
    // The window reports "ready" at its first focus-in, so key chords sent after this line have a
    // field to land in.
    auto ready = expect_line("ready ");
    ASSERT_TRUE(ready) << "the test window did not take the focus";
    window_id_ = static_cast<xcb_window_t>(std::stoul(ready->substr(6)));
  }

  // The next report that begins with `prefix` (or is `prefix`, when `whole`), skipping the others.
  std::optional<std::string> expect_line(const std::string& prefix, bool whole = false) {
    // One deadline covers the skipped lines too, so a stream of other reports cannot prolong the
    // wait.
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      auto line = window_.read_line(std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now()));
      if (!line) break;
      // The whole-line match matters for field texts: "text 6869" as a prefix would also accept a
      // field holding more than "hi".
      if (whole ? *line == prefix : line->starts_with(prefix)) return line;
    }
    return std::nullopt;
  }

  // Pastes `text` into the field, checks it arrived whole, then sends Return (which empties it).
  void paste_and_send(const std::string& text) {
    EXPECT_TRUE(paste::paste_text(paste_, std::chrono::steady_clock::now(), text)
                    .json.contains("chordSent"));
    // The comparison takes the entire field, which works for repeated calls because the Return
    // below empties it each time.
    EXPECT_TRUE(expect_line("text " + hex(text), true)) << "the field never held the pasted text";
    EXPECT_TRUE(paste::paste_return(paste_).json.is_null());
    EXPECT_TRUE(expect_line("activate")) << "Return did not reach the field";
  }

  // Starts paste_restore on the paste lane, as the program runs it.
  std::shared_ptr<testsupport::RecordedReply> start_restore() {
    // Shared between the test and the queued task, so the reply object lives until both are done
    // with it. The task also uses the fixture's members, so a test must wait for the answer before
    // it ends.
    auto answer = std::make_shared<testsupport::RecordedReply>();
    lane_.post([this, answer] { paste::paste_restore(paste_, answer->reply()); });
    return answer;
  }
  shell::Answer restore() { return start_restore()->wait().value(); }

  Child window_;
  xcb_window_t window_id_ = XCB_NONE;
  // The order of these members matters: `keys_` is built from `injected_`, `paste_` from the
  // clipboard, keys and lane, and `frontmost_` from `focus_` and `processes_`.
  common::InjectedKeys injected_;
  X11Clipboard clipboard_;
  paste::XTestKeySender keys_{injected_};
  common::SerialWorker lane_{"paste-lane"};
  paste::Paste paste_{clipboard_, keys_, lane_, 300ms};
  context::X11FocusSource focus_;
  context::ProcExecutables processes_;
  context::Frontmost frontmost_{focus_, processes_};
};

TEST_F(PasteIntoWindow, EachSavedKindIsBackAfterRestore) {
  xclip_copy("hello");
  paste_and_send("Quillo dictated this");
  // Until the restore runs, the clipboard still holds the pasted text.
  EXPECT_EQ(xclip_paste(), "Quillo dictated this");
  EXPECT_TRUE(restore().json.is_null());
  EXPECT_EQ(xclip_paste(), "hello");

  auto png = make_png(700, 700);
  xclip_copy(std::string(png.begin(), png.end()), "image/png");
  paste_and_send("Unicode — café 👋");
  restore();
  EXPECT_EQ(xclip_paste("image/png"), std::string(png.begin(), png.end()));
  // The restore has to bring back the image alone, with no text offer left over from the paste.
  EXPECT_FALSE(xclip_paste("UTF8_STRING"));

  const std::string uris = "file:///tmp/a%20b\r\nfile:///tmp/c\r\n";
  xclip_copy(uris, "text/uri-list");
  paste_and_send("files");
  restore();
  EXPECT_EQ(xclip_paste("text/uri-list"), uris);

  ASSERT_TRUE(clipboard_.clear());
  paste_and_send("from an empty clipboard");
  restore();
  // An empty clipboard is restored to having no owner, which differs from owning an empty text.
  EXPECT_EQ(x_.clipboard_owner(), static_cast<xcb_window_t>(XCB_NONE));
  EXPECT_FALSE(xclip_paste());
}

TEST_F(PasteIntoWindow, ACopyDuringTheWaitWins) {
  xclip_copy("hello");
  paste_and_send("dictated");
  // Returns at once, so the copy below can land while the restore is still pending. The reply is
  // awaited before the check; otherwise a restore that overwrote the copy later would go
  // unnoticed.
  auto restored = start_restore();
  xclip_copy("the user's own copy");
  ASSERT_TRUE(restored->wait());
  EXPECT_EQ(xclip_paste(), "the user's own copy");
}

// Every synthesized key event is in the injection log, so our own input observer lets it pass.
TEST_F(PasteIntoWindow, ChordsAreEnteredInTheInjectionLog) {
  unsigned control = keycode_of(paste::kKeysymControlL);
  unsigned v = keycode_of(paste::kKeysymV);
  unsigned enter = keycode_of(paste::kKeysymReturn);
  // `keycode_of()` gives 0 for a keysym the keyboard map lacks, and the checks below would mean
  // nothing then.
  ASSERT_TRUE(control && v && enter);

  paste_and_send("logged");
  // Paste and Return make six events: Control and V down, V and Control up, then Return down and
  // up.
  for (auto [keycode, press] : {std::pair{control, true},
                                {v, true},
                                {v, false},
                                {control, false},
                                {enter, true},
                                {enter, false}}) {
    EXPECT_TRUE(injected_.consume(keycode, press)) << keycode << " " << press;
  }
  // The loop has already used up the single Return press, so a second match would mean that
  // entries are not removed or that too many were logged.
  EXPECT_FALSE(injected_.consume(enter, true));
}

// ---- the frontmost application -----------------------------------------------------------------

TEST_F(PasteIntoWindow, FrontmostNamesTheFocusedProcess) {
  auto frontmost = [this] { return context::context_frontmost(frontmost_).json.dump(); };
  // No window manager runs: the answer comes from the input focus.
  EXPECT_EQ(frontmost(), R"({"name":"paste_test_window","bundleId":"paste_test_window","pid":)" +
                             std::to_string(window_.pid()) + "}");

  // _NET_ACTIVE_WINDOW wins over the focus; the pid is looked up through the window's ancestors.
  auto own = x_.window(XCB_NONE, static_cast<std::uint32_t>(getpid()));
  // The inner window carries no pid, so the answer has to come from its parent `own`.
  x_.set_active_window(x_.window(own, std::nullopt));
  EXPECT_EQ(frontmost(), R"({"name":"paste_x11_test","bundleId":"paste_x11_test","pid":)" +
                             std::to_string(getpid()) + "}");

  // Linux pids stay below 4,194,304, so no process can match. The number is still reported, with
  // null for both names.
  x_.set_active_window(x_.window(XCB_NONE, 4'194'999u));  // beyond any pid: cannot be read
  EXPECT_EQ(frontmost(), R"({"name":null,"bundleId":null,"pid":4194999})");

  x_.set_active_window(x_.window(XCB_NONE, std::nullopt));  // a window with no pid
  EXPECT_EQ(frontmost(), R"({"name":null,"bundleId":null,"pid":0})");

  // A window manager that names no active window: none, though the test window has the focus.
  x_.set_active_window(XCB_NONE);
  // Plain null means that no application is in front, unlike the object with pid 0 above, which
  // stands for a window whose process is unknown.
  EXPECT_EQ(frontmost(), "null");

  // With the window gone the focus falls back to the root: no application has it.
  x_.set_active_window(std::nullopt);
  window_.kill();
  auto deadline = std::chrono::steady_clock::now() + 5s;
  // The X server notices the closed connection a little after the process has died, so the first
  // queries may still see the old focus.
  while (frontmost() != "null" && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(frontmost(), "null");
}

}  // namespace
