/*
 * Tests the asset generator both as a library and as the command-line tool. Source files go
 * through reference checking, the search for a hash key and the building of a store, and the
 * results are read back with the same lookup and decompression functions the program uses. Script
 * hashes are compared with ones computed by OpenSSL. The last test turns to the table compiled
 * into this binary and compares it with the front-end folder on disk, so it needs that folder to
 * come from the same build.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <random>

#include "assetgen.hpp"
#include "fixtures.hpp"
#include "manifest/assets.hpp"

// POSIX leaves this declaration to the program. It hands the test's own environment to the spawned
// tool.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using manifest_test::file;
using manifest_test::TempFolder;

// The script-hash source computed with OpenSSL, independently of the generator's own SHA-256.
std::string openssl_source(const std::vector<std::uint8_t>& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &digest_size, EVP_sha256(), nullptr);
  // A SHA-256 digest of 32 bytes encodes to 44 characters, and EVP_EncodeBlock adds a terminating
  // zero, so 45 bytes are used. The returned length leaves the zero out.
  unsigned char encoded[64];
  const int encoded_size = EVP_EncodeBlock(encoded, digest, static_cast<int>(digest_size));
  return "'sha256-" + std::string(reinterpret_cast<char*>(encoded), encoded_size) + "'";
}

// Keeps one entry per script, in sorted order. The stores are compared with this list directly, so
// their hashes have to be sorted as well.
std::vector<std::string> openssl_sources(const std::vector<assetgen::SourceFile>& files) {
  std::vector<std::string> sources;
  for (const auto& f : files) {
    if (f.path.ends_with(".js")) sources.push_back(openssl_source(f.bytes));
  }
  std::sort(sources.begin(), sources.end());
  return sources;
}

// A small front end on disk: pages, scripts that import each other, a style sheet with a font,
// binary and empty files, a nested folder.
void write_fixture_front_end(const TempFolder& folder) {
  // The links mix quoted and unquoted attributes with absolute, "./" and bare paths. Local ones
  // have to name a file written below, since a missing reference fails the build; the preconnect
  // link to another origin must not count as one.
  folder.write("index.html",
               "<!doctype html><html><head>"
               "<script type=\"module\" crossorigin src=\"/assets/app.js\"></script>"
               "<link rel=\"modulepreload\" href=\"./assets/dep.js\">"
               "<link rel=stylesheet href=assets/style.css>"
               "<link rel=\"preconnect\" href=\"https://fonts.example.com\">"
               "</head><body><div id=\"root\"></div></body></html>");
  folder.write("assets/app.js",
               "import{d as x}from\"./dep.js\";import\"./side.js\";"
               "const l=()=>import(\"./lazy.js\");export*from \"./dep.js\";x(l)");
  folder.write("assets/dep.js", "export const d=f=>f();");
  folder.write("assets/side.js", "");
  folder.write("assets/lazy.js", "export default 1;");
  // From /assets/style.css the font resolves to /fonts/a.woff2, while the data URL names no file.
  folder.write("assets/style.css",
               "@font-face{src:url(../fonts/a.woff2) format(\"woff2\")}"
               "body{background:url('data:image/png;base64,AAAA')}");
  std::string binary(5000, '\0');
  // The fixed seed gives the same bytes on each run, and noise like this hardly compresses.
  std::mt19937 random(7);
  for (char& c : binary) c = static_cast<char>(random());
  folder.write("fonts/a.woff2", binary);
  folder.write("deep/er/page.html", "<p>deep</p>");
  // "abc" is a well-known SHA-256 test input. Its hash is spelled out in the round-trip test, as a
  // check that does not depend on OpenSSL.
  folder.write("abc.js", "abc");
}

TEST(Generator, RoundTripOfAFolder) {
  TempFolder folder;
  write_fixture_front_end(folder);
  const auto files = assetgen::read_folder(folder.path());
  ASSERT_EQ(files.size(), 9u);
  // The listing is sorted by path: "/abc.js" comes before "/assets/..." because 'b' sorts before
  // 's'.
  EXPECT_EQ(files.front().path, "/abc.js");

  const auto built = assetgen::build_store(files);
  const manifest::AssetStore& store = built->store();
  EXPECT_EQ(store.assets.entries.size(), files.size());
  // The division rounds up: nine files need two pairs.
  EXPECT_EQ(store.assets.displacements.size(), 2u);  // one pair per five files
  for (const auto& f : files) {
    const manifest::AssetRecord* record = manifest::find_asset(store.assets, f.path);
    ASSERT_NE(record, nullptr) << f.path;
    EXPECT_EQ(record->decompressed_size, f.bytes.size()) << f.path;
    // read_asset answers an optional, so an asset that cannot be read compares unequal and fails
    // here too.
    EXPECT_EQ(manifest::read_asset(store, f.path), f.bytes) << f.path;
  }

  const std::vector<std::string> csp(store.csp_script_hashes.begin(),
                                     store.csp_script_hashes.end());
  EXPECT_EQ(csp, openssl_sources(files));
  // The scripts are app, dep, side, lazy and abc. The empty side.js gets a hash like the others.
  EXPECT_EQ(csp.size(), 5u);
  EXPECT_NE(
      std::find(csp.begin(), csp.end(), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='"),
      csp.end());

  // The same files give the same table, byte for byte.
  EXPECT_EQ(assetgen::emit_source(*assetgen::build_store(files)), assetgen::emit_source(*built));
}

TEST(Generator, PlacesManyFiles) {
  std::vector<assetgen::SourceFile> files;
  for (int i = 0; i < 500; ++i) files.push_back(file("/f/" + std::to_string(i) + ".txt", "x"));
  const auto built = assetgen::build_store(files, {}, 1);
  EXPECT_EQ(built->store().assets.displacements.size(), 100u);
  for (const auto& f : files)
    EXPECT_NE(manifest::find_asset(built->store().assets, f.path), nullptr);
}

TEST(Generator, SearchIsBoundedAndSaysSo) {
  std::vector<assetgen::CompressedFile> files{{"/a", {0}, 0}, {"/b", {0}, 0}};
  try {
    // With no keys to try, even two paths that are easy to place must end in an error.
    assetgen::search_map(files, {.seed = 1, .max_keys = 0});
    FAIL() << "expected a build error";
  } catch (const assetgen::BuildError& error) {
    EXPECT_NE(std::string(error.what()).find("no hash key"), std::string::npos) << error.what();
  }
  // Two equal paths hash alike under any key and can never get separate slots, so a repeated path
  // has to be refused.
  files.push_back({"/a", {0}, 0});
  EXPECT_THROW(assetgen::search_map(files), assetgen::BuildError);
}

TEST(Generator, FindsMissingReferences) {
  struct Case {
    std::string_view name;
    std::vector<assetgen::SourceFile> extra;
    std::string missing;  // "" when nothing is missing
  };
  // Relative references resolve against the folder of the file that holds them, so "../gone.js" in
  // /assets/c.js becomes /gone.js. Preload list entries start from the root instead:
  // "assets/gone.js" in that same folder gives /assets/gone.js, not /assets/assets/gone.js. The
  // last case holds text that looks like a reference but names no local file, such as the argument
  // of Array.from.
  const std::vector<Case> cases = {
      {"complete", {}, ""},
      {"page script",
       {file("/p.html", "<script src=\"/assets/gone.js\"></script>")},
       "/assets/gone.js"},
      {"page preload",
       {file("/p.html", "<LINK rel=modulepreload href='assets/gone.js'>")},
       "/assets/gone.js"},
      {"page style sheet",
       {file("/p.html", "<link rel=\"stylesheet\" href=\"gone.css\">")},
       "/gone.css"},
      {"static import", {file("/assets/c.js", "import{a}from\"./gone.js\";")}, "/assets/gone.js"},
      {"parent import", {file("/assets/c.js", "import\"../gone.js\";")}, "/gone.js"},
      {"dynamic import", {file("/assets/c.js", "x=()=>import( './gone.js' )")}, "/assets/gone.js"},
      {"preload list",
       {file("/assets/c.js",
             "const __vite__mapDeps=(i,m=__vite__mapDeps,d=(m.f||(m.f=[\"assets/here.js\","
             "\"assets/gone.js\"])))=>i.map(i=>d[i]);")},
       "/assets/gone.js"},
      {"style url", {file("/assets/s.css", "a{b:url( \"../img/gone.png\" )}")}, "/img/gone.png"},
      {"other origins",
       {file("/p.html",
             "<script src=\"https://cdn.example.com/x.js\"></script><link href=\"//cdn/x.css\">"),
        file("/assets/c.js", "import\"https://esm.example.com/x.js\";Array.from(\"./gone\")"),
        file("/assets/s.css", "a{b:url(data:image/png;base64,AA)}")},
       ""},
  };
  for (const Case& c : cases) {
    std::vector<assetgen::SourceFile> files = {file("/assets/here.js", "")};
    files.insert(files.end(), c.extra.begin(), c.extra.end());
    const auto missing = assetgen::missing_references(files);
    if (c.missing.empty()) {
      // The message is evaluated only when the check fails, so front() is not called on an empty
      // list.
      EXPECT_TRUE(missing.empty()) << c.name << ": " << missing.front().resolved;
    } else {
      // Exactly one: the preload list also names here.js, which exists and must not be reported.
      ASSERT_EQ(missing.size(), 1u) << c.name;
      EXPECT_EQ(missing.front().resolved, c.missing) << c.name;
      EXPECT_THROW(assetgen::build_store(files, {}, 1), assetgen::BuildError) << c.name;
    }
  }
}

// Runs the generator as the build does; answers its exit status and what it printed.
int run_assetgen(const std::vector<std::string>& args, std::string& output, const fs::path& log) {
  std::vector<char*> argv;
  std::string program = QUILLO_ASSETGEN;
  argv.push_back(program.data());
  // posix_spawn takes pointers to writable characters, so the arguments are copied. The pointers
  // are taken once the copies are complete and stay valid through the call.
  std::vector<std::string> copies = args;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The order matters: standard output is opened on the log first, then standard error is pointed
  // at it. Truncating keeps the output of an earlier run out of this one's.
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  // Waiting first means the tool has finished writing before the log is read.
  waitpid(pid, &status, 0);
  std::ifstream in(log);
  output.assign(std::istreambuf_iterator<char>(in), {});
  // A tool killed by a signal gives -1, which the callers cannot mistake for the exit status 1
  // they expect on a build error.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Generator, ToolWritesTheTableOrFailsTheBuild) {
  // The log and the table go to a second folder, because a file put in front_end would be read as
  // an asset on the next run.
  TempFolder front_end, out;
  write_fixture_front_end(front_end);
  std::string output;
  // Nothing here creates "generated"; the tool has to do that itself.
  const fs::path table = out.path() / "generated" / "assets.cpp";
  ASSERT_EQ(run_assetgen({front_end.path(), table}, output, out.path() / "log"), 0) << output;
  std::ifstream in(table);
  const std::string text(std::istreambuf_iterator<char>(in), {});
  EXPECT_NE(text.find("const AssetStore& embedded_assets()"), std::string::npos);
  EXPECT_NE(text.find("\"/fonts/a.woff2\""), std::string::npos);

  // app.js still imports this script dynamically, so the next run has a dangling reference. The
  // error quotes it as written, "./lazy.js", not as the resolved path.
  fs::remove(front_end.path() / "assets" / "lazy.js");
  EXPECT_EQ(run_assetgen({front_end.path(), table}, output, out.path() / "log"), 1);
  EXPECT_NE(output.find("/assets/app.js refers to \"./lazy.js\""), std::string::npos) << output;

  EXPECT_EQ(run_assetgen({(out.path() / "absent").string(), table}, output, out.path() / "log"), 1);
  EXPECT_NE(output.find("does not exist"), std::string::npos) << output;
}

// The table compiled into this build holds exactly the files of the front-end build, each
// decompressing to the file's bytes, and its script hashes are those of the built scripts.
TEST(Generator, EmbeddedFrontEndMatchesTheBuild) {
  const auto files = assetgen::read_folder(fs::path(QUILLO_BINARY_DIR) / "dist");
  ASSERT_FALSE(files.empty());
  const manifest::AssetStore& store = manifest::embedded_assets();
  // Equal counts, together with the lookup of each file below, show that the table holds no extra
  // entries.
  EXPECT_EQ(store.assets.entries.size(), files.size());
  for (const auto& f : files) {
    const auto bytes = manifest::read_asset(store, f.path);
    ASSERT_TRUE(bytes.has_value()) << f.path;
    // Comparing inside EXPECT_TRUE keeps the file's bytes out of the failure message.
    EXPECT_TRUE(*bytes == f.bytes) << f.path;
  }
  EXPECT_EQ(
      std::vector<std::string>(store.csp_script_hashes.begin(), store.csp_script_hashes.end()),
      openssl_sources(files));
  EXPECT_NE(manifest::find_asset(store.assets, "/index.html"), nullptr);
}

}  // namespace
