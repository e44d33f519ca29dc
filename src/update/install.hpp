// The install step: what the package is, where it goes, and how the installer (Windows) or the
// replaced program (Linux) is started. The OS calls sit behind InstallLauncher.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "update/error.hpp"
#include "update/release.hpp"
#include "update/settings.hpp"

namespace update {

enum class PackageKind { zip, nsis, msi, elf, invalid };

// From the package's first bytes: ZIP, an MZ executable (NSIS installer), an MSI package, or an
// ELF program (this build's own package form).
PackageKind sniff_package(std::span<const std::uint8_t> bytes);

// "<product>-<version>-updater-" (six random characters follow).
std::string temp_folder_prefix(std::string_view product, std::string_view version);
// "<product>-<version>-installer.exe" or ".msi".
std::string installer_file_name(std::string_view product, std::string_view version,
                                PackageKind kind);

// Windows command lines.
std::string nsis_quote(std::string_view argument);
std::string msi_escape(std::string_view argument);
std::string nsis_parameters(InstallMode mode, const std::vector<std::string>& launch_args,
                            const std::vector<std::string>& installer_args);
std::string msi_parameters(std::string_view package_path, InstallMode mode,
                           const std::vector<std::string>& launch_args,
                           const std::vector<std::string>& installer_args);
// %SYSTEMROOT%\System32\msiexec.exe, or plain msiexec.exe when the variable is unset or not text.
std::string msiexec_program(const std::optional<std::string>& systemroot);
// The error of a ShellExecuteW result of 32 or less.
UpdateError shell_execute_failure(long result, const std::function<std::string(int)>& os_message);

// Invalid UTF-8 sequences become U+FFFD.
std::string utf8_lossy(std::string_view bytes);

struct ZipLimits {
  std::uint64_t max_total_bytes = std::uint64_t{1} << 30;
};

// A new folder `<parent>/<prefix>XXXXXX`.
Result<std::filesystem::path> make_temp_folder(const std::filesystem::path& parent,
                                               std::string_view prefix);
// Extracts every entry; refuses entries that climb out of the folder, absolute or drive paths,
// backslashes and links, and archives that unpack to more than the limit.
Outcome extract_zip(std::span<const std::uint8_t> archive, const std::filesystem::path& folder,
                    const ZipLimits& limits);
// The bytes of the top-level entry `name`, after the same checks over every entry.
Result<std::vector<std::uint8_t>> read_zip_entry(std::span<const std::uint8_t> archive,
                                                 std::string_view name, const ZipLimits& limits);
// Checks a written file before it takes the target's place; its error leaves the target alone.
using FileCheck = std::function<Outcome(const std::filesystem::path&)>;

// Writes beside `target`, flushes, makes it executable, runs `check` on it (when given) and renames
// it over `target`.
Outcome replace_file_atomically(const std::filesystem::path& target,
                                std::span<const std::uint8_t> bytes, const FileCheck& check = {});

// Long enough for a loaded machine to start a program, short enough for a click to come back.
inline constexpr std::chrono::milliseconds kProgramCheckLimit{10000};

// Runs `program --version` (no input, output discarded) and succeeds when it ends with status 0
// within `limit`; a program that does not answer in time is killed.
Outcome check_program_runs(const std::filesystem::path& program, std::chrono::milliseconds limit);

// Puts the image of this running process back at `target` (after a replaced program failed to
// start in its place).
Outcome restore_running_program(const std::filesystem::path& target);

// The operating system's part of installing.
class InstallLauncher {
 public:
  virtual ~InstallLauncher() = default;
  // ShellExecuteW(no owner, "open", program, parameters, no folder, SW_SHOW): its result.
  virtual long shell_execute(const std::string& program, const std::string& parameters) = 0;
  // The system's message for an error code.
  virtual std::string os_message(int code) = 0;
  // Replaces this process with `program` run with `argv`; answers the errno when that fails.
  virtual int replace_process(const std::filesystem::path& program,
                              const std::vector<std::string>& argv) = 0;
  // Ends the process at once with `code`; no exit handlers or destructors run.
  virtual void exit_now(int code) = 0;
};

// The launcher of this platform.
std::shared_ptr<InstallLauncher> make_system_launcher();

enum class InstallFlavor {
  windows_installer,  // stage the package in a temporary folder and start its installer
  linux_program,      // replace the running program's file
};

struct InstallSystem {
  InstallLauncher* launcher = nullptr;
  InstallFlavor flavor = InstallFlavor::linux_program;
  std::filesystem::path temp_dir;
  std::function<std::optional<std::string>(const char*)> environment;
  std::function<void()> show_main_window;  // when a started step fails after the windows hid
  ZipLimits zip_limits;
  // Linux: that the new program runs on this machine, before it replaces the old one.
  FileCheck check_program;
};

// Windows: never returns on success (the process ends with code 0). Linux: the program file is
// replaced and the step comes back without error; the caller restarts. Otherwise the error.
Outcome updater_install(const InstallSystem& system, const AvailableUpdate& release,
                        std::vector<std::uint8_t> package);

}  // namespace update
