/*
 * Checks how a request path becomes a served asset, first with a table run against a small store
 * built from four files, then for the content type and for damaged compressed data. The tests that
 * need assets share that one store, which is built on first use and stays unchanged. The serving
 * table also captures stderr, since a fallback to the entry page has to be logged and a normal hit
 * must log nothing.
 */
#include <gtest/gtest.h>

#include "assetgen.hpp"
#include "fixtures.hpp"
#include "manifest/assets.hpp"

namespace manifest {
namespace {

using manifest_test::file;
using manifest_test::text_of;

const assetgen::OwnedStore& fixture_store() {
  // release() gives up ownership, so the store is never destroyed and references or views into it
  // hold until the process ends. The static makes later calls return the same store.
  static const auto& store = *assetgen::build_store(std::vector<assetgen::SourceFile>{
                                                        file("/index.html", "entry page"),
                                                        file("/a.html", "page a"),
                                                        file("/b/index.html", "page b"),
                                                        file("/assets/x.js", "export{};"),
                                                    })
                                  .release();
  return store;
}

TEST(ServeAsset, ServingTable) {
  struct Case {
    std::string_view request, served, body, content_type;
    bool falls_back;
    bool immutable;  // only the build's hashed files; never the entry page served for a missing one
  };
  // Empty and "." segments are dropped, and ".." stops at the root: "/../../a" ends as "/a", which
  // finds "/a.html". Unknown paths yield the entry page, and even under /assets/ that reply is not
  // immutable.
  const Case cases[] = {
      {"/", "/index.html", "entry page", "text/html", false, false},
      {"", "/index.html", "entry page", "text/html", false, false},
      {"/index.html", "/index.html", "entry page", "text/html", false, false},
      {"/a", "/a.html", "page a", "text/html", false, false},
      {"/b/", "/b/index.html", "page b", "text/html", false, false},
      {"/b", "/b/index.html", "page b", "text/html", false, false},
      {"/assets/x.js", "/assets/x.js", "export{};", "text/javascript", false, true},
      {"/assets/./x.js", "/assets/x.js", "export{};", "text/javascript", false, true},
      {"//assets//x.js", "/assets/x.js", "export{};", "text/javascript", false, true},
      {"/assets/../a", "/a.html", "page a", "text/html", false, false},
      {"/../../a", "/a.html", "page a", "text/html", false, false},
      {"a", "/a.html", "page a", "text/html", false, false},
      {"/nope", "/index.html", "entry page", "text/html", true, false},
      {"/settings/", "/index.html", "entry page", "text/html", true, false},
      {"/assets/gone.js", "/index.html", "entry page", "text/html", true, false},
  };
  for (const Case& c : cases) {
    // The capture has to be ended in the same round, because gtest permits one stderr capture at a
    // time.
    testing::internal::CaptureStderr();
    const ServedAsset served = serve_asset(fixture_store().store(), c.request);
    const std::string log = testing::internal::GetCapturedStderr();
    SCOPED_TRACE(std::string("request \"") + std::string(c.request) + '"');
    EXPECT_EQ(served.path, c.served);
    EXPECT_EQ(text_of(served.body), c.body);
    EXPECT_EQ(served.content_type, c.content_type);
    EXPECT_EQ(served.immutable, c.immutable);
    // The log line must name the request as it was sent, so a missing file can be traced.
    if (c.falls_back) {
      EXPECT_NE(log.find(std::string(c.request)), std::string::npos) << log;
      EXPECT_NE(log.find("entry page"), std::string::npos) << log;
    } else {
      EXPECT_EQ(log, "");
    }
  }
}

// The extension is looked up in the last path segment alone: "/folder.js/file" has none and gets
// the same default type as "/LICENSE" and the unlisted ".bin".
TEST(ServeAsset, ContentTypeByExtension) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/index.html", "text/html"},
      {"/assets/a.js", "text/javascript"},
      {"/assets/a.css", "text/css"},
      {"/data.json", "application/json"},
      {"/logo.svg", "image/svg+xml"},
      {"/icon.png", "image/png"},
      {"/favicon.ico", "image/x-icon"},
      {"/engine.wasm", "application/wasm"},
      {"/font.woff2", "font/woff2"},
      {"/robots.txt", "text/plain"},
      {"/archive.bin", "application/octet-stream"},
      {"/LICENSE", "application/octet-stream"},
      {"/folder.js/file", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

TEST(ServeAsset, DamagedStreamIsNotServed) {
  const std::uint8_t not_brotli[] = {0xff, 0xff, 0xff, 0xff};
  const AssetRecord damaged{"/index.html", not_brotli, 10};
  EXPECT_FALSE(decompress_asset(damaged).has_value());

  // A stream whose recorded length disagrees with its content is damaged too.
  const auto& good = fixture_store().store().assets;
  const AssetRecord* entry = find_asset(good, "/a.html");
  ASSERT_NE(entry, nullptr);
  // "page a" is 6 bytes long, so the recorded lengths tried are 5 and 7; a stream that is too long
  // is refused just like one that is too short.
  for (std::size_t wrong : {entry->decompressed_size - 1, entry->decompressed_size + 1}) {
    EXPECT_FALSE(decompress_asset({entry->path, entry->compressed, wrong}).has_value()) << wrong;
  }
}

}  // namespace
}  // namespace manifest
