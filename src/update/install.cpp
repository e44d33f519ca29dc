/*
 * Installs a downloaded package, choosing the method by install flavor and by the package's first
 * bytes. The Windows path puts an installer into a new temporary folder, builds its command line,
 * launches it and ends this process. The Linux path takes an ELF program, directly or from a ZIP
 * entry, and swaps it in through a temporary file, an optional trial run and a rename. Both read
 * ZIP data through Archive, which checks the whole entry list before anything is extracted.
 * Failures return as UpdateError values once the temporary file or folder has been cleared away.
 */
#include "update/install.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "update/minisign.hpp"

// POSIX leaves this declaration to the program; check_program_runs hands it to the child as its
// environment.
extern char** environ;

namespace update {
namespace fs = std::filesystem;

// Compares leading bytes only, so a match does not prove that the rest is well formed. Input
// shorter than a signature cannot match it, which makes empty input invalid.
PackageKind sniff_package(std::span<const std::uint8_t> b) {
  auto starts = [&](std::initializer_list<std::uint8_t> magic) {
    return b.size() >= magic.size() && std::equal(magic.begin(), magic.end(), b.begin());
  };
  if (starts({0x50, 0x4B, 0x03, 0x04}) || starts({0x50, 0x4B, 0x05, 0x06}) ||
      starts({0x50, 0x4B, 0x07, 0x08}) || starts({0x50, 0x4B, 0x30, 0x30, 0x50, 0x4B, 0x03, 0x04}))
    return PackageKind::zip;
  if (starts({0x4D, 0x5A})) return PackageKind::nsis;
  if (starts({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1})) return PackageKind::msi;
  if (starts({0x7F, 'E', 'L', 'F'})) return PackageKind::elf;
  return PackageKind::invalid;
}

std::string temp_folder_prefix(std::string_view product, std::string_view version) {
  return std::string(product) + "-" + std::string(version) + "-updater-";
}

// Each kind except msi gets .exe, so callers must have ruled out the others first, as
// install_windows does.
std::string installer_file_name(std::string_view product, std::string_view version,
                                PackageKind kind) {
  return std::string(product) + "-" + std::string(version) + "-installer" +
         (kind == PackageKind::msi ? ".msi" : ".exe");
}

std::string nsis_quote(std::string_view a) {
  const bool quote = a.empty() || a.find_first_of(" \t/") != std::string_view::npos;
  std::string out = quote ? "\"" : "";
  std::size_t backslashes = 0;
  for (char c : a) {
    if (c == '\\') {
      ++backslashes;
    } else {
      // The run of n backslashes has already been copied, so n + 1 more make 2n + 1, which the
      // receiver reads as n backslashes and a literal quote.
      if (c == '"') out.append(backslashes + 1, '\\');
      backslashes = 0;
    }
    out += c;
  }
  if (quote) {
    // Doubles a trailing run, since otherwise its last backslash would escape the closing quote.
    out.append(backslashes, '\\');
    out += '"';
  }
  return out;
}

// Tries lengths 1 to 4 at each position and copies the first that is valid UTF-8; otherwise one
// byte is replaced by U+FFFD and the scan moves on by one. A three-byte character cut after two
// bytes therefore gives two replacement characters.
std::string utf8_lossy(std::string_view in) {
  std::string out;
  std::size_t i = 0;
  while (i < in.size()) {
    std::size_t len = 1;
    while (len <= 4 && i + len <= in.size()) {
      auto span =
          std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(in.data() + i), len);
      if (is_utf8(span)) break;
      ++len;
    }
    // Holds only when the loop stopped at a valid sequence; running out of lengths or of input
    // leaves len too large for one of the two tests.
    if (len <= 4 && i + len <= in.size()) {
      out.append(in.substr(i, len));
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

// The result goes inside the quoted LAUNCHAPPARGS value, where two quotes stand for one. So a b
// becomes ""a b"" here and reaches the program as "a b", and an empty argument needs four quotes
// to arrive as an empty pair.
std::string msi_escape(std::string_view raw) {
  std::string a = utf8_lossy(raw);
  if (a.empty()) return "\"\"\"\"";
  if (a.find_first_of(" \"") == std::string::npos) return a;
  std::string s;
  for (char c : a) {
    if (c == '"')
      s += "\"\"\"\"";
    else
      s += c;
  }
  // For options of the form -name=value only the value is quoted, split at the first equals sign:
  // --dir=a b becomes --dir=""a b"". s cannot be empty here, because the empty case has returned
  // above.
  std::size_t eq = s.find('=');
  if (s[0] == '-' && eq != std::string::npos)
    return s.substr(0, eq) + "=\"\"" + s.substr(eq + 1) + "\"\"";
  return "\"\"" + s + "\"\"";
}

namespace {
// Adds spaces but no quoting, so items must already be in the form their receiver expects.
std::string join(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += ' ';
    out += item;
  }
  return out;
}
}  // namespace

// Launch arguments are quoted one by one, while installer arguments go in as given and must come
// ready quoted. Quiet mode with the launch arguments --tab and a b gives: /S /UPDATE /R /ARGS
// --tab "a b".
std::string nsis_parameters(InstallMode mode, const std::vector<std::string>& launch_args,
                            const std::vector<std::string>& installer_args) {
  std::vector<std::string> items;
  if (mode == InstallMode::quiet) items.push_back("/S");
  if (mode == InstallMode::passive) items.push_back("/P");
  items.push_back("/UPDATE");
  if (mode != InstallMode::basic_ui) items.push_back("/R");
  items.push_back("/ARGS");
  for (const std::string& a : launch_args) items.push_back(nsis_quote(a));
  for (const std::string& a : installer_args) items.push_back(a);
  return join(items);
}

// The launch arguments travel as one property, so they are escaped singly, joined and then quoted
// as a whole. Passive mode with p.msi and the argument a b ends in AUTOLAUNCHAPP=True
// LAUNCHAPPARGS="""a b""".
std::string msi_parameters(std::string_view package_path, InstallMode mode,
                           const std::vector<std::string>& launch_args,
                           const std::vector<std::string>& installer_args) {
  std::vector<std::string> items{"/i", "\"" + std::string(package_path) + "\""};
  items.push_back(mode == InstallMode::basic_ui ? "/qb+"
                  : mode == InstallMode::quiet  ? "/quiet"
                                                : "/passive");
  items.push_back("/promptrestart");
  for (const std::string& a : installer_args) items.push_back(a);
  items.push_back("AUTOLAUNCHAPP=True");
  std::vector<std::string> escaped;
  for (const std::string& a : launch_args) escaped.push_back(msi_escape(a));
  items.push_back("LAUNCHAPPARGS=\"" + join(escaped) + "\"");
  return join(items);
}

// A full path names the system's own copy directly. When the variable is missing or not UTF-8, the
// bare name leaves the lookup to the system.
std::string msiexec_program(const std::optional<std::string>& systemroot) {
  if (!systemroot || !is_utf8(std::span(reinterpret_cast<const std::uint8_t*>(systemroot->data()),
                                        systemroot->size())))
    return "msiexec.exe";
  return *systemroot + "\\System32\\msiexec.exe";
}

// Expects a result of 32 or less, the range in which ShellExecuteW reports failure. The codes
// passed to os_message are also ordinary system error codes; the others have a meaning only for
// ShellExecuteW, so they get fixed texts and no OS code.
UpdateError shell_execute_failure(long result, const std::function<std::string(int)>& os_message) {
  switch (result) {
    case 0:
      return UpdateError::io_message("the system is out of memory or resources");
    case 2:
    case 3:
    case 5:
    case 8:
    case 11:
      return UpdateError::io_os(static_cast<int>(result), os_message(static_cast<int>(result)));
    case 26:
      return UpdateError::io_message("a sharing violation occurred");
    case 27:
    case 31:
      return UpdateError::io_message("no application is associated with the installer");
    case 28:
    case 29:
    case 30:
      return UpdateError::io_message("the DDE transaction failed");
    case 32:
      return UpdateError::io_message("the specified DLL was not found");
    default:
      return UpdateError::io_message("ShellExecuteW failed with code " + std::to_string(result));
  }
}

// mkdtemp writes the random characters into pattern itself, which then holds the real path. The
// parent must exist, and removing the folder is left to the caller.
Result<fs::path> make_temp_folder(const fs::path& parent, std::string_view prefix) {
  std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
  if (!mkdtemp(pattern.data())) return UpdateError::io_os(errno);
  return fs::path(pattern);
}

// ---- ZIP ----------------------------------------------------------------------------------------

namespace {

// The text from zip_error_strerror belongs to the error object, so this must run before
// zip_error_fini. method matters only for the unsupported compression message.
UpdateError archive_error(zip_error_t* error, std::uint16_t method = 0) {
  int code = zip_error_code_zip(error);
  switch (code) {
    case ZIP_ER_COMPNOTSUPP:
      return UpdateError::archive("compression method not supported: " + std::to_string(method));
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
      return UpdateError::archive("provided password is incorrect");
    case ZIP_ER_ENCRNOTSUPP:
      return UpdateError::archive("unsupported Zip archive: encryption method not supported");
    default:
      return UpdateError::archive(std::string("invalid Zip archive: ") + zip_error_strerror(error));
  }
}

// Discarding closes the archive without trying to write anything back, which suits one opened
// read-only.
struct ArchiveCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct FileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// A copy of what the archive's listing declares. size is a claim until read has compared it with
// the real data.
struct Entry {
  zip_uint64_t index;
  std::string name;
  bool directory;
  std::uint64_t size;
  std::uint16_t method;
  bool executable;
};

// Accepts relative names with forward slashes that cannot climb out of the target folder. "a/../b"
// is refused even though it would stay inside, "a..b" is accepted, and "C:x" fails on the colon in
// its first part. A trailing slash leaves an empty last part, which is allowed because directories
// are written that way.
bool safe_name(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    return false;
  std::size_t start = 0;
  bool first = true;
  for (;;) {
    std::size_t end = name.find('/', start);
    std::string_view part = name.substr(start, end == std::string_view::npos ? end : end - start);
    if (part == "..") return false;
    if (first && part.find(':') != std::string_view::npos) return false;
    first = false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

// Owns the open archive but only refers to the package bytes, so the caller's buffer must outlive
// it.
class Archive {
 public:
  // Opens the archive and checks every entry before anything is extracted.
  static Result<std::shared_ptr<Archive>> open(std::span<const std::uint8_t> bytes,
                                               const ZipLimits& limits) {
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer; it does not copy it either.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!source) {
      UpdateError e = archive_error(&error);
      zip_error_fini(&error);
      return e;
    }
    // On success the archive takes over the source; on failure it still belongs to us, so it is
    // freed only in the error branch.
    zip_t* z = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!z) {
      zip_source_free(source);
      UpdateError e = archive_error(&error);
      zip_error_fini(&error);
      return e;
    }
    zip_error_fini(&error);
    auto archive = std::make_shared<Archive>();
    // Ownership passes to the object before list runs, so a refused entry also closes the archive.
    archive->zip_.reset(z);
    if (auto listed = archive->list(limits); !listed) return listed.take_error();
    return archive;
  }

  const std::vector<Entry>& entries() const { return entries_; }

  // Streams one entry into `sink`, never more than its declared size.
  Outcome read(const Entry& entry, const std::function<Outcome(const char*, std::size_t)>& sink) {
    std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(zip_.get(), entry.index, 0));
    if (!file) return archive_error(zip_get_error(zip_.get()), entry.method);
    char buffer[64 * 1024];
    std::uint64_t total = 0;
    for (;;) {
      zip_int64_t n = zip_fread(file.get(), buffer, sizeof buffer);
      // Data already handed to the sink is not taken back, so a caller must discard its partial
      // output when read fails.
      if (n < 0) return archive_error(zip_file_get_error(file.get()), entry.method);
      if (n == 0) break;
      total += static_cast<std::uint64_t>(n);
      // Checked before the chunk is passed on, so the sink never sees a byte beyond the declared
      // size.
      if (total > entry.size)
        return UpdateError::archive("invalid Zip archive: entry larger than its declared size");
      if (auto taken = sink(buffer, static_cast<std::size_t>(n)); !taken) return taken;
    }
    return {};
  }

 private:
  // The first bad entry refuses the whole archive, including for read_zip_entry, which wants just
  // one. Declared sizes are added up as it goes: with a limit of 100, entries of 60 and 50 are
  // refused at the second with a total of 110.
  Outcome list(const ZipLimits& limits) {
    zip_int64_t count = zip_get_num_entries(zip_.get(), 0);
    std::uint64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
      auto index = static_cast<zip_uint64_t>(i);
      zip_stat_t st;
      zip_stat_init(&st);
      if (zip_stat_index(zip_.get(), index, ZIP_FL_ENC_GUESS, &st) != 0)
        return archive_error(zip_get_error(zip_.get()));
      // libzip fills a field reliably only when its bit in valid is set, so both bits are tested
      // before use.
      if (!(st.valid & ZIP_STAT_NAME))
        return UpdateError::archive("invalid Zip archive: entry without a name");
      if (!(st.valid & ZIP_STAT_SIZE))
        return UpdateError::archive(
            "decompressed size is unknown, so a size limit cannot be checked");
      std::string name = st.name;
      if (!safe_name(name))
        return UpdateError::archive("invalid Zip archive: unsafe entry name `" + name + "`");
      zip_uint8_t opsys = 0;
      zip_uint32_t attributes = 0;
      bool executable = false;
      if (zip_file_get_external_attributes(zip_.get(), index, 0, &opsys, &attributes) == 0 &&
          opsys == ZIP_OPSYS_UNIX) {
        // Unix archives keep the file mode in the upper 16 bits: 0x81ED0000 gives 0100755, a
        // regular executable file. For other systems executable stays false and the file is
        // written without execute permission.
        mode_t mode = static_cast<mode_t>(attributes >> 16);
        // Extraction creates only files and directories, so a link would otherwise end up as a
        // plain file holding its target's path.
        if (S_ISLNK(mode))
          return UpdateError::archive("unsupported Zip archive: link entry `" + name + "`");
        executable = (mode & 0111) != 0;
      }
      total += st.size;
      if (total > limits.max_total_bytes)
        return UpdateError::archive("decompressed size " + std::to_string(total) +
                                    " exceeds limit " + std::to_string(limits.max_total_bytes));
      // safe_name has refused empty names, so back() is valid; a trailing slash marks a directory.
      entries_.push_back(Entry{index, name, name.back() == '/', st.size,
                               static_cast<std::uint16_t>(st.comp_method), executable});
    }
    return {};
  }

  std::unique_ptr<zip_t, ArchiveCloser> zip_;
  std::vector<Entry> entries_;
};

// Folds the OS code into the text, because updater_error_text prints archive errors from message
// alone.
UpdateError archive_io(int code) {
  return UpdateError::archive("i/o error: " + system_message(code) + " (os error " +
                              std::to_string(code) + ")");
}

// write may take fewer bytes than offered, so the loop continues from where it stopped and repeats
// calls interrupted by a signal. The errno is kept in code for callers that wrap it again.
Outcome write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return UpdateError::io_os(errno);
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace

// Leaves what it has written when it fails; the caller removes the folder, as install_windows
// does.
Outcome extract_zip(std::span<const std::uint8_t> bytes, const fs::path& folder,
                    const ZipLimits& limits) {
  auto opened = Archive::open(bytes, limits);
  if (!opened.ok()) return opened.error();
  Archive& archive = *opened.value();
  for (const Entry& entry : archive.entries()) {
    // An absolute entry name would replace folder in this join, which is why list must have
    // refused it before.
    fs::path target = folder / entry.name;
    std::error_code ec;
    if (entry.directory) {
      fs::create_directories(target, ec);
      if (ec) return archive_io(ec.value());
      continue;
    }
    // An archive need not list its directories, so the parents are created for each file.
    fs::create_directories(target.parent_path(), ec);
    if (ec) return archive_io(ec.value());
    // O_EXCL makes a second entry with the same name fail instead of overwriting the first.
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    entry.executable ? 0755 : 0644);
    if (fd < 0) return archive_io(errno);
    Outcome written = archive.read(entry, [&](const char* data, std::size_t n) -> Outcome {
      if (auto done = write_all(fd, data, n); !done) return archive_io(done.error().code);
      return {};
    });
    // close comes first in the condition so it runs even after a failed write, while its own error
    // counts only if there was no earlier one.
    if (::close(fd) != 0 && written) written = archive_io(errno);
    if (!written) return written;
  }
  return {};
}

// The full entry name must match, so "bin/app" is not found when asking for "app". The first match
// is returned.
Result<std::vector<std::uint8_t>> read_zip_entry(std::span<const std::uint8_t> bytes,
                                                 std::string_view name, const ZipLimits& limits) {
  auto opened = Archive::open(bytes, limits);
  if (!opened.ok()) return opened.error();
  Archive& archive = *opened.value();
  for (const Entry& entry : archive.entries()) {
    if (entry.directory || entry.name != name) continue;
    std::vector<std::uint8_t> out;
    out.reserve(entry.size);
    Outcome read = archive.read(entry, [&](const char* data, std::size_t n) -> Outcome {
      out.insert(out.end(), data, data + n);
      return {};
    });
    if (!read) return read.take_error();
    return out;
  }
  return UpdateError::installer_not_in_archive();
}

// Writes a new file beside the target and renames it over the old one, because rename is atomic
// only within one file system. Until that rename the old program is untouched, so failures before
// it need only the temporary file removed. Contents are flushed first, so a crash cannot leave the
// new name on unwritten data.
Outcome replace_file_atomically(const fs::path& target, std::span<const std::uint8_t> bytes,
                                const FileCheck& check) {
  const fs::path folder = target.parent_path();
  std::string pattern = (folder / ("." + target.filename().string() + ".update-XXXXXX")).string();
  int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return UpdateError::io_os(errno);
  // Takes the code as an argument so that errno is read before close and unlink can change it.
  auto fail = [&](int code) -> Outcome {
    if (fd >= 0) ::close(fd);
    ::unlink(pattern.c_str());
    return UpdateError::io_os(code);
  };
  if (auto done = write_all(fd, reinterpret_cast<const char*>(bytes.data()), bytes.size()); !done)
    return fail(done.error().code);
  struct stat old;
  // mkostemp creates the file for its owner alone, so the old permissions are carried over with
  // owner execute added: 0644 becomes 0744. Without an old file the mode is 0755.
  mode_t mode = ::stat(target.c_str(), &old) == 0 ? ((old.st_mode & 0777) | 0100) : 0755;
  if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) return fail(errno);
  int closing = ::close(fd);
  // Linux refuses to run a file that is open for writing, so the descriptor is closed before the
  // check starts it. The -1 keeps fail from closing it twice.
  fd = -1;
  if (closing != 0) return fail(errno);
  if (check) {
    if (auto checked = check(fs::path(pattern)); !checked) {
      ::unlink(pattern.c_str());
      return checked;
    }
  }
  if (::rename(pattern.c_str(), target.c_str()) != 0) return fail(errno);
  // Flushing the folder makes the rename itself last through a crash. Errors are ignored because
  // the replacement has already taken place.
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

namespace {

UpdateError does_not_run(const std::string& why) {
  return UpdateError::io_message("the new program does not run: " + why);
}

}  // namespace

// Starts the program with --version and accepts only exit status 0 within the limit. A crash,
// another status, a failed start or a timeout each become an error with its reason.
Outcome check_program_runs(const fs::path& program, std::chrono::milliseconds limit) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child gets /dev/null for its three standard streams, so it cannot read our input or mix
  // its output with ours.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string path = program.string();
  std::string flag = "--version";
  char* argv[] = {path.data(), flag.data(), nullptr};
  pid_t pid = 0;
  int spawned = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number directly, so errno is not consulted.
  if (spawned != 0) {
    return does_not_run(system_message(spawned) + " (os error " + std::to_string(spawned) + ")");
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return does_not_run(system_message(errno));
    // Tested after waitpid, so a program that has just finished still counts when the limit has
    // passed.
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      // The killed child must still be collected, or it would remain as a zombie.
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return does_not_run("no answer to --version within " + std::to_string(limit.count() / 1000) +
                          " s");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  if (WIFSIGNALED(status))
    return does_not_run("--version ended by signal " + std::to_string(WTERMSIG(status)));
  return does_not_run("--version ended with status " + std::to_string(WEXITSTATUS(status)));
}

// /proc/self/exe still opens the running image after its file has been renamed over or deleted, so
// the old program can be written back. This works only while the old program is the one running.
Outcome restore_running_program(const fs::path& target) {
  std::ifstream in("/proc/self/exe", std::ios::binary);
  // Streams are not bound to set errno, so ENOENT stands in when it is 0.
  if (!in) return UpdateError::io_os(errno != 0 ? errno : ENOENT);
  std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  if (in.bad()) return UpdateError::io_os(EIO);
  return replace_file_atomically(target, image);
}

// ---- The install step ---------------------------------------------------------------------------

namespace {

// The first element is the program itself, not an argument. The empty case must return first,
// since begin() + 1 would pass the end.
std::vector<std::string> launch_arguments(const AvailableUpdate& release) {
  if (release.program_args.empty()) return {};
  return {release.program_args.begin() + 1, release.program_args.end()};
}

Outcome write_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return UpdateError::io_os(errno);
  Outcome written = write_all(fd, reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (::close(fd) != 0 && written) written = UpdateError::io_os(errno);
  return written;
}

// Refuses unknown formats before creating anything, and removes the folder on every failure after
// that. On success the folder stays, because the installer runs from it.
Outcome install_windows(const InstallSystem& system, const AvailableUpdate& release,
                        std::span<const std::uint8_t> package) {
  PackageKind kind = sniff_package(package);
  if (kind != PackageKind::zip && kind != PackageKind::nsis && kind != PackageKind::msi)
    return UpdateError::invalid_installer_format();

  auto folder =
      make_temp_folder(system.temp_dir, temp_folder_prefix(release.product_name, release.version));
  if (!folder.ok()) return folder.error();
  auto remove_folder = [&] {
    std::error_code ec;
    fs::remove_all(folder.value(), ec);
  };

  fs::path installer;
  if (kind == PackageKind::zip) {
    if (auto extracted = extract_zip(package, folder.value(), system.zip_limits); !extracted) {
      remove_folder();
      return extracted;
    }
    // Listing order is the file system's; sorted names make the choice the same everywhere.
    std::vector<fs::path> top;
    std::error_code ec;
    for (fs::directory_iterator it(folder.value(), ec), end; !ec && it != end; it.increment(ec))
      top.push_back(it->path());
    if (ec) {
      remove_folder();
      return UpdateError::io_os(ec.value());
    }
    std::sort(top.begin(), top.end());
    for (const fs::path& p : top) {
      std::string ext = p.extension().string();
      // Only the top level is searched, and the extension must be lower case. With a.exe and b.msi
      // present, a.exe is taken.
      if ((ext == ".exe" || ext == ".msi") && fs::is_regular_file(p, ec)) {
        installer = p;
        // kind changes from zip to the format found inside, because it selects the command line
        // further down.
        kind = ext == ".msi" ? PackageKind::msi : PackageKind::nsis;
        break;
      }
    }
    if (installer.empty()) {
      remove_folder();
      return UpdateError::installer_not_in_archive();
    }
  } else {
    installer = folder.value() / installer_file_name(release.product_name, release.version, kind);
    if (auto written = write_file(installer, package); !written) {
      remove_folder();
      return written;
    }
  }

  // Called once the installer is in place but before it is launched, so the launch can still fail
  // afterwards; show_main_window then brings the window back.
  if (release.before_exit) release.before_exit();

  const InstallMode mode = release.settings.install_mode;
  const auto launch = launch_arguments(release);
  std::string program, parameters;
  if (kind == PackageKind::msi) {
    program = msiexec_program(system.environment ? system.environment("SYSTEMROOT") : std::nullopt);
    parameters = msi_parameters(installer.string(), mode, launch, release.settings.installer_args);
  } else {
    program = installer.string();
    parameters = nsis_parameters(mode, launch, release.settings.installer_args);
  }
  long result = system.launcher->shell_execute(program, parameters);
  // ShellExecuteW reports success with values above 32. This process then ends, since Windows does
  // not let the installer overwrite a program that is running.
  if (result > 32) {
    system.launcher->exit_now(0);
    return {};  // only a launcher that does not end the process gets here
  }
  remove_folder();
  if (system.show_main_window) system.show_main_window();
  return shell_execute_failure(result, [&](int code) { return system.launcher->os_message(code); });
}

Outcome install_linux(const InstallSystem& system, const AvailableUpdate& release,
                      std::span<const std::uint8_t> package) {
  const fs::path& target = release.executable_path;
  // program may come to refer to these bytes, so they are declared outside the switch and live
  // until the replacement is done.
  std::vector<std::uint8_t> extracted;
  std::span<const std::uint8_t> program = package;
  switch (sniff_package(package)) {
    case PackageKind::elf:
      break;
    case PackageKind::zip: {
      // The entry must sit at the archive's root and bear the installed program's file name, so a
      // renamed executable needs an entry with its new name.
      auto entry = read_zip_entry(package, target.filename().string(), system.zip_limits);
      if (!entry.ok()) return entry.error();
      extracted = std::move(entry.value());
      program = extracted;
      // The extracted bytes are tested again, so a ZIP inside the ZIP is refused, not unpacked
      // further.
      if (sniff_package(program) != PackageKind::elf)
        return UpdateError::invalid_installer_format();
      break;
    }
    default:
      return UpdateError::invalid_installer_format();
  }
  return replace_file_atomically(target, program, system.check_program);
}

}  // namespace

// Holds the package by value, which keeps the bytes alive for the spans that both paths pass
// along.
Outcome updater_install(const InstallSystem& system, const AvailableUpdate& release,
                        std::vector<std::uint8_t> package) {
  if (system.flavor == InstallFlavor::windows_installer)
    return install_windows(system, release, package);
  return install_linux(system, release, package);
}

}  // namespace update
