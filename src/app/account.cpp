/*
 * Keeps one text file in the data directory and treats its content as opaque. The two commands at
 * the end turn the application handle into a path and pass it to the load and save functions,
 * which need nothing but that path. Loading folds its failures into a null answer, so a caller
 * cannot tell a missing file from a damaged one; saving reports a failure as text. New text
 * reaches the real name only by a rename, so a reader opening that name finds the old text or the
 * new one, not half of either.
 */
#include "app/account.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "app/commands.hpp"

namespace app {
namespace {

// Decodes each sequence to its code point, because lead and continuation bits alone would let
// overlong forms through. E2 82 AC gives 0x2, 0x82, then 0x20AC, which is at least 0x800 and
// passes; C0 80 gives 0, below 0x80, and fails. Empty text is valid.
bool valid_utf8(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    std::size_t extra;
    std::uint32_t code;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1, code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, code = c & 0x07;
    } else {
      return false;
    }
    if (i + extra >= text.size()) return false;  // cut short
    for (std::size_t k = 1; k <= extra; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static constexpr std::uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    // The table is indexed by the count of continuation bytes; entry 0 is not used, since ASCII
    // bytes go round the loop earlier.
    if (code < kSmallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
      return false;
    i += extra + 1;
  }
  return true;
}

std::string errno_text(int error) {
  return std::strerror(error);
}

// A write may take fewer bytes than it was given, so each round resumes at `done`. A result of 0
// counts as failure, or the loop could spin for ever.
bool write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Best effort: by now the new file is in place, so a failure here is not reported.
void sync_directory(const std::filesystem::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::filesystem::path account_file_path(const std::filesystem::path& data_directory) {
  return data_directory / "account.json";
}

shell::Answer load_account_file(const std::filesystem::path& file) {
  // Without blocking: a FIFO in the file's place would otherwise wait for a writer for ever.
  int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return shell::Answer::value();
  // Only a regular file is the account: a folder, FIFO or device in its place reads as none.
  struct stat info;
  // Asks about the open descriptor, not the path, so the file checked is the file read.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return shell::Answer::value();
  }
  std::string text;
  char chunk[16384];
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    // A read error still leaves through the next line, so the descriptor is closed before the
    // partial text is dropped.
    if (n < 0) ok = false;
    if (n <= 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!ok || !valid_utf8(text)) return shell::Answer::value();
  return shell::Answer::value(std::move(text));
}

shell::Answer save_account_file(const std::filesystem::path& file,
                                std::optional<std::string> json) {
  if (!json) {
    std::error_code ec;
    std::filesystem::remove(file, ec);  // a missing file is no error
    if (ec) return shell::Answer::fail(ec.message());
    return shell::Answer::value();
  }
  std::filesystem::path dir = file.parent_path();
  if (dir.empty()) return shell::Answer::fail("no app data directory");
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return shell::Answer::fail(ec.message());
  ::chmod(dir.c_str(), 0700);

  // A rename works only within one filesystem, hence the same folder; the process id keeps two
  // running copies off each other's temporary file.
  std::filesystem::path temp = dir / (".account-" + std::to_string(::getpid()) + ".json");
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return shell::Answer::fail(errno_text(errno));
  // An older temporary file may have been made with other permissions.
  bool ok = ::fchmod(fd, 0600) == 0 && write_all(fd, *json) && ::fsync(fd) == 0;
  // Taken before close and unlink, which may overwrite errno. The first failure is the one
  // reported.
  int error = ok ? 0 : errno;
  if (::close(fd) != 0 && ok) ok = false, error = errno;
  if (ok && ::rename(temp.c_str(), file.c_str()) != 0) ok = false, error = errno;
  if (!ok) {
    ::unlink(temp.c_str());
    return shell::Answer::fail(errno_text(error ? error : EIO));
  }
  // The rename itself survives a power loss only once the folder is flushed.
  sync_directory(dir);
  return shell::Answer::value();
}

shell::Answer account_load(const shell::ShellHandlePtr& app) {
  if (!app) return shell::Answer::value();
  return load_account_file(account_file_path(app->application_data_directory()));
}

shell::Answer account_save(const shell::ShellHandlePtr& app, std::optional<std::string> json) {
  if (!app) return shell::Answer::fail("no app data directory");
  return save_account_file(account_file_path(app->application_data_directory()), std::move(json));
}

}  // namespace app
