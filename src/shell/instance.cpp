#include "shell/instance.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "common/bounded_json.hpp"
#include "shell/internal.hpp"

namespace shell {
namespace {

void put_u32(std::string& out, std::uint32_t n) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((n >> (8 * i)) & 0xFF);
}

bool get_u32(std::string_view& in, std::uint32_t& n) {
  if (in.size() < 4) return false;
  n = 0;
  for (int i = 0; i < 4; ++i)
    n |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[i])) << (8 * i);
  in.remove_prefix(4);
  return true;
}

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
  if (!in.empty()) return std::nullopt;
  return handover;
}

std::optional<std::string> deep_link_url(std::string_view arg,
                                         const std::vector<std::string>& schemes) {
  std::string scheme;
  auto text = g_uri_text(arg, &scheme);
  if (!text) return std::nullopt;
  for (const auto& s : schemes)
    if (g_ascii_strcasecmp(s.c_str(), scheme.c_str()) == 0) return text;
  return std::nullopt;
}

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
    last_deep_link() = *url;
    detail::handle()->emit_event("deep-link://new-url", Json::array({*url}));
  }
}

std::optional<std::string> current_deep_link() {
  return last_deep_link();
}

namespace {

// Desktop entry Exec quoting: the path in double quotes, with ", `, $ and \ escaped.
std::string quoted_exec_argument(const std::string& path) {
  std::string out = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

common::Outcome register_url_schemes() {
  auto& s = detail::state();
  if (s.config.deep_link_schemes.empty()) return {};
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return common::fail(ec.message());
  const char* data_home = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  std::filesystem::path data = data_home && data_home[0] == '/'
                                   ? std::filesystem::path(data_home)
                                   : std::filesystem::path(home ? home : "/") / ".local/share";
  std::filesystem::path applications = data / "applications";
  std::filesystem::create_directories(applications, ec);
  if (ec) return common::fail(ec.message());
  std::string desktop_name = s.config.identifier + ".desktop";
  std::string mime_types;
  for (const auto& scheme : s.config.deep_link_schemes)
    mime_types += "x-scheme-handler/" + scheme + ";";
  {
    std::ofstream out(applications / desktop_name, std::ios::trunc);
    out << "[Desktop Entry]\nType=Application\nName=" << s.config.product_name
        << "\nExec=" << quoted_exec_argument(exe.string()) << " %u\nTerminal=false\n"
        << "NoDisplay=true\nMimeType=" << mime_types << "\n";
    if (!out) return common::fail("cannot write " + (applications / desktop_name).string());
  }
  for (const auto& scheme : s.config.deep_link_schemes) {
    std::string mime = "x-scheme-handler/" + scheme;
    gchar* argv[] = {const_cast<gchar*>("xdg-mime"), const_cast<gchar*>("default"),
                     desktop_name.data(), mime.data(), nullptr};
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                       &error)) {
      std::string text = error->message;
      g_error_free(error);
      return common::fail(text);
    }
  }
  return {};
}

namespace detail {
namespace {

constexpr auto kHandoverTimeout = std::chrono::seconds(10);

// The user's private runtime folder; /tmp/<identifier>-<uid> (0700, ours) without one.
common::Result<std::filesystem::path> runtime_folder() {
  std::filesystem::path dir;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/')
    dir = runtime;
  else
    dir = "/tmp/" + state().config.identifier + "-" + std::to_string(::getuid());
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return common::fail(std::strerror(errno));
  struct stat info;
  if (::lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
      (info.st_mode & 0077) != 0) {
    return common::fail(dir.string() + " is not a private folder of this user");
  }
  return dir;
}

bool socket_address(const std::filesystem::path& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.string().size() >= sizeof address.sun_path) return false;
  std::strcpy(address.sun_path, path.c_str());
  return true;
}

void set_timeout(int fd, std::chrono::seconds timeout) {
  timeval tv{static_cast<time_t>(timeout.count()), 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::optional<std::string> read_all(int fd, std::size_t limit) {
  std::string data;
  char chunk[4096];
  for (;;) {
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return data;
    data.append(chunk, static_cast<std::size_t>(n));
    if (data.size() > limit) return std::nullopt;
  }
}

// Hands the launch over to the first process and waits for its acknowledgement.
common::Outcome hand_over(const std::filesystem::path& socket_path, const Handover& h) {
  sockaddr_un address;
  if (!socket_address(socket_path, address)) return common::fail("socket path too long");
  auto deadline = std::chrono::steady_clock::now() + kHandoverTimeout;
  for (;;) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return common::fail(std::strerror(errno));
    // The first process may still be starting: its socket appears after its lock.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      set_timeout(fd, kHandoverTimeout);
      bool sent = write_all(fd, encode_handover(h)) && ::shutdown(fd, SHUT_WR) == 0;
      char ack = 0;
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

void serve_second_launches(int listener) {
  for (;;) {
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    set_timeout(fd, kHandoverTimeout);
    ucred peer{};
    socklen_t length = sizeof peer;
    bool same_user =
        ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::getuid();
    auto message = same_user ? read_all(fd, 1 << 20) : std::nullopt;
    auto handover = message ? decode_handover(*message) : std::nullopt;
    if (handover) {
      handle()->run_on_ui_loop([h = std::move(*handover)]() mutable {
        auto& callback = state().components.second_instance;
        if (callback) callback(handle(), std::move(h.args), std::move(h.working_directory));
      });
      char ack = 1;
      write_all(fd, std::string_view(&ack, 1));
    }
    ::close(fd);
  }
}

}  // namespace

common::Result<InstanceRole> claim_single_instance(const Handover& launch) {
  auto dir = runtime_folder();
  if (!dir) return common::fail(dir.take_error());
  std::filesystem::path lock_path = *dir / (state().config.identifier + ".lock");
  std::filesystem::path socket_path = *dir / (state().config.identifier + ".sock");

  // Held for the life of the process; the kernel lets go of it when the process ends.
  int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock < 0) return common::fail(std::strerror(errno));
  if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
    ::close(lock);
    if (errno != EWOULDBLOCK) return common::fail(std::strerror(errno));
    if (auto handed = hand_over(socket_path, launch); !handed)
      return common::fail(handed.take_error());
    return InstanceRole::second;
  }

  sockaddr_un address;
  if (!socket_address(socket_path, address)) return common::fail("socket path too long");
  ::unlink(socket_path.c_str());  // left by an earlier process; we hold the lock now
  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0 ||
      ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::chmod(socket_path.c_str(), 0600) != 0 || ::listen(listener, 8) != 0) {
    return common::fail(std::strerror(errno));
  }
  std::thread(serve_second_launches, listener).detach();
  return InstanceRole::first;
}

}  // namespace detail
}  // namespace shell
