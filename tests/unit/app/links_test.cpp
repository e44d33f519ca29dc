/*
 * Checks how links are opened, recordings revealed and the account file kept, with a FakeDesktop
 * that notes what it was asked to start or show. The file tests work on the real file system
 * inside a TempDir, with true symlinks, fifos and permission bits. Refused input is checked twice
 * over: by the answer, and by the absence of any started program or written file.
 */
#include "app/links.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "app/account.hpp"

namespace {

namespace fs = std::filesystem;

// A temporary folder removed after the test.
struct TempDir {
  fs::path path;
  TempDir() {
    // mkdtemp writes the chosen name over the six X characters, so it needs a string of its own
    // that it can change.
    std::string pattern = (fs::temp_directory_path() / "quillo-test-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  // remove_all deletes a symlink itself and not what it points to, so a test may leave links to
  // outside folders in here.
  ~TempDir() { fs::remove_all(path); }
};

// Reads raw bytes, NUL and line ends included. A file that cannot be opened gives an empty string,
// just as an empty file does.
std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct FakeDesktop final : app::LinkPlatform {
  fs::path folder;
  std::vector<std::vector<std::string>> started;
  std::vector<fs::path> revealed;
  // When set, spawn fails with this text and notes nothing in started.
  std::optional<std::string> spawn_error;
  common::Outcome spawn(const std::vector<std::string>& argv) override {
    if (spawn_error) return common::fail(*spawn_error);
    started.push_back(argv);
    return {};
  }
  common::Outcome reveal(const fs::path& file) override {
    revealed.push_back(file);
    return {};
  }
  common::Result<fs::path> recordings_folder() override { return folder; }
};

struct LinkCase {
  std::string url;  // the whole literal, NUL bytes included
  bool opens;
  template <std::size_t N>
  LinkCase(const char (&text)[N], bool o) : url(text, N - 1), opens(o) {}
};

TEST(OpenUrl, OpensOnlyWebAndMailLinksAsOneArgument) {
  const LinkCase cases[] = {
      {"mailto:", true},
      {"mailto:someone@example.com", true},
      {"https://example.com/a b\"c'", true},
      {"http://x", true},
      {"https://", true},
      {"http:/", false},
      {"ftp://x", false},
      {"HTTPS://x", false},
      {"Https://x", false},
      {"MAILTO:x", false},
      {"", false},
      {" https://x", false},
      {"javascript:alert(1)", false},
      // Control characters: the opener would see only what precedes a NUL.
      {"https://a.example/\0https://b.example", false},
      {"https://x/\n", false},
      {"https://x/\t", false},
      {"https://x/\x1b[0m", false},
      {"https://x/\x7f", false},
      {"https://x/\xc2\x85", false},         // NEXT LINE
      {"https://x/\xc2\xa0\xc3\xa9", true},  // a non-breaking space and an accent are text
  };
  for (const auto& tc : cases) {
    FakeDesktop desktop;
    auto answer = app::open_url(desktop, tc.url);
    if (tc.opens) {
      ASSERT_TRUE(answer.ok()) << tc.url;
      ASSERT_EQ(desktop.started.size(), 1u);
      // The address stays one element of the argument vector, so its spaces and quotes need no
      // escaping.
      EXPECT_EQ(desktop.started[0], (std::vector<std::string>{"xdg-open", tc.url}));
    } else {
      EXPECT_EQ(answer.error, "only web pages and emails open") << tc.url;
      EXPECT_TRUE(desktop.started.empty());
    }
  }
  // A failure to start is passed on in its own words, apart from the refusal message above.
  FakeDesktop broken;
  broken.spawn_error = "Failed to execute child process";
  EXPECT_EQ(app::open_url(broken, "https://x").error, "Failed to execute child process");
}

TEST(RevealRecording, WritesTheBytesUnderTheIdAndShowsTheFile) {
  TempDir dir;
  FakeDesktop desktop;
  desktop.folder = dir.path;
  const std::string id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  // The 0 and 0xff bytes show that the body is written as binary data, neither cut at a NUL nor
  // converted.
  shell::Bytes wav = {'R', 'I', 'F', 'F', 0, 0xff};
  ASSERT_TRUE(app::reveal_recording(desktop, &wav, &id).ok());
  EXPECT_EQ(read_file(dir.path / (id + ".wav")), std::string("RIFF\0\xff", 6));
  EXPECT_EQ(desktop.revealed, std::vector<fs::path>{dir.path / (id + ".wav")});

  shell::Bytes empty;  // an empty body writes an empty file, replacing the earlier one
  ASSERT_TRUE(app::reveal_recording(desktop, &empty, &id).ok());
  EXPECT_EQ(read_file(dir.path / (id + ".wav")), "");
}

TEST(RevealRecording, RefusesJsonCallsAndBadIdsWithoutWriting) {
  TempDir dir;
  FakeDesktop desktop;
  desktop.folder = dir.path;
  shell::Bytes body = {1};
  const std::string good = "abc-DEF-123";
  EXPECT_EQ(app::reveal_recording(desktop, nullptr, &good).error, "no recording");
  EXPECT_EQ(app::reveal_recording(desktop, &body, nullptr).error, "no id");
  // Dots, slashes, backslashes and colons are refused, so an id cannot lead to another folder.
  // "abg" fails on its g, the first letter that is not a hex digit.
  for (std::string bad : {"", "../x", "a.b", "a:b", "a b", "a/b", "abg", "a\\b"})
    EXPECT_EQ(app::reveal_recording(desktop, &body, &bad).error, "no id") << bad;
  EXPECT_TRUE(fs::is_empty(dir.path));
  EXPECT_TRUE(desktop.revealed.empty());
}

TEST(RevealRecording, NeverWritesThroughALink) {
  TempDir dir;
  FakeDesktop desktop;
  desktop.folder = dir.path;
  // The link dangles on purpose: a write that followed it would create "target", so the missing
  // file proves that nothing went through.
  fs::create_symlink(dir.path / "target", dir.path / "abc.wav");
  shell::Bytes body = {1};
  const std::string id = "abc";
  EXPECT_FALSE(app::reveal_recording(desktop, &body, &id).ok());
  EXPECT_FALSE(fs::exists(dir.path / "target"));
}

TEST(RevealRecording, PrivateFolderIsMadeOrRefused) {
  TempDir dir;
  auto made = app::private_folder(dir.path / "rec");
  ASSERT_TRUE(made) << made.error();
  struct stat info;
  ASSERT_EQ(::stat(made->c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // The link leads to the very folder that was just accepted, so only its being a link can cause
  // the refusal.
  fs::create_symlink(dir.path / "rec", dir.path / "link");
  EXPECT_FALSE(app::private_folder(dir.path / "link"));
}

TEST(WindowsCommandLines, KeepTheirExactArguments) {
  EXPECT_EQ(app::windows_link_opener_command("https://x y"),
            (std::vector<std::string>{"rundll32", "url.dll,FileProtocolHandler", "https://x y"}));
  // The switch and the path form a single argument, joined by the comma.
  EXPECT_EQ(app::windows_reveal_command("C:\\Temp\\a.wav"),
            (std::vector<std::string>{"explorer", "/select,C:\\Temp\\a.wav"}));
}

TEST(AccountFile, SavesLoadsAndDeletes) {
  TempDir dir;
  // Neither "data" nor the folder below it exists yet, so the first save has to create both.
  fs::path file = app::account_file_path(dir.path / "data" / "ai.nestwick.quillo.desktop");
  // Missing file and folder: null; deleting nothing succeeds.
  EXPECT_EQ(app::load_account_file(file).json, nullptr);
  // nullopt asks for deletion. An empty string is content like any other, so further down it is
  // saved and loaded back as "" and not as null.
  EXPECT_TRUE(app::save_account_file(file, std::nullopt).ok());

  ASSERT_TRUE(app::save_account_file(file, "{}").ok());
  EXPECT_EQ(app::load_account_file(file).json, "{}");
  struct stat info;
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  ASSERT_TRUE(app::save_account_file(file, "").ok());
  EXPECT_EQ(app::load_account_file(file).json, "");
  ASSERT_TRUE(app::save_account_file(file, std::nullopt).ok());
  EXPECT_EQ(app::load_account_file(file).json, nullptr);
  // No temporary file is left behind.
  EXPECT_TRUE(fs::is_empty(file.parent_path()));
}

TEST(AccountFile, LoadsOnlyUtf8) {
  TempDir dir;
  fs::path file = dir.path / "account.json";
  struct Case {
    std::string bytes;
    bool loads;
  };
  // A refused file gives null in a successful answer, not an error. The last row would decode to
  // 0x110000, one past the highest code point.
  const Case cases[] = {
      {"{\"name\":\"Zoë 日本 🎤\"}", true},
      {std::string("a\0b", 3), true},
      {"\xff", false},
      {"\xc3", false},              // cut short
      {"\xc0\xaf", false},          // overlong
      {"\xed\xa0\x80", false},      // surrogate
      {"\xf4\x90\x80\x80", false},  // past U+10FFFF
  };
  for (const auto& tc : cases) {
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is loaded.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << tc.bytes;
    auto answer = app::load_account_file(file);
    ASSERT_TRUE(answer.ok());
    if (tc.loads)
      EXPECT_EQ(answer.json, tc.bytes);
    else
      EXPECT_EQ(answer.json, nullptr);
  }
}

// Whatever stands in the file's place, loading answers null at once and never an error.
TEST(AccountFile, LoadsOnlyARegularFile) {
  TempDir dir;
  fs::path file = dir.path / "account.json";
  // Two of these would hang a simple reader: opening a fifo for reading normally waits for a
  // writer, and /dev/zero never comes to an end.
  const std::pair<const char*, void (*)(const fs::path&)> cases[] = {
      {"folder", [](const fs::path& f) { fs::create_directory(f); }},
      {"fifo without a writer", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }},
      {"link to a folder", [](const fs::path& f) { fs::create_directory_symlink("/", f); }},
      {"device", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); }},
  };
  for (const auto& [name, make] : cases) {
    SCOPED_TRACE(name);
    // Clears what the row before left. For the link to "/" this removes only the link.
    fs::remove_all(file);
    make(file);
    auto answer = app::load_account_file(file);
    EXPECT_TRUE(answer.ok()) << answer.error;
    EXPECT_EQ(answer.json, nullptr);
  }
  fs::remove_all(file);
  std::ofstream(dir.path / "real.json") << "{}";
  fs::create_symlink(dir.path / "real.json", file);  // a link to a regular file still reads
  EXPECT_EQ(app::load_account_file(file).json, "{}");
}

TEST(AccountFile, FailedRenameKeepsTheOldFileAndNoTemporary) {
  TempDir dir;
  fs::path file = dir.path / "account.json";
  fs::create_directory(file);  // a folder in the way: the rename fails
  // Gives the folder some content, so the check below can tell that the failed save left it
  // untouched.
  fs::create_directory(file / "keep");
  auto answer = app::save_account_file(file, "{\"a\":1}");
  EXPECT_FALSE(answer.ok());
  EXPECT_FALSE(answer.error.empty());
  EXPECT_TRUE(fs::exists(file / "keep"));
  // Looks at the parent folder, where a leftover temporary file would show under another name.
  for (auto& entry : fs::directory_iterator(dir.path))
    EXPECT_EQ(entry.path().filename(), "account.json");
}

}  // namespace
