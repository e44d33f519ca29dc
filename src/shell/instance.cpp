/*
 * Decides whether this process is the first for its user, passes a later launch on to the first,
 * and handles deep links. claim_single_instance takes a file lock: its holder listens on a Unix
 * socket, and a process that finds it taken sends an encoded Handover there and waits for a
 * one-byte answer. The first process decodes each message on a separate thread and posts it to the
 * UI loop for the second_instance callback. Link arguments are matched against the configured
 * schemes and raised as events, while the schemes themselves are registered in the background.
 */
#include "shell/instance.hpp"

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>

#include "common/bounded_json.hpp"
#include "shell/desktop_entry.hpp"
#include "shell/internal.hpp"
#include "shell/runtime.hpp"

namespace shell {
namespace {

// Appends n low byte first, whatever the machine's own order: 258 becomes 02 01 00 00.
void put_u32(std::string& out, std::uint32_t n) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((n >> (8 * i)) & 0xFF);
}

bool get_u32(std::string_view& in, std::uint32_t& n) {
  if (in.size() < 4) return false;
  n = 0;
  // The step through unsigned char stops a byte of 0x80 or more from being sign-extended into the
  // higher bits.
  for (int i = 0; i < 4; ++i)
    n |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[i])) << (8 * i);
  in.remove_prefix(4);
  return true;
}

// Parses text as an absolute URI and returns it as GLib writes it back, so the result may differ
// from the input. A plain path such as /tmp/a has no scheme and gives nothing.
std::optional<std::string> g_uri_text(std::string_view text, std::string* scheme) {
  std::string owned(text);
  GError* error = nullptr;
  GUri* uri = g_uri_parse(owned.c_str(), G_URI_FLAGS_NONE, &error);
  if (!uri) {
    g_clear_error(&error);
    return std::nullopt;
  }
  if (scheme) *scheme = g_uri_get_scheme(uri);  // always lower case
  gchar* normal = g_uri_to_string(uri);
  std::string result = normal;
  g_free(normal);
  g_uri_unref(uri);
  return result;
}

std::optional<std::string>& last_deep_link() {
  static auto& link = *new std::optional<std::string>;
  return link;
}

}  // namespace

// The count includes the working directory, so it is at least 1. For the directory /a and the one
// argument x it writes count 2, length 2, /a, length 1, x: 15 bytes.
std::string encode_handover(const Handover& handover) {
  std::string out;
  put_u32(out, static_cast<std::uint32_t>(handover.args.size() + 1));
  put_u32(out, static_cast<std::uint32_t>(handover.working_directory.size()));
  out += handover.working_directory;
  for (const auto& arg : handover.args) {
    put_u32(out, static_cast<std::uint32_t>(arg.size()));
    out += arg;
  }
  return out;
}

std::optional<Handover> decode_handover(std::string_view in) {
  std::uint32_t count = 0;
  // Each text needs at least its 4 length bytes, so a count the rest cannot hold is refused before
  // the loop: 11 bytes left allow at most 2 texts.
  if (!get_u32(in, count) || count == 0 || count > in.size() / 4) return std::nullopt;
  Handover handover;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t length = 0;
    if (!get_u32(in, length) || length > in.size()) return std::nullopt;
    std::string text(in.substr(0, length));
    in.remove_prefix(length);
    if (i == 0)
      handover.working_directory = std::move(text);
    else
      handover.args.push_back(std::move(text));
  }
  // Leftover bytes mean the message does not match its count, so all of it is refused.
  if (!in.empty()) return std::nullopt;
  return handover;
}

// Returns the normalised text, not arg itself. Ordinary arguments such as file paths fail to parse
// or match no scheme and give nothing.
std::optional<std::string> deep_link_url(std::string_view arg,
                                         const std::vector<std::string>& schemes) {
  std::string scheme;
  auto text = g_uri_text(arg, &scheme);
  if (!text) return std::nullopt;
  for (const auto& s : schemes)
    if (g_ascii_strcasecmp(s.c_str(), scheme.c_str()) == 0) return text;
  return std::nullopt;
}

// One bad entry discards the whole list, while an empty array gives an empty list rather than
// nothing.
std::optional<std::vector<std::string>> parse_url_list(const std::string& json_text) {
  auto parsed = common::parse_bounded_json<Json>(json_text);
  if (!parsed || !parsed->is_array()) return std::nullopt;
  const Json& list = *parsed;
  std::vector<std::string> urls;
  for (const auto& entry : list) {
    if (!entry.is_string()) return std::nullopt;
    auto text = g_uri_text(entry.get<std::string>(), nullptr);
    if (!text) return std::nullopt;
    urls.push_back(std::move(*text));
  }
  return urls;
}

void handle_deep_link_args(const std::vector<std::string>& args) {
  for (const auto& arg : args) {
    auto url = deep_link_url(arg, detail::state().config.deep_link_schemes);
    if (!url) continue;
    // Stored before the event goes out, so a listener that asks for the current link finds this
    // one; of several links the last stays.
    last_deep_link() = *url;
    detail::handle()->emit_event("deep-link://new-url", Json::array({*url}));
  }
}

std::optional<std::string> current_deep_link() {
  return last_deep_link();
}

namespace {

// Writes `text` to `path` (through a temporary file and a rename, so no reader sees half of it)
// unless it holds that already; answers whether it changed.
common::Result<bool> write_if_changed(const std::filesystem::path& path, const std::string& text) {
  if (std::ifstream in(path, std::ios::binary); in) {
    std::string current((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (current == text) return false;
  }
  std::filesystem::path temporary = path;
  temporary += ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    // Closed before the check, since buffered bytes may fail to reach the file only now, and
    // before the rename puts the file in place.
    out.close();
    if (!out) return common::fail("cannot write " + temporary.string());
  }
  std::error_code ec;
  std::filesystem::rename(temporary, path, ec);
  if (ec) return common::fail("cannot write " + path.string() + ": " + ec.message());
  return true;
}

// Makes `desktop_name` the user's default handler of `mime_types` (xdg-mime rewrites
// mimeapps.list).
common::Outcome make_default_handler(const std::string& desktop_name,
                                     const std::vector<std::string>& mime_types) {
  std::vector<std::string> args = {"xdg-mime", "default", desktop_name};
  args.insert(args.end(), mime_types.begin(), mime_types.end());
  // argv points into the strings of args, which must stay unchanged until the call returns. The
  // names are passed without a shell command line, so they need no quoting here.
  std::vector<gchar*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  GError* error = nullptr;
  gint status = 0;
  const auto quiet = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                              G_SPAWN_STDERR_TO_DEV_NULL);
  if (!g_spawn_sync(nullptr, argv.data(), nullptr, quiet, nullptr, nullptr, nullptr, nullptr,
                    &status, &error) ||
      !g_spawn_check_wait_status(status, &error)) {
    std::string text = "xdg-mime: " + std::string(error->message);
    g_error_free(error);
    return common::fail(text);
  }
  return {};
}

// A copy of what the background task needs, since the shared state belongs to the UI thread.
struct SchemeRegistration {
  std::filesystem::path applications;  // the user's applications folder
  std::string identifier, product_name;
  std::filesystem::path executable;
  std::vector<std::string> schemes;
};

// Blocks on file work and xdg-mime, so it runs off the UI thread. The entry file doubles as the
// record of success: it is removed again if the handler cannot be set, and an unchanged file lets
// later starts skip xdg-mime.
common::Outcome register_schemes_now(const SchemeRegistration& r) {
  std::error_code ec;
  std::filesystem::create_directories(r.applications, ec);
  if (ec) return common::fail(ec.message());
  const std::string name = desktop_file_name(r.identifier);
  auto changed = write_if_changed(
      r.applications / name, desktop_entry_text(r.product_name, r.executable.string(), r.schemes));
  if (!changed) return common::fail(changed.error());
  // The handler is set when the entry is new or names another executable; otherwise it stands.
  if (!*changed) return {};
  // Earlier builds named the file after the identifier plus ".desktop" again.
  std::filesystem::remove(r.applications / (r.identifier + ".desktop.desktop"), ec);
  std::vector<std::string> mime_types;
  for (const auto& scheme : r.schemes) mime_types.push_back("x-scheme-handler/" + scheme);
  auto handler = make_default_handler(name, mime_types);
  // Without the handler set, the next start must find the entry changed and try again.
  if (!handler) std::filesystem::remove(r.applications / name, ec);
  return handler;
}

}  // namespace

common::Outcome register_url_schemes() {
  auto& s = detail::state();
  if (s.config.deep_link_schemes.empty()) return {};
  SchemeRegistration r;
  std::error_code ec;
  r.executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return common::fail(ec.message());
  const char* data_home = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  // A relative XDG_DATA_HOME is ignored, as the XDG base directory rules ask; with HOME=/home/u
  // the data folder is then /home/u/.local/share.
  std::filesystem::path data = data_home && data_home[0] == '/'
                                   ? std::filesystem::path(data_home)
                                   : std::filesystem::path(home ? home : "/") / ".local/share";
  r.applications = data / "applications";
  r.identifier = s.config.identifier;
  r.product_name = s.config.product_name;
  r.schemes = s.config.deep_link_schemes;
  // Off the start-up path: xdg-mime is a shell script that takes a while.
  spawn_blocking_task([r = std::move(r)] {
    if (auto done = register_schemes_now(r); !done)
      std::fprintf(stderr, "deep links: the scheme handler was not registered: %s\n",
                   done.error().c_str());
  });
  return {};
}

namespace detail {
namespace {

// Bounds the connection attempts and, separately, each later send or receive, so a handover can
// take longer than this in all.
constexpr auto kHandoverTimeout = std::chrono::seconds(10);
// A launch writes its message at once; a client that has not done so in this time is dropped, so
// it cannot keep a real launch waiting.
constexpr auto kClientTimeout = std::chrono::seconds(5);
// Clients served at once. Launches come one by one from a user; past this, newcomers wait in the
// listen queue.
constexpr int kMaxClients = 16;

// The user's private runtime folder; /tmp/<identifier>-<uid> (0700, ours) without one.
common::Result<std::filesystem::path> runtime_folder() {
  std::filesystem::path dir;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/')
    dir = runtime;
  else
    dir = "/tmp/" + state().config.identifier + "-" + std::to_string(::getuid());
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return common::fail(std::strerror(errno));
  struct stat info;
  // lstat does not follow a symbolic link, so a link in the folder's place is refused, as are
  // another owner and any group or other permission: 0755 & 0077 leaves 0055, 0700 leaves 0.
  if (::lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
      (info.st_mode & 0077) != 0) {
    return common::fail(dir.string() + " is not a private folder of this user");
  }
  return dir;
}

bool socket_address(const std::filesystem::path& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  // Equal length is refused too, leaving room for the terminating zero that strcpy adds.
  if (path.string().size() >= sizeof address.sun_path) return false;
  std::strcpy(address.sun_path, path.c_str());
  return true;
}

// The limit applies to each blocking call by itself, not to an exchange as a whole; read_all keeps
// its own deadline for that.
void set_timeout(int fd, std::chrono::seconds timeout) {
  timeval tv{static_cast<time_t>(timeout.count()), 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL makes a closed peer an
    // error here instead of a SIGPIPE that could end the process.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads until the peer's end of input, within `timeout` in all (a peer sending one byte at a time
// gets no more), and no more than `limit` bytes.
std::optional<std::string> read_all(int fd, std::size_t limit, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string data;
  char chunk[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd ready{fd, POLLIN, 0};
    int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return std::nullopt;
    // Does not block even if poll reported data that is no longer there, so the deadline holds;
    // EAGAIN goes back to poll with the time left.
    ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return data;
    data.append(chunk, static_cast<std::size_t>(n));
    // Exactly limit bytes still pass; data can exceed the limit by at most one chunk before it is
    // dropped.
    if (data.size() > limit) return std::nullopt;
  }
}

// Hands the launch over to the first process and waits for its acknowledgement.
common::Outcome hand_over(const std::filesystem::path& socket_path, const Handover& h) {
  sockaddr_un address;
  if (!socket_address(socket_path, address)) return common::fail("socket path too long");
  auto deadline = std::chrono::steady_clock::now() + kHandoverTimeout;
  for (;;) {
    // A new socket for each try, as one whose connect failed cannot portably be used again.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return common::fail(std::strerror(errno));
    // The first process may still be starting: its socket appears after its lock.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      set_timeout(fd, kHandoverTimeout);
      // Closing the sending side marks the end of the message, without which read_all on the other
      // end would wait until its timeout; the answer can still come back.
      bool sent = write_all(fd, encode_handover(h)) && ::shutdown(fd, SHUT_WR) == 0;
      char ack = 0;
      // A 1 means the message was decoded and handed to the UI loop, not that the callback has
      // run.
      bool acknowledged = sent && ::recv(fd, &ack, 1, 0) == 1 && ack == 1;
      ::close(fd);
      if (acknowledged) return {};
      return common::fail("the running instance did not answer");
    }
    ::close(fd);
    if (std::chrono::steady_clock::now() >= deadline)
      return common::fail("the running instance cannot be reached");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// Owns fd and closes it when done. A client of another user, or a late, oversized or malformed
// message, gets no answer, which the sender reports as a failure.
void serve_client(int fd) {
  set_timeout(fd, kClientTimeout);
  ucred peer{};
  socklen_t length = sizeof peer;
  bool same_user =
      ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::getuid();
  auto message = same_user ? read_all(fd, kMaxHandoverBytes, kClientTimeout) : std::nullopt;
  auto handover = message ? decode_handover(*message) : std::nullopt;
  if (handover) {
    // The callback and the state belong to the UI thread, so the decoded launch is moved there.
    handle()->run_on_ui_loop([h = std::move(*handover)]() mutable {
      auto& callback = state().components.second_instance;
      if (callback) callback(handle(), std::move(h.args), std::move(h.working_directory));
    });
    char ack = 1;
    write_all(fd, std::string_view(&ack, 1));
  }
  ::close(fd);
}

// Each client on a thread of its own, so one that is slow or silent never holds up the next.
void serve_second_launches(int listener) {
  static std::atomic<int> serving{0};
  for (;;) {
    while (serving.load() >= kMaxClients)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      // Other errors, such as running out of descriptors, may last; the pause keeps the loop from
      // spinning.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    // Counted here, before the thread starts, so the check above includes clients whose threads
    // have not run yet.
    ++serving;
    // Once started, the thread owns fd and gives back its slot; if it cannot start, the catch
    // block does both.
    try {
      std::thread([fd] {
        serve_client(fd);
        --serving;
      }).detach();
    } catch (const std::system_error&) {  // no thread to be had: drop this client
      ::close(fd);
      --serving;
    }
  }
}

}  // namespace

// The lock, not the socket, decides the role, so a socket file left behind cannot pass for a
// running process. The answer is second only after the first process has acknowledged the launch.
common::Result<InstanceRole> claim_single_instance(const Handover& launch) {
  auto dir = runtime_folder();
  if (!dir) return common::fail(dir.take_error());
  std::filesystem::path lock_path = *dir / (state().config.identifier + ".lock");
  std::filesystem::path socket_path = *dir / (state().config.identifier + ".sock");

  // Held for the life of the process; the kernel lets go of it when the process ends.
  int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock < 0) return common::fail(std::strerror(errno));
  if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
    // Saved because close may change errno.
    int error = errno;
    ::close(lock);
    if (error != EWOULDBLOCK) return common::fail(std::strerror(error));
    // Checked before connecting, because the receiver would drop a longer message without giving a
    // reason.
    if (encode_handover(launch).size() > kMaxHandoverBytes)
      return common::fail("the arguments are too long to hand to the running instance (at most " +
                          std::to_string(kMaxHandoverBytes >> 20) + " MiB)");
    if (auto handed = hand_over(socket_path, launch); !handed)
      return common::fail(handed.take_error());
    return InstanceRole::second;
  }

  sockaddr_un address;
  if (!socket_address(socket_path, address)) return common::fail("socket path too long");
  ::unlink(socket_path.c_str());  // left by an earlier process; we hold the lock now
  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // listen comes last, so no client can connect before the socket's mode is 0600; until then a
  // second launch is refused and tries again in hand_over.
  if (listener < 0 ||
      ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::chmod(socket_path.c_str(), 0600) != 0 || ::listen(listener, 8) != 0) {
    return common::fail(std::strerror(errno));
  }
  // Detached because its loop has no exit: it serves until the process ends.
  std::thread(serve_second_launches, listener).detach();
  return InstanceRole::first;
}

}  // namespace detail
}  // namespace shell
