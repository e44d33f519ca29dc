// assetgen <front-end folder> <output.cpp> [--seed <number>] [--keys <number>]
// Embeds the built front end: writes the C++ table of its Brotli-compressed files.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "assetgen.hpp"

namespace {

int usage() {
  std::fputs(
      "usage: assetgen <front-end folder> <output.cpp> [--seed <number>] [--keys <number>]\n",
      stderr);
  // Exit code 2 marks a bad command line; a build that fails returns 1.
  return 2;
}

// Rewrites the file only when its text changes, so an unchanged front end recompiles nothing.
void write_if_changed(const std::filesystem::path& path, const std::string& text) {
  {
    // Binary mode compares the exact bytes, and the inner scope closes the reader before the
    // rename below replaces the same file.
    std::ifstream in(path, std::ios::binary);
    if (in && std::string(std::istreambuf_iterator<char>(in), {}) == text) return;
  }
  // A bare file name has an empty parent path, which create_directories must not be given.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  // The temporary file sits beside the target, so the rename stays on one file system and a failed
  // write leaves the old output whole.
  const std::filesystem::path temp = path.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    // Flushing here brings out a late write error, such as a full disk, before the rename.
    if (!out.flush()) throw assetgen::BuildError("cannot write " + temp.string());
  }
  std::filesystem::rename(temp, path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  assetgen::SearchOptions options;
  // Flags come in pairs from argv[3] on, so a last flag without its value ends in the usage text.
  for (int i = 3; i < argc; i += 2) {
    const std::string flag = argv[i];
    if (i + 1 >= argc) return usage();
    try {
      if (flag == "--seed") {
        // Base 0 reads the prefix: "0x10" is 16, "010" is 8 and "10" is 10.
        options.seed = std::stoull(argv[i + 1], nullptr, 0);
      } else if (flag == "--keys") {
        options.max_keys = std::stoi(argv[i + 1]);
      } else {
        return usage();
      }
    } catch (const std::exception&) {
      return usage();
    }
  }

  try {
    const auto files = assetgen::read_folder(argv[1]);
    if (files.empty()) throw assetgen::BuildError(std::string(argv[1]) + " holds no files");
    const auto store = assetgen::build_store(files, options);
    // The build and the emitted text are finished before the output is touched, so an exception
    // from either keeps the earlier table.
    write_if_changed(argv[2], assetgen::emit_source(*store));

    std::size_t plain = 0, packed = 0;
    for (const auto& entry : store->map().entries) {
      plain += entry.size;
      packed += entry.compressed.size();
    }
    std::printf("assetgen: %zu files, %zu bytes as %zu Brotli bytes, key 0x%016llx, %zu pairs\n",
                files.size(), plain, packed, static_cast<unsigned long long>(store->map().key),
                store->map().displacements.size());
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "assetgen: error: %s\n", error.what());
    return 1;
  }
}
