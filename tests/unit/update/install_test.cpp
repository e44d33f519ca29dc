// The install step: package kinds, temporary names, the Windows command lines and results, ZIP
// extraction with its guards, and both install flows over real files with a recording launcher.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include "fakes.hpp"
#include "update/install.hpp"

namespace {

using namespace update_test;
using update::InstallMode;
using update::PackageKind;
namespace fs = std::filesystem;

std::vector<std::uint8_t> bytes(std::string_view s) {
  return {s.begin(), s.end()};
}

// Several rows come in pairs around a length limit: eight bytes of the MSI signature are accepted
// and seven are not, and `MZ` is enough where `M` is not. A ZIP may also start with `PK00`, but
// then the full `PK\x03\x04` has to follow, so the seven-byte form is invalid. A shell script is
// no package at all.
TEST(InstallStep, PackageKindFromFirstBytes) {
  const std::vector<std::pair<std::string, PackageKind>> rows = {
      {std::string("PK\x03\x04rest", 8), PackageKind::zip},
      {std::string("PK\x05\x06", 4), PackageKind::zip},
      {std::string("PK\x07\x08", 4), PackageKind::zip},
      {std::string("PK00PK\x03\x04", 8), PackageKind::zip},
      {std::string("PK00PK\x03", 7), PackageKind::invalid},
      {"MZ", PackageKind::nsis},
      {std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8), PackageKind::msi},
      {std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A", 7), PackageKind::invalid},
      {"\x7F"
       "ELF",
       PackageKind::elf},
      {"M", PackageKind::invalid},
      {"", PackageKind::invalid},
      {"#!/bin/sh", PackageKind::invalid},
  };
  for (const auto& [head, kind] : rows) EXPECT_EQ(update::sniff_package(bytes(head)), kind) << head;
  // Ends in a dash because a random suffix is put behind it when the folder is made.
  EXPECT_EQ(update::temp_folder_prefix("Quillo", "82.1.0"), "Quillo-82.1.0-updater-");
  EXPECT_EQ(update::installer_file_name("Quillo", "82.1.0", PackageKind::nsis),
            "Quillo-82.1.0-installer.exe");
  EXPECT_EQ(update::installer_file_name("Quillo", "82.1.0", PackageKind::msi),
            "Quillo-82.1.0-installer.msi");
}

// The two installers read their arguments differently. The NSIS form follows the usual Windows
// rules with backslash escapes; the MSI form ends up inside the quoted value
// `LAUNCHAPPARGS="..."`, where a quote is written as two.
TEST(InstallStep, ArgumentQuoting) {
  // NSIS: backslashes are doubled only before a quote, so `C:\My Files\` ends in two of them, or
  // the closing quote would be escaped. Arguments with a slash are quoted even without a space.
  // MSI: in `--name=a b` only the value is quoted, a tab alone asks for no quotes, and the byte
  // FF, which is not valid UTF-8, becomes the replacement character EF BF BD.
  const std::vector<std::tuple<std::string, std::string, std::string>> rows = {
      // argument, NSIS, MSI
      {"plain", "plain", "plain"},
      {"C:\\My Files\\", "\"C:\\My Files\\\\\"", "\"\"C:\\My Files\\\"\""},
      {"a b", "\"a b\"", "\"\"a b\"\""},
      {"--name=a b", "\"--name=a b\"", "--name=\"\"a b\"\""},
      {"a\"b", "a\\\"b", "\"\"a\"\"\"\"b\"\""},
      {"a\\\"b", "a\\\\\\\"b", "\"\"a\\\"\"\"\"b\"\""},
      {"", "\"\"", "\"\"\"\""},
      {"/flag", "\"/flag\"", "/flag"},
      {"tab\there", "\"tab\there\"", "tab\there"},
      {"quillo://open?x=1", "\"quillo://open?x=1\"", "quillo://open?x=1"},
      {"bad\xFF", "bad\xFF", "bad\xEF\xBF\xBD"},
  };
  for (const auto& [arg, nsis, msi] : rows) {
    EXPECT_EQ(update::nsis_quote(arg), nsis) << arg;
    EXPECT_EQ(update::msi_escape(arg), msi) << arg;
  }
}

// Checks where the launch arguments and the extra installer arguments land in each mode. `args`
// holds the launch arguments without the program path.
TEST(InstallStep, ParameterLinesForEveryMode) {
  const std::vector<std::string> args{"--minimized", "C:\\My Files\\"};
  const std::vector<std::string> extra{"/D=C:\\Apps"};
  struct Row {
    InstallMode mode;
    std::string nsis, msi;
  };
  // For NSIS the extra arguments come last, as `/D=` has to be the final parameter there; for MSI
  // they stand before the two properties. The basic mode has neither `/P` nor `/S`, and no `/R`.
  // Between the MSI lines only the interface switch differs: `/passive`, `/quiet` or `/qb+`.
  const std::vector<Row> rows = {
      {InstallMode::passive, "/P /UPDATE /R /ARGS --minimized \"C:\\My Files\\\\\" /D=C:\\Apps",
       "/i \"C:\\T\\Quillo-82.1.0-installer.msi\" /passive /promptrestart /D=C:\\Apps "
       "AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"--minimized \"\"C:\\My Files\\\"\"\""},
      {InstallMode::quiet, "/S /UPDATE /R /ARGS --minimized \"C:\\My Files\\\\\" /D=C:\\Apps",
       "/i \"C:\\T\\Quillo-82.1.0-installer.msi\" /quiet /promptrestart /D=C:\\Apps "
       "AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"--minimized \"\"C:\\My Files\\\"\"\""},
      {InstallMode::basic_ui, "/UPDATE /ARGS --minimized \"C:\\My Files\\\\\" /D=C:\\Apps",
       "/i \"C:\\T\\Quillo-82.1.0-installer.msi\" /qb+ /promptrestart /D=C:\\Apps "
       "AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"--minimized \"\"C:\\My Files\\\"\"\""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(update::nsis_parameters(row.mode, args, extra), row.nsis);
    EXPECT_EQ(update::msi_parameters("C:\\T\\Quillo-82.1.0-installer.msi", row.mode, args, extra),
              row.msi);
  }
  // No launch arguments at all.
  EXPECT_EQ(update::nsis_parameters(InstallMode::passive, {}, {}), "/P /UPDATE /R /ARGS");
  // The property stays, with an empty value, when there is nothing to pass; `/ARGS` above likewise
  // stays without anything after it.
  EXPECT_EQ(update::msi_parameters("p.msi", InstallMode::passive, {}, {}),
            "/i \"p.msi\" /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\"");

  // The system folder gives a full path. When it is not set, or is not valid UTF-8 as in the last
  // case, the bare name is used.
  EXPECT_EQ(update::msiexec_program("C:\\Windows"), "C:\\Windows\\System32\\msiexec.exe");
  EXPECT_EQ(update::msiexec_program(std::nullopt), "msiexec.exe");
  EXPECT_EQ(update::msiexec_program(std::string("C:\\\xFF")), "msiexec.exe");
}

TEST(InstallStep, ShellExecuteResultTexts) {
  // Stands in for the system's message lookup. Its `message N` text shows which codes ask the
  // system and which have a fixed wording.
  auto message = [](int code) { return "message " + std::to_string(code); };
  // Codes up to 32 are failures of ShellExecute. 5 asks the lookup and becomes `message 5 (os
  // error 5)`, 27 and 31 share one text, as do 28 and 30, and codes without a meaning of their
  // own, such as 1, 12 and -7, are given as a number.
  const std::vector<std::pair<long, std::string>> rows = {
      {0, "the system is out of memory or resources"},
      {2, "message 2 (os error 2)"},
      {3, "message 3 (os error 3)"},
      {5, "message 5 (os error 5)"},
      {8, "message 8 (os error 8)"},
      {11, "message 11 (os error 11)"},
      {26, "a sharing violation occurred"},
      {27, "no application is associated with the installer"},
      {31, "no application is associated with the installer"},
      {28, "the DDE transaction failed"},
      {30, "the DDE transaction failed"},
      {32, "the specified DLL was not found"},
      {1, "ShellExecuteW failed with code 1"},
      {12, "ShellExecuteW failed with code 12"},
      {-7, "ShellExecuteW failed with code -7"},
  };
  for (const auto& [result, text] : rows)
    EXPECT_EQ(update::updater_error_text(update::shell_execute_failure(result, message)), text)
        << result;
}

struct ZipEntry {
  std::string name;
  std::string content;
  // A regular file with mode 0644. The leading digits carry the file type: a row with 0120777
  // makes a symbolic link instead.
  unsigned unix_mode = 0100644;
};

// Packs the entries in the given order and stores the names as they are, so archives with hostile
// names can be built too. Names must not be empty, because the last character is looked at.
std::vector<std::uint8_t> make_zip(const std::vector<ZipEntry>& entries) {
  ScratchDir dir;
  fs::path file = dir.path() / "a.zip";
  int error = 0;
  zip_t* z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  EXPECT_NE(z, nullptr);
  for (const ZipEntry& e : entries) {
    // A trailing slash makes a folder entry; its `content` and mode are ignored.
    if (e.name.back() == '/') {
      zip_dir_add(z, e.name.c_str(), ZIP_FL_ENC_UTF_8);
      continue;
    }
    zip_source_t* src = zip_source_buffer(z, e.content.data(), e.content.size(), 0);
    zip_int64_t index = zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_UTF_8);
    EXPECT_GE(index, 0) << e.name;
    // For Unix entries the mode sits in the upper 16 bits of the external attributes. Without this
    // the link row would look like a plain file.
    zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                     static_cast<zip_uint32_t>(e.unix_mode) << 16);
  }
  // libzip reads the entry contents only now, so `entries` must still be alive; the file is
  // complete after this call.
  EXPECT_EQ(zip_close(z), 0);
  return read_file(file);
}

// Lists files and folders below `root` by relative path. The sort is needed because directory
// iteration has no fixed order.
std::vector<std::string> tree(const fs::path& root) {
  std::vector<std::string> out;
  for (auto& e : fs::recursive_directory_iterator(root))
    out.push_back(fs::relative(e.path(), root).string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(InstallStep, ZipExtractionAndItsGuards) {
  ScratchDir dir;
  // The folder entry and the file inside it must both come out, next to the top-level installer.
  auto good = make_zip({{"setup/", ""}, {"setup/readme.txt", "hi"}, {"Quillo-setup.exe", "MZ..."}});
  ASSERT_TRUE(update::extract_zip(good, dir.path(), {}));
  EXPECT_EQ(tree(dir.path()),
            (std::vector<std::string>{"Quillo-setup.exe", "setup", "setup/readme.txt"}));
  EXPECT_EQ(read_text(dir.path() / "Quillo-setup.exe"), "MZ...");

  // Covers the ways a name can leave the target folder: `..` at the start or further in, an
  // absolute path, backslashes used as separators and a drive letter. The last row is a link,
  // refused by its type though its name is harmless. In the first row a good entry comes before
  // the bad one, so writing entry by entry would leave `ok.txt` behind.
  const std::vector<std::pair<std::vector<ZipEntry>, std::string>> refused = {
      {{{"ok.txt", "x"}, {"../escape.exe", "MZ"}},
       "invalid Zip archive: unsafe entry name `../escape.exe`"},
      {{{"a/../../escape.exe", "MZ"}},
       "invalid Zip archive: unsafe entry name `a/../../escape.exe`"},
      {{{"/tmp/escape.exe", "MZ"}}, "invalid Zip archive: unsafe entry name `/tmp/escape.exe`"},
      {{{"a\\..\\escape.exe", "MZ"}}, "invalid Zip archive: unsafe entry name `a\\..\\escape.exe`"},
      {{{"C:/escape.exe", "MZ"}}, "invalid Zip archive: unsafe entry name `C:/escape.exe`"},
      {{{"link", "/etc/passwd", 0120777}}, "unsupported Zip archive: link entry `link`"},
  };
  for (const auto& [entries, text] : refused) {
    ScratchDir target;
    auto status = update::extract_zip(make_zip(entries), target.path(), {});
    ASSERT_FALSE(status) << text;
    EXPECT_EQ(update::updater_error_text(status.error()), text);
    EXPECT_TRUE(tree(target.path()).empty()) << text;  // checked before anything is written
  }

  ScratchDir small;
  auto big = make_zip({{"a.exe", std::string(3000, 'a')}, {"b.exe", std::string(3000, 'b')}});
  // The limit counts the sum of the entries: each of the two has 3000 bytes and would fit into
  // 5000, but together they make 6000.
  auto status = update::extract_zip(big, small.path(), update::ZipLimits{5000});
  ASSERT_FALSE(status);
  EXPECT_EQ(update::updater_error_text(status.error()),
            "decompressed size 6000 exceeds limit 5000");

  // Begins like a ZIP but is none. Only the start of the message is compared, as the rest
  // describes the particular parse error.
  auto broken = bytes(std::string("PK\x03\x04 this is no archive", 24));
  status = update::extract_zip(broken, small.path(), {});
  ASSERT_FALSE(status);
  EXPECT_EQ(update::updater_error_text(status.error()).rfind("invalid Zip archive: ", 0), 0u)
      << update::updater_error_text(status.error());
}

// `args` is a full argv with the program path first. The installer command lines below begin with
// the second element.
update::AvailableUpdate release_for(const fs::path& exe, std::vector<std::string> args) {
  update::AvailableUpdate r;
  r.version = "82.1.0";
  r.product_name = "Quillo";
  r.program_args = std::move(args);
  r.executable_path = exe;
  return r;
}

// Runs the Windows flow on the test machine: the flavor is set by hand and the launcher only
// records, so no installer is started. `order` gathers the callbacks in one list to show their
// sequence.
struct WindowsFlow : ::testing::Test {
  ScratchDir temp;
  RecordingLauncher launcher;
  std::vector<std::string> order;
  update::InstallSystem system;
  update::AvailableUpdate release = release_for(
      "C:\\Apps\\Quillo\\quillo.exe", {"C:\\Apps\\Quillo\\quillo.exe", "--minimized", "a b"});
  void SetUp() override {
    system.launcher = &launcher;
    system.flavor = update::InstallFlavor::windows_installer;
    system.temp_dir = temp.path();
    // Answers for `SYSTEMROOT` alone, so the path of msiexec does not depend on the real
    // environment.
    system.environment = [](const char* name) -> std::optional<std::string> {
      if (std::string(name) == "SYSTEMROOT") return "C:\\Windows";
      return std::nullopt;
    };
    system.show_main_window = [this] { order.push_back("show main"); };
    release.before_exit = [this] { order.push_back("before exit"); };
    // Enters the start of the installer into the same list as the two callbacks; `launcher.calls`
    // alone could not show what came before it.
    launcher.on_shell_execute = [this] { order.push_back("start"); };
  }
  // The scratch folder starts out empty, so whatever is listed here was made by the install step.
  std::vector<fs::path> folders() {
    std::vector<fs::path> out;
    for (auto& e : fs::directory_iterator(temp.path())) out.push_back(e.path());
    return out;
  }
};

TEST_F(WindowsFlow, NsisInstallerIsWrittenStartedAndTheProcessEnds) {
  auto package = bytes("MZ installer bytes");
  ASSERT_TRUE(update::updater_install(system, release, package));
  auto made = folders();
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].filename().string().rfind("Quillo-82.1.0-updater-", 0), 0u);
  // The prefix is followed by six characters that make the name unique.
  EXPECT_EQ(made[0].filename().string().size(), std::string("Quillo-82.1.0-updater-").size() + 6);
  fs::path installer = made[0] / "Quillo-82.1.0-installer.exe";
  EXPECT_EQ(read_file(installer), package);
  // The program path is dropped from the arguments, `a b` is quoted as one, and the process ends
  // with 0 once the installer has started.
  EXPECT_EQ(launcher.calls,
            (std::vector<std::string>{"shell_execute " + installer.string() +
                                          " | /P /UPDATE /R /ARGS --minimized \"a b\"",
                                      "exit_now 0"}));
  // The callback has to run before the start, while the process can still finish its own work.
  // "show main" must not appear when the start succeeds.
  EXPECT_EQ(order, (std::vector<std::string>{"before exit", "start"}));
}

TEST_F(WindowsFlow, ZipPicksTheFirstTopLevelInstallerAndMsiGoesThroughMsiexec) {
  // `a.msi` is chosen although `b.exe` was packed first, and `docs/c.exe` does not count because
  // it lies in a subfolder.
  auto package = make_zip({{"b.exe", "MZ"}, {"a.msi", "msi"}, {"docs/c.exe", "MZ"}});
  ASSERT_TRUE(update::updater_install(system, release, package));
  fs::path folder = folders().at(0);
  ASSERT_EQ(launcher.calls.size(), 2u);
  // An MSI cannot be started by itself, so the program is msiexec and the extracted file becomes
  // its `/i` argument.
  EXPECT_EQ(launcher.calls[0], "shell_execute C:\\Windows\\System32\\msiexec.exe | /i \"" +
                                   (folder / "a.msi").string() +
                                   "\" /passive /promptrestart AUTOLAUNCHAPP=True "
                                   "LAUNCHAPPARGS=\"--minimized \"\"a b\"\"\"");
}

// Two kinds of failure: a package refused before the process prepares to leave, and an installer
// that does not start after that.
TEST_F(WindowsFlow, FailuresRemoveTheFolderAndSayWhy) {
  struct Row {
    std::vector<std::uint8_t> package;
    long result;
    std::string text;
    std::vector<std::string> order;
  };
  // The first three rows use 42, a successful start, so their error can only come from the
  // package, and no callback has run. In the last two, "before exit" has already happened when the
  // start fails, so the main window must be shown again because the program goes on running.
  const std::vector<Row> rows = {
      {bytes("#!/bin/sh"), 42, "invalid updater binary format", {}},
      {make_zip({{"docs/setup.exe", "MZ"}, {"readme.txt", "x"}}),
       42,
       "binary for the current target not found in the archive",
       {}},
      {make_zip({{"../setup.exe", "MZ"}}),
       42,
       "invalid Zip archive: unsafe entry name `../setup.exe`",
       {}},
      {bytes("MZ"),
       31,
       "no application is associated with the installer",
       {"before exit", "start", "show main"}},
      {bytes("MZ"), 2, "system message 2 (os error 2)", {"before exit", "start", "show main"}},
  };
  for (const Row& row : rows) {
    order.clear();
    launcher.calls.clear();
    launcher.shell_execute_result = row.result;
    auto status = update::updater_install(system, release, row.package);
    ASSERT_FALSE(status) << row.text;
    EXPECT_EQ(update::updater_error_text(status.error()), row.text);
    // After a failure the folder has to go. After a successful start it stays, since the installer
    // is run from it.
    EXPECT_TRUE(folders().empty()) << row.text;
    EXPECT_EQ(order, row.order) << row.text;
  }
}

// The temporary folder is also the program's folder, so a candidate file left behind by an install
// would show up in `tree(dir.path())`.
struct LinuxFlow : ::testing::Test {
  ScratchDir dir;
  RecordingLauncher launcher;
  update::InstallSystem system;
  fs::path exe;
  void SetUp() override {
    exe = dir.path() / "quillo";
    write_file(exe,
               "\x7F"
               "ELF old program");
    // `write_file` creates a file without execute permission, so the mode of an installed program
    // is set here by hand.
    fs::permissions(exe, fs::perms(0755));
    system.launcher = &launcher;
    system.flavor = update::InstallFlavor::linux_program;
    system.temp_dir = dir.path();
  }
};

// This test sets no `check_program`, and text that merely begins like an ELF file is enough to be
// installed.
TEST_F(LinuxFlow, ProgramOrZipReplacesTheExecutableAtomically) {
  auto release = release_for(exe, {exe.string(), "--flag"});
  auto program = bytes(
      "\x7F"
      "ELF new program");
  ASSERT_TRUE(update::updater_install(system, release, program));
  EXPECT_EQ(read_file(exe), program);
  struct stat st;
  ASSERT_EQ(::stat(exe.c_str(), &st), 0);
  // The mask drops the file type bits. A package is only bytes and has no mode, so the new file
  // must be given 0755 by the install step.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(tree(dir.path()), std::vector<std::string>{"quillo"});  // no leftovers

  // Of the two entries only `quillo` is used; `README` must not end up beside the program.
  auto zipped = make_zip({{"README", "x"},
                          {"quillo",
                           "\x7F"
                           "ELF zipped program",
                           0100755}});
  ASSERT_TRUE(update::updater_install(system, release, zipped));
  EXPECT_EQ(read_text(exe),
            "\x7F"
            "ELF zipped program");
  EXPECT_TRUE(launcher.calls.empty());  // the caller restarts
}

// With the real check in place, the candidate is run with `--version` before it may take the old
// program's place.
TEST_F(LinuxFlow, ANewProgramThatDoesNotRunHereNeverReplacesTheOldOne) {
  system.check_program = [](const fs::path& program) {
    return update::check_program_runs(program, std::chrono::seconds(5));
  };
  auto release = release_for(exe, {exe.string()});
  // One row fails to start and the other starts but reports failure. The first has the ELF
  // signature and nothing behind it, so the kernel refuses it with error 8; `/bin/false` is a real
  // program that ends with status 1.
  const std::vector<std::pair<std::vector<std::uint8_t>, std::string>> rows = {
      {bytes("\x7F"
             "ELF for another machine"),
       "the new program does not run: Exec format error (os error 8)"},
      {read_file("/bin/false"), "the new program does not run: --version ended with status 1"},
  };
  for (const auto& [package, text] : rows) {
    auto status = update::updater_install(system, release, package);
    ASSERT_FALSE(status) << text;
    EXPECT_EQ(update::updater_error_text(status.error()), text);
    EXPECT_EQ(read_text(exe),
              "\x7F"
              "ELF old program");
    EXPECT_EQ(tree(dir.path()), std::vector<std::string>{"quillo"}) << "the candidate stays";
  }
  // The counterpart: `/bin/true` ends with status 0, so the same check lets it through and the old
  // program is replaced.
  auto runnable = read_file("/bin/true");
  ASSERT_TRUE(update::updater_install(system, release, runnable));
  EXPECT_EQ(read_file(exe), runnable);
  EXPECT_EQ(tree(dir.path()), std::vector<std::string>{"quillo"});
}

TEST_F(LinuxFlow, TheRunningProgramCanBePutBack) {
  ASSERT_TRUE(update::restore_running_program(exe));
  // `/proc/self/exe` is the test binary itself, so that is the program expected at `exe`
  // afterwards.
  EXPECT_EQ(read_file(exe), read_file("/proc/self/exe"));
  EXPECT_EQ(tree(dir.path()), std::vector<std::string>{"quillo"});
}

// Each row is refused at a different point: a Windows installer on this platform, an archive
// without a `quillo` entry, a `quillo` entry that is a script, and an archive with a good program
// beside an entry with a bad name. The contents of the archive are therefore judged as well as the
// outer package.
TEST_F(LinuxFlow, RefusedPackagesLeaveTheProgramAlone) {
  auto release = release_for(exe, {exe.string()});
  const std::vector<std::pair<std::vector<std::uint8_t>, std::string>> rows = {
      {bytes("MZ windows installer"), "invalid updater binary format"},
      {make_zip({{"other",
                  "\x7F"
                  "ELF"}}),
       "binary for the current target not found in the archive"},
      {make_zip({{"quillo", "#!/bin/sh\nrm -rf /\n"}}), "invalid updater binary format"},
      {make_zip({{"quillo",
                  "\x7F"
                  "ELF"},
                 {"../x", "y"}}),
       "invalid Zip archive: unsafe entry name `../x`"},
  };
  for (const auto& [package, text] : rows) {
    auto status = update::updater_install(system, release, package);
    ASSERT_FALSE(status) << text;
    EXPECT_EQ(update::updater_error_text(status.error()), text);
    EXPECT_EQ(read_text(exe),
              "\x7F"
              "ELF old program");
  }
  // The package passes the format check here, so the error comes from the file system: the folder
  // of the target does not exist.
  auto gone = release_for(dir.path() / "missing" / "quillo", {});
  auto status = update::updater_install(system, gone,
                                        bytes("\x7F"
                                              "ELF"));
  ASSERT_FALSE(status);
  EXPECT_EQ(update::updater_error_text(status.error()), "No such file or directory (os error 2)");
}

}  // namespace
