/*
 * Opens links and shows saved recordings on the desktop. Both commands check the page's input
 * first and act through LinkPlatform, so another platform object can stand in for the desktop. An
 * accepted link goes to xdg-open; a recording's bytes are written as a WAV file into a folder of
 * the user's own, and the platform is asked to show it. The desktop platform at the end starts
 * programs through GLib and asks the file manager over the session bus, or else opens the folder.
 */
#include "app/links.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace app {

namespace {

// C0 controls, DEL, and C1 controls as UTF-8 (U+0080 to U+009F). The opener's argument list ends
// at a NUL, and a line break or escape has no place in a link: a text holding one is no link.
bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return true;
    // C2 leads U+0080 to U+00BF, so the next byte decides: C2 85 is refused and C2 A9 passes.
    if (c == 0xC2 && i + 1 < text.size()) {
      auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

}  // namespace

bool link_allowed(std::string_view url) {
  if (has_control_character(url)) return false;
  return url.starts_with("mailto:") || url.starts_with("https://") || url.starts_with("http://");
}

// The id becomes a file name. With neither dot nor slash allowed, "../x" fails at its first
// character and the file stays in its folder.
bool recording_id_allowed(std::string_view id) {
  if (id.empty()) return false;
  for (char c : id) {
    bool ok =
        (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
    if (!ok) return false;
  }
  return true;
}

// The link is an argument of its own and passes through no shell here, so "&" or ";" in it has no
// special meaning at this step.
std::vector<std::string> link_opener_command(std::string_view url) {
  return {"xdg-open", std::string(url)};
}

std::vector<std::string> folder_opener_command(const std::filesystem::path& folder) {
  return {"xdg-open", folder.string()};
}

std::vector<std::string> windows_link_opener_command(std::string_view url) {
  return {"rundll32", "url.dll,FileProtocolHandler", std::string(url)};
}

std::vector<std::string> windows_reveal_command(std::string_view path) {
  return {"explorer", "/select," + std::string(path)};
}

shell::Answer open_url(LinkPlatform& platform, std::string url) {
  if (!link_allowed(url)) return shell::Answer::fail("only web pages and emails open");
  // Success means that the opener was started, not that a page was shown.
  if (auto started = platform.spawn(link_opener_command(url)); !started)
    return shell::Answer::fail(started.error());
  return shell::Answer::value();
}

shell::Answer reveal_recording(LinkPlatform& platform, const shell::Bytes* raw_body,
                               const std::string* id) {
  // A null body is refused, while an empty one passes and makes an empty file.
  if (!raw_body) return shell::Answer::fail("no recording");
  if (!id || !recording_id_allowed(*id)) return shell::Answer::fail("no id");
  auto folder = platform.recordings_folder();
  if (!folder) return shell::Answer::fail(folder.error());
  std::filesystem::path file = *folder / (*id + ".wav");
  // Never through a link someone else put there; replaces an earlier file of the same id.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return shell::Answer::fail(std::strerror(errno));
  std::size_t done = 0;
  while (done < raw_body->size()) {
    ssize_t n = ::write(fd, raw_body->data() + done, raw_body->size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Saved before close can change errno. A write of 0 bytes sets no errno, so EIO is reported.
      int write_error = n < 0 ? errno : EIO;
      ::close(fd);
      return shell::Answer::fail(std::strerror(write_error));
    }
    done += static_cast<std::size_t>(n);
  }
  // Close can report a delayed write error; the file is then not shown.
  if (::close(fd) != 0) return shell::Answer::fail(std::strerror(errno));
  if (auto revealed = platform.reveal(file); !revealed)
    return shell::Answer::fail(revealed.error());
  return shell::Answer::value();
}

// An existing folder is accepted and then checked like a new one. lstat does not follow links, so
// a symbolic link fails the directory test. Parent folders are not created.
common::Result<std::filesystem::path> private_folder(const std::filesystem::path& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
    return common::fail(std::strerror(errno));
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return common::fail(std::strerror(errno));
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
    return common::fail(path.string() + " is not a private folder of this user");
  // Mode 0755 has 055 in common with 0077 and is tightened to 0700; 0700 is left alone.
  if ((info.st_mode & 0077) != 0 && ::chmod(path.c_str(), 0700) != 0)
    return common::fail(std::strerror(errno));
  return path;
}

namespace {

// Only a running session bus: asking GLib for one when there is none would start one.
bool session_bus_exists() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
    return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  // The error_code form reports a failed lookup as false and does not throw.
  return runtime && std::filesystem::exists(std::filesystem::path(runtime) / "bus", ec);
}

class DesktopLinkPlatform final : public LinkPlatform {
 public:
  common::Outcome spawn(const std::vector<std::string>& argv) override {
    // The pointers borrow the strings of `argv`, which must live until the spawn returns; the null
    // ends the list.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    GError* error = nullptr;
    // Without DO_NOT_REAP_CHILD GLib hands the child to init: nothing to wait for, no zombie.
    if (!g_spawn_async(nullptr, args.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                       nullptr, &error)) {
      std::string text = error->message;
      g_error_free(error);
      return common::fail(text);
    }
    return {};
  }

  // The freedesktop file-manager interface selects the file; without it the folder is opened.
  common::Outcome reveal(const std::filesystem::path& file) override {
    GDBusConnection* bus =
        session_bus_exists() ? g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr) : nullptr;
    if (bus) {
      bool has_file_manager = false;
      // Asked first because ShowItems is sent without waiting for a reply, so its failure would go
      // unnoticed. No answer within 1000 ms counts as no file manager, and the folder is opened.
      GVariant* owner = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "NameHasOwner", g_variant_new("(s)", "org.freedesktop.FileManager1"),
          G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
      if (owner) {
        gboolean has = FALSE;
        g_variant_get(owner, "(b)", &has);
        has_file_manager = has;
        g_variant_unref(owner);
      }
      if (has_file_manager) {
        gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
        const gchar* uris[] = {uri, nullptr};
        g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                               "org.freedesktop.FileManager1", "ShowItems",
                               g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE,
                               -1, nullptr, nullptr, nullptr);
        // The variant holds its own copy of the string, so it can be freed while the message is
        // still on its way.
        g_free(uri);
        g_object_unref(bus);
        return {};
      }
      g_object_unref(bus);
    }
    return spawn(folder_opener_command(file.parent_path()));
  }

  common::Result<std::filesystem::path> recordings_folder() override {
    const char* tmp = std::getenv("TMPDIR");
    // A relative TMPDIR is ignored, because a file URI needs an absolute path. The user id keeps
    // users apart in a shared folder: user 1000 gets /tmp/quillo-1000.
    std::filesystem::path base = tmp && tmp[0] == '/' ? tmp : "/tmp";
    return private_folder(base / ("quillo-" + std::to_string(::getuid())));
  }
};

}  // namespace

std::unique_ptr<LinkPlatform> make_desktop_link_platform() {
  return std::make_unique<DesktopLinkPlatform>();
}

}  // namespace app
