// Size of the embedded front end: its Brotli streams against gzip -9 of the same files.
#include <zlib.h>

#include <cstdio>
#include <vector>

#include "lib/goal.hpp"
#include "manifest/assets.hpp"

namespace {

// gzip -9 of one file, as a web server would send it.
std::size_t gzip9_size(const std::vector<std::uint8_t>& bytes) {
  // Zeroed allocator fields make zlib use its own malloc and free; deflateInit2 reads them, so
  // they must be set first.
  z_stream stream{};
  // 15 asks for a 32 KiB window, and the added 16 for a gzip header and trailer in place of
  // zlib's.
  if (deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return 0;
  // The bound depends on the settings above, so it is asked after them. A buffer that large lets
  // one deflate call finish the stream.
  std::vector<std::uint8_t> out(deflateBound(&stream, bytes.size()));
  stream.next_in = const_cast<Bytef*>(bytes.data());
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  const std::size_t size = stream.total_out;
  deflateEnd(&stream);
  return result == Z_STREAM_END ? size : 0;
}

}  // namespace

int main() {
  const manifest::AssetStore& store = manifest::embedded_assets();
  std::size_t plain = 0, brotli = 0, gzip = 0;
  for (const manifest::AssetRecord& record : store.assets.entries) {
    const auto bytes = manifest::decompress_asset(record);
    // Even an empty file gives a gzip header and trailer, so 0 can only mean that unpacking or
    // compressing failed.
    const std::size_t gzipped = bytes ? gzip9_size(*bytes) : 0;
    if (gzipped == 0) {
      std::fprintf(stderr, "bench_assets: cannot measure %.*s\n",
                   static_cast<int>(record.path.size()), record.path.data());
      return 1;
    }
    plain += bytes->size();
    brotli += record.compressed.size();
    gzip += gzipped;
  }
  const double ratio = static_cast<double>(brotli) / static_cast<double>(gzip);
  std::printf(
      "assets: %zu files, %zu bytes; Brotli q11 %zu bytes, gzip -9 %zu bytes; Brotli/gzip = %.3f "
      "(%.1f%% smaller; goal at least 15%%)\n",
      store.assets.entries.size(), plain, brotli, gzip, ratio, (1.0 - ratio) * 100.0);
  // The goal of 15% smaller as a ratio: 850 Brotli bytes against 1,000 of gzip just meets it.
  bench::mark_goal(ratio <= 0.85);
  return 0;
}
